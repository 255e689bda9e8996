#include "FtpTestServer.h"
#include "UploadRig.h"
#include "engine/LocalScan.h"
#include "engine/RemoteListing.h"
#include "engine/Upload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(FtpTestServer::Kind)

namespace {

const QDateTime kOld(QDate(2023, 1, 10), QTime(12, 0));
const QDateTime kNew(QDate(2023, 2, 10), QTime(12, 0));

// Lists both sides again with the given bounds, as a refresh does, keeping the log of this listing.
void relist(UploadRig& rig, const RemoteListingBounds& bounds) {
    // The log is cleared first so logHas and the line counts see only this listing's messages.
    rig.clearLog();
    loadRemoteFileList(rig.state, rig.state.RemoteFileList, QString(), false, ListingProgress(), bounds);
    // The local side is reloaded after the remote list, so verdicts are read against the listing
    // just made.
    loadLocalFileList(rig.state);
}

bool logHas(const UploadRig& rig, const QString& text) {
    for (const QString& line : rig.logLines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// nested(3) gives "d/d/d/". The trailing slash matches the form of the paths in unlistedFolders().
QString nested(int depth) {
    QString path;
    for (int i = 0; i < depth; ++i)
        path += QStringLiteral("d/");
    return path;
}

} // namespace

// A remote folder that could not be listed must not look empty: the local files below it would be
// taken for new and stored over the server's files without a backup.
class UnlistedFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void folderThatCannotBeListedLeavesVerdictsOpen_data();
    void folderThatCannotBeListedLeavesVerdictsOpen();
    void boundsLeaveFoldersUnlisted_data();
    void boundsLeaveFoldersUnlisted();
    void abortedStartUpCheckLeavesVerdictsOpen();
};

// Three ways a listing can fail: the server refuses MLSD, the server refuses LIST, or vsftpd meets
// a folder it may not read.
void UnlistedFoldersTest::folderThatCannotBeListedLeavesVerdictsOpen_data() {
    QTest::addColumn<FtpTestServer::Kind>("kind");
    QTest::newRow("pyftpdlib MLSD refused") << FtpTestServer::Kind::PyftpdlibHostile;
    QTest::newRow("pyftpdlib LIST refused") << FtpTestServer::Kind::PyftpdlibHostileListOnly;
    QTest::newRow("vsftpd folder without rights") << FtpTestServer::Kind::Vsftpd;
}

void UnlistedFoldersTest::folderThatCannotBeListedLeavesVerdictsOpen() {
    QFETCH(FtpTestServer::Kind, kind);
    FtpTestServer server(kind);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    writeServerFile(server, QStringLiteral("www/index.html"), "old index", kOld);
    writeServerFile(server, QStringLiteral("www/unlistable/a.txt"), "the server's a", kOld);
    // www/other exists but is empty, so other/c.txt can be judged New, unlike the files under
    // unlistable.
    QVERIFY(QDir().mkpath(server.rootPath() + QStringLiteral("/www/other")));
    server.handOverRoot();
    const QString locked = server.rootPath() + QStringLiteral("/www/unlistable");
    // vsftpd runs as a user of its own, for whom a folder of mode 000 cannot be read or entered.
    if (kind == FtpTestServer::Kind::Vsftpd)
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0), 0);

    UploadRig rig;
    rig.writeLocal(QStringLiteral("unlistable/a.txt"), "a, changed locally", kNew);
    rig.writeLocal(QStringLiteral("unlistable/deep/b.txt"), "b", kNew);
    rig.writeLocal(QStringLiteral("other/c.txt"), "c", kNew);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    // relist uses default bounds, so only the failure under test leaves a folder unlisted.
    relist(rig, RemoteListingBounds());

    // Only unlistable/ is recorded; its subfolder deep/ is not reported separately.
    QCOMPARE(rig.state.RemoteFileList.unlistedFolders(), QSet<QString>{QStringLiteral("unlistable/")});
    QVERIFY2(logHas(rig, QStringLiteral("unlistable")), qPrintable(rig.logLines().join(u'\n')));
    QCOMPARE(rig.verdict(QStringLiteral("unlistable/a.txt")), kActionUndetermined);
    // deep does not exist on the server at all, yet it stays undetermined because its parent was
    // never seen.
    QCOMPARE(rig.verdict(QStringLiteral("unlistable/deep")), kActionUndetermined);
    QCOMPARE(rig.verdict(QStringLiteral("unlistable/deep/b.txt")), kActionUndetermined);
    QCOMPARE(rig.verdict(QStringLiteral("other/c.txt")), kActionNew);

    uploadAll(rig.state);
    // Mode 0755 is restored so the test process can read a.txt back below.
    if (kind == FtpTestServer::Kind::Vsftpd)
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
    // The server's a.txt is unchanged and b.txt is absent, so uploadAll sent neither undetermined
    // file, while the New file went up.
    QCOMPARE(readServerFile(server, QStringLiteral("www/unlistable/a.txt")), QByteArray("the server's a"));
    QVERIFY(!serverHas(server, QStringLiteral("www/unlistable/deep/b.txt")));
    QCOMPARE(readServerFile(server, QStringLiteral("www/other/c.txt")), QByteArray("c"));
    // The run's own listing afterwards fails the same way and says so again.
    QVERIFY(rig.state.RemoteFileList.unlistedFolders().contains(QStringLiteral("unlistable/")));
}

void UnlistedFoldersTest::boundsLeaveFoldersUnlisted_data() {
    QTest::addColumn<FtpTestServer::Kind>("kind");
    // Folders and files below www/ on the server; a "link" row makes www/a/b/loop lead back to www/a.
    QTest::addColumn<QStringList>("serverFiles");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<QString>("unlisted");
    QTest::addColumn<QString>("logText");
    // Local files and the verdict each must get.
    QTest::addColumn<QStringList>("localFiles");
    QTest::addColumn<QString>("verdicts");

    using K = FtpTestServer::Kind;
    const QStringList deepTree{nested(66) + QStringLiteral("bottom.txt")};
    const QStringList deepLocal{nested(64) + QStringLiteral("new.txt"), nested(65) + QStringLiteral("x.txt"),
                                nested(66) + QStringLiteral("bottom.txt")};
    for (const auto& [name, kind] : {std::pair{"pyftpdlib MLSD", K::Pyftpdlib}, std::pair{"vsftpd", K::Vsftpd},
                                     std::pair{"pyftpdlib LIST", K::PyftpdlibHostileListOnly}}) {
        // verdicts holds one character per local file, in the same order as localFiles.
        QTest::addRow("depth beyond 64, %s", name)
            << kind << deepTree << false << 1000000 << nested(65)
            << QStringLiteral("lies more than 64 folders deep") << deepLocal << QStringLiteral("N??");
    }
    // www lists a (1 entry), a lists 1.txt, 2.txt and b (4): a/b would make 5.
    const QStringList fiveEntries{QStringLiteral("a/1.txt"), QStringLiteral("a/2.txt"), QStringLiteral("a/b/1.txt")};
    // a/new.txt is in a listed folder and gets N. a/b/new.txt is below the folder that went over
    // the count and gets ?.
    const QStringList fiveLocal{QStringLiteral("a/new.txt"), QStringLiteral("a/b/new.txt")};
    QTest::newRow("more entries than allowed, pyftpdlib MLSD")
        << K::Pyftpdlib << fiveEntries << false << 4 << QStringLiteral("a/b/")
        << QStringLiteral("more than 4 entries") << fiveLocal << QStringLiteral("N?");
    QTest::newRow("more entries than allowed, vsftpd")
        << K::Vsftpd << fiveEntries << false << 4 << QStringLiteral("a/b/")
        << QStringLiteral("more than 4 entries") << fiveLocal << QStringLiteral("N?");
    const QStringList loopTree{QStringLiteral("a/b/file.txt")};
    // www/a/b/loop leads back to www/a, so a/b/new.txt gets N and a/b/loop/x.txt gets ?. The two
    // rows detect the loop by MLSD's unique fact or by the folder reached after CWD and PWD.
    const QStringList loopLocal{QStringLiteral("a/b/new.txt"), QStringLiteral("a/b/loop/x.txt")};
    QTest::newRow("link loop, same unique fact (pyftpdlib MLSD)")
        << K::Pyftpdlib << loopTree << true << 1000000 << QStringLiteral("a/b/loop/")
        << QStringLiteral("further up the path") << loopLocal << QStringLiteral("N?");
    QTest::newRow("link loop, same folder after CWD and PWD (LIST)")
        << K::PyftpdlibHostileListOnly << loopTree << true << 1000000 << QStringLiteral("a/b/loop/")
        << QStringLiteral("further up the path") << loopLocal << QStringLiteral("N?");
    QTest::newRow("endless listing, MLSD")
        << K::PyftpdlibHostile << QStringList{QStringLiteral("endless/x.txt")} << false << 1000000
        << QStringLiteral("endless/") << QStringLiteral("larger than 64 MiB")
        << QStringList{QStringLiteral("endless/x.txt"), QStringLiteral("new.txt")} << QStringLiteral("?N");
    // The hostile server's listing of endless/ never ends. It is cut at 64 MiB, so new.txt at the
    // top still gets N and endless/x.txt gets ?.
    QTest::newRow("endless listing, LIST")
        << K::PyftpdlibHostileListOnly << QStringList{QStringLiteral("endless/x.txt")} << false << 1000000
        << QStringLiteral("endless/") << QStringLiteral("larger than 64 MiB")
        << QStringList{QStringLiteral("endless/x.txt"), QStringLiteral("new.txt")} << QStringLiteral("?N");
}

void UnlistedFoldersTest::boundsLeaveFoldersUnlisted() {
    QFETCH(FtpTestServer::Kind, kind);
    QFETCH(QStringList, serverFiles);
    QFETCH(bool, loop);
    QFETCH(int, maxEntries);
    QFETCH(QString, unlisted);
    QFETCH(QString, logText);
    QFETCH(QStringList, localFiles);
    QFETCH(QString, verdicts);
    FtpTestServer server(kind);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    for (const QString& file : std::as_const(serverFiles))
        writeServerFile(server, QStringLiteral("www/") + file, "on the server", kOld);
    if (loop)
        QVERIFY(QFile::link(QStringLiteral(".."), server.rootPath() + QStringLiteral("/www/a/b/loop")));
    server.handOverRoot();

    UploadRig rig;
    for (const QString& file : std::as_const(localFiles))
        rig.writeLocal(file, "local", kNew);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    RemoteListingBounds bounds;
    bounds.maxEntries = maxEntries;
    QElapsedTimer clock;
    clock.start();
    relist(rig, bounds);
    // Thirty seconds bounds the run, so the limits must stop an endless or looping listing rather
    // than read it to the end.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(rig.state.RemoteFileList.unlistedFolders(), QSet<QString>{unlisted});
    const QStringList lines = rig.logLines();
    // Each cause is logged exactly once, not once per file or per retry.
    QCOMPARE(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(logText); }), 1);
    for (qsizetype i = 0; i < localFiles.size(); ++i)
        QCOMPARE(rig.verdict(localFiles.at(i)), verdicts.at(i));
    // What was listed is still usable: the session stayed where the listing began.
    QCOMPARE(rig.state.FTPSession->currentFolder(), QStringLiteral("/www"));
}

// There is no relist here: the verdicts come from the start-up check that connect runs, which is
// cut short by a simulated Abort.
void UnlistedFoldersTest::abortedStartUpCheckLeavesVerdictsOpen() {
    FtpTestServer server(FtpTestServer::Kind::Pyftpdlib);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    writeServerFile(server, QStringLiteral("www/other/c.txt"), "c", kOld);
    writeServerFile(server, QStringLiteral("www/sub/a.txt"), "a", kOld);
    UploadRig rig;
    for (const char* file : {"new.txt", "other/new.txt", "sub/new.txt"})
        rig.writeLocal(QString::fromUtf8(file), "local", kNew);
    // The user presses Abort while "other/" is being reached: it and every later folder are skipped.
    rig.ui.onStatusUpdate = [&rig](const QString& status) {
        if (status == u"other/")
            rig.ui.aborted = true;
    };
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(rig.state.RemoteFileList.unlistedFolders(),
             (QSet<QString>{QStringLiteral("other/"), QStringLiteral("sub/")}));
    QCOMPARE(rig.verdict(QStringLiteral("new.txt")), kActionNew);
    QCOMPARE(rig.verdict(QStringLiteral("other/new.txt")), kActionUndetermined);
    QCOMPARE(rig.verdict(QStringLiteral("sub/new.txt")), kActionUndetermined);
}

QTEST_GUILESS_MAIN(UnlistedFoldersTest)
#include "tst_unlistedfolders.moc"
