#include "FtpTestServer.h"
#include "SevenZipTool.h"
#include "UploadRig.h"
#include "engine/LocalScan.h"
#include "engine/RemoteListing.h"
#include "engine/Upload.h"

#include <QDir>
#include <QTest>

#include <algorithm>
#include <iterator>

namespace {

const QDateTime kServerTime(QDate(2023, 1, 10), QTime(12, 0));
const QDateTime kLocalTime(QDate(2023, 2, 10), QTime(12, 0));
const QByteArray kServerContent("on the server");
const QByteArray kLocalContent("changed locally, longer");
// A line in a language the parser does not know, with a terminal command and a name longer than a
// log line may show.
const QString kUnreadLine = QStringLiteral("-rw-r--r--   1 ftp      ftp            13 Oca 10 12:00 \x1b[2J") +
                            QString(250, u'n') + QStringLiteral(" hidden.txt");

// One file on the server as a listing line of some server's style shows it, with its size filled in.
struct ListedFile {
    QString path;
    QString dateAndName;
};

QString lineOf(const ListedFile& file) {
    return QStringLiteral("-rw-r--r--   1 ftp      ftp      %1 %2")
        .arg(QString::number(kServerContent.size()).rightJustified(8), file.dateAndName);
}

// Every file the listings below show, all written 2023-01-10 12:00, each in another style.
const QList<ListedFile>& listedFiles() {
    static const QList<ListedFile> files{
        {"iso.txt", "2023-01-10 12:00 iso.txt"},
        {"dayfirst.txt", "10-01-2023 12:00 dayfirst.txt"},
        // The line that makes the listing day-first.
        {"late.txt", "24-01-2023 12:00 late.txt"},
        {"dotted.txt", "2023.01.10 dotted.txt"},
        {"slashed.txt", "2023/01/10 12:00 slashed.txt"},
        {"german.txt", "10. Jan. 2023 german.txt"},
        {"comma.txt", "Jan 10, 2023 12:00 comma.txt"},
        {"hungarian.txt", "jan 10 2023 hungarian.txt"},
        {"spanish.txt", "ene 10  2023 spanish.txt"},
        {"undated.txt", "undated.txt"},
        {"us/monthfirst.txt", "01-24  2023 monthfirst.txt"},
        {"odd/a.txt", "2023-01-10 12:00 a.txt"},
    };
    return files;
}

QMap<QString, QStringList> cannedListings(const QString& unreadFolder) {
    QMap<QString, QStringList> listings;
    listings["/www"] = {"total 12", "drwxr-xr-x   2 ftp      ftp          4096 2023-01-10 12:00 us",
                        "drwxr-xr-x   2 ftp      ftp          4096 2023-01-10 12:00 odd"};
    listings["/www/us"] = {};
    listings["/www/odd"] = {};
    for (const ListedFile& file : listedFiles()) {
        const qsizetype slash = file.path.lastIndexOf(u'/');
        listings[QStringLiteral("/www") + (slash < 0 ? QString() : u'/' + file.path.left(slash))].append(
            lineOf(file));
    }
    listings[unreadFolder].insert(1, kUnreadLine);
    return listings;
}

} // namespace

// A listing line the parser cannot read may stand for any file: the folder that holds it must be
// treated as one that could not be listed, while every line that was read is compared as usual.
class UnreadListingLinesTest : public QObject {
    Q_OBJECT

private slots:
    void readLinesAreComparedAndTheUnreadFolderIsLeftAlone();
    void unreadLineAtTheTopLeavesEveryVerdictOpen();

private:
    // A LIST-only server whose listings are the canned lines, with the files they name on its disk
    // and the file of the unread line in the folder given (its path on the server's disk); MDTM is
    // refused so that the listed times are the ones compared.
    bool startServer(FtpTestServer& server, const QString& unreadFolder);
    // The local side: every listed file changed, one the same, new ones, and the unread line's file
    // changed in the folder given (relative to the local root).
    void writeLocalSide(UploadRig& rig, const QString& unreadFolder);
};

bool UnreadListingLinesTest::startServer(FtpTestServer& server, const QString& unreadFolder) {
    QString error;
    if (!server.start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    for (const ListedFile& file : listedFiles())
        writeServerFile(server, QStringLiteral("www/") + file.path, kServerContent, kServerTime);
    writeServerFile(server, QStringLiteral("www/same.txt"), kServerContent, kServerTime);
    writeServerFile(server, unreadFolder + QStringLiteral("hidden.txt"), "the server's", kServerTime);
    server.handOverRoot();
    return true;
}

void UnreadListingLinesTest::writeLocalSide(UploadRig& rig, const QString& unreadFolder) {
    for (const ListedFile& file : listedFiles())
        rig.writeLocal(file.path, kLocalContent, kLocalTime);
    rig.writeLocal(QStringLiteral("same.txt"), kServerContent, kServerTime);
    rig.writeLocal(unreadFolder + QStringLiteral("hidden.txt"), "changed locally", kLocalTime);
    rig.writeLocal(QStringLiteral("odd/new.txt"), "new", kLocalTime);
    rig.writeLocal(QStringLiteral("new.txt"), "new", kLocalTime);
}

void UnreadListingLinesTest::readLinesAreComparedAndTheUnreadFolderIsLeftAlone() {
    FtpTestServer::Setup setup;
    setup.refusedCommands = {QStringLiteral("MDTM")};
    setup.cannedListings = cannedListings(QStringLiteral("/www/odd"));
    setup.cannedListings["/www"].append(
        QStringLiteral("-rw-r--r--   1 ftp      ftp      %1 2023-01-10 12:00 same.txt")
            .arg(QString::number(kServerContent.size()).rightJustified(8)));
    FtpTestServer server(FtpTestServer::Kind::PyftpdlibListOnly, setup);
    QVERIFY(startServer(server, QStringLiteral("www/odd/")));
    UploadRig rig;
    writeLocalSide(rig, QStringLiteral("odd/"));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    rig.clearLog();
    loadRemoteFileList(rig.state, rig.state.RemoteFileList, QString(), false);
    loadLocalFileList(rig.state);

    QCOMPARE(rig.state.RemoteFileList.unlistedFolders(), QSet<QString>{QStringLiteral("odd/")});
    // One log line names the folder and the unread line, escaped and cut to 200 characters.
    const QStringList log = rig.logLines();
    QStringList unreadLog;
    std::copy_if(log.begin(), log.end(), std::back_inserter(unreadLog),
                 [](const QString& line) { return line.contains(QStringLiteral("\"odd/\"")); });
    QCOMPARE(unreadLog.size(), 1);
    const QString shownLine = unreadLog.first().section(u'"', -2, -2);
    const QString escaped = QString(kUnreadLine).replace(QChar(0x1b), QStringLiteral("\\x1B"));
    QCOMPARE(shownLine, escaped.left(200) + QStringLiteral("..."));
    // Every line that was read gives its file its ordinary verdict.
    QStringList replaced;
    for (const ListedFile& file : listedFiles()) {
        if (file.path == u"undated.txt" || file.path.startsWith(u"odd/"))
            continue;
        QVERIFY2(rig.verdict(file.path) == kActionLocalNewer,
                 qPrintable(file.path + u' ' + rig.verdict(file.path)));
        replaced.append(file.path);
    }
    QCOMPARE(rig.verdict(QStringLiteral("same.txt")), kActionUnchanged);
    QCOMPARE(rig.verdict(QStringLiteral("new.txt")), kActionNew);
    // A line without a date names the file but cannot tell which side is newer.
    QCOMPARE(rig.verdict(QStringLiteral("undated.txt")), kActionUndetermined);
    for (const char* path : {"odd/a.txt", "odd/hidden.txt", "odd/new.txt"})
        QCOMPARE(rig.verdict(QString::fromUtf8(path)), kActionUndetermined);

    uploadAll(rig.state);

    for (const QString& path : std::as_const(replaced))
        QCOMPARE(readServerFile(server, QStringLiteral("www/") + path), kLocalContent);
    QCOMPARE(readServerFile(server, QStringLiteral("www/new.txt")), QByteArray("new"));
    QCOMPARE(readServerFile(server, QStringLiteral("www/undated.txt")), kServerContent);
    QCOMPARE(readServerFile(server, QStringLiteral("www/odd/a.txt")), kServerContent);
    QCOMPARE(readServerFile(server, QStringLiteral("www/odd/hidden.txt")), QByteArray("the server's"));
    QVERIFY(!serverHas(server, QStringLiteral("www/odd/new.txt")));
    // What the run replaced is in its archive, and nothing else.
    const QStringList archives = rig.archives();
    QCOMPARE(archives.size(), 1);
    if (sevenZipCommand().isEmpty())
        QSKIP("the 7z command is not installed");
    replaced.sort();
    QCOMPARE(filesListedBy7z(rig.backupFolder() + archives.first()), withRunRecord(replaced));
}

void UnreadListingLinesTest::unreadLineAtTheTopLeavesEveryVerdictOpen() {
    FtpTestServer::Setup setup;
    setup.refusedCommands = {QStringLiteral("MDTM")};
    setup.cannedListings = cannedListings(QStringLiteral("/www"));
    FtpTestServer server(FtpTestServer::Kind::PyftpdlibListOnly, setup);
    QVERIFY(startServer(server, QStringLiteral("www/")));
    UploadRig rig;
    writeLocalSide(rig, QString());
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    // The server could be listed: the list is usable, only its content is not fully known.
    QVERIFY(rig.state.RemoteFileList.isListed());
    QVERIFY(rig.state.RemoteFileList.unlistedFolders().contains(QString()));
    QVERIFY(rig.state.RemoteFileList.count() > 0);
    for (const QString& line : rig.verdicts())
        QVERIFY2(line.startsWith(u'?'), qPrintable(line));

    uploadAll(rig.state);
    for (const ListedFile& file : listedFiles())
        QCOMPARE(readServerFile(server, QStringLiteral("www/") + file.path), kServerContent);
    QVERIFY(!serverHas(server, QStringLiteral("www/new.txt")));
    QCOMPARE(readServerFile(server, QStringLiteral("www/hidden.txt")), QByteArray("the server's"));
}

QTEST_GUILESS_MAIN(UnreadListingLinesTest)

#include "tst_unreadlistinglines.moc"
