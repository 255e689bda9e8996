#include "FtpTestServer.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "UploadRig.h"
#include "engine/LocalScan.h"
#include "engine/RemoteListing.h"
#include "engine/RunManifest.h"
#include "engine/Upload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

Q_DECLARE_METATYPE(FtpTestServer::Kind)

namespace {

const QDateTime kOld(QDate(2023, 1, 10), QTime(12, 0));
const QDateTime kNew(QDate(2023, 2, 10), QTime(12, 0));
const QByteArray kServerA("a, as the server had it");
const QByteArray kLocalA("a, changed locally");
const QByteArray kLocalB("b, new locally");

QString serverPath(const FtpTestServer& server, const QString& relativePath) {
    return server.rootPath() + u'/' + relativePath;
}

bool makeServerLink(const FtpTestServer& server, const QString& target, const QString& relativePath) {
    return QFile::link(target, serverPath(server, relativePath));
}

int countLines(const QStringList& lines, const QString& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&text](const QString& line) { return line.contains(text); }));
}

// The one archive the run left, checked with 7z itself and unpacked; its files and their contents.
QMap<QString, QByteArray> archivedFiles(UploadRig& rig) {
    QMap<QString, QByteArray> files;
    const QStringList archives = rig.archives();
    if (archives.size() != 1)
        return files;
    const QString archive = rig.backupFolder() + archives.first();
    if (run7z({QStringLiteral("t"), archive}) != 0)
        return files;
    const QString out = rig.dir.filePath(QStringLiteral("unpacked"));
    if (run7z({QStringLiteral("x"), QStringLiteral("-o") + out, archive}) != 0)
        return files;
    // The user's files: the run's record beside them is not one.
    for (const QString& path : filesListedBy7z(archive)) {
        if (path != QLatin1String(kRunManifestName))
            files.insert(path, readFileBytes(out + u'/' + path));
    }
    return files;
}

} // namespace

// A link on the server is no reason to take the files below or behind it for new: a folder it
// leads to is compared like any folder, and what an upload through a link replaces goes into the
// run's archive first. A link that leads nowhere keeps its name undecided.
class ServerLinksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void folderLinkIsComparedAndArchivedLikeAFolder_data();
    void folderLinkIsComparedAndArchivedLikeAFolder();
    void linksToNoFolderAreResolvedOnce_data();
    void linksToNoFolderAreResolvedOnce();
};

void ServerLinksTest::initTestCase() {
    QVERIFY2(!sevenZipCommand().isEmpty(),
             "the 7z command (Debian package 7zip) is needed to check archives");
}

void ServerLinksTest::folderLinkIsComparedAndArchivedLikeAFolder_data() {
    QTest::addColumn<FtpTestServer::Kind>("kind");
    QTest::addColumn<int>("connections");
    // vsftpd's LIST marks the link "l"; pyftpdlib's MLSD shows the folder it leads to.
    QTest::newRow("vsftpd LIST, one connection") << FtpTestServer::Kind::Vsftpd << 1;
    QTest::newRow("vsftpd LIST, four connections") << FtpTestServer::Kind::Vsftpd << 4;
    QTest::newRow("pyftpdlib MLSD, one connection") << FtpTestServer::Kind::Pyftpdlib << 1;
    QTest::newRow("pyftpdlib MLSD, four connections") << FtpTestServer::Kind::Pyftpdlib << 4;
}

void ServerLinksTest::folderLinkIsComparedAndArchivedLikeAFolder() {
    QFETCH(FtpTestServer::Kind, kind);
    QFETCH(int, connections);
    FtpTestServer server(kind);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    writeServerFile(server, QStringLiteral("www/real/a.txt"), kServerA, kOld);
    QVERIFY(makeServerLink(server, QStringLiteral("real"), QStringLiteral("www/lnk")));
    server.handOverRoot();

    UploadRig rig;
    rig.writeLocal(QStringLiteral("lnk/a.txt"), kLocalA, kNew);
    rig.writeLocal(QStringLiteral("lnk/b.txt"), kLocalB, kNew);
    rig.state.settings.FTPConnections = connections;
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(rig.state.RemoteFileList.unlistedFolders(), QSet<QString>());
    QCOMPARE(rig.verdict(QStringLiteral("lnk/a.txt")), kActionLocalNewer);
    QCOMPARE(rig.verdict(QStringLiteral("lnk/b.txt")), kActionNew);
    // The local folder matches the link: it is not made again on the server.
    const QChar folderVerdict = rig.verdict(QStringLiteral("lnk"));
    QVERIFY2(folderVerdict != kActionNew && folderVerdict != kActionUndetermined,
             qPrintable(QString(folderVerdict)));

    uploadAll(rig.state);

    QVERIFY2(rig.ui.messageBoxes.isEmpty(), qPrintable(rig.logLines().join(u'\n')));
    QCOMPARE(countLines(rig.logLines(), QStringLiteral("MakeDir")), 0);
    QVERIFY(QFileInfo(serverPath(server, QStringLiteral("www/lnk"))).isSymLink());
    QCOMPARE(readServerFile(server, QStringLiteral("www/real/a.txt")), kLocalA);
    QCOMPARE(readServerFile(server, QStringLiteral("www/real/b.txt")), kLocalB);
    // What the upload through the link replaced is in the run's archive, as it was.
    QCOMPARE(archivedFiles(rig), (QMap<QString, QByteArray>{{QStringLiteral("lnk/a.txt"), kServerA}}));
    QCOMPARE(rig.verdict(QStringLiteral("lnk/a.txt")), kActionUnchanged);
    QCOMPARE(rig.verdict(QStringLiteral("lnk/b.txt")), kActionUnchanged);
}

void ServerLinksTest::linksToNoFolderAreResolvedOnce_data() {
    QTest::addColumn<int>("connections");
    // Only vsftpd both shows links as links and writes through a link to a file: pyftpdlib's MLSD
    // shows what a link leads to and leaves out a link that leads nowhere.
    QTest::newRow("vsftpd, one connection") << 1;
    QTest::newRow("vsftpd, four connections") << 4;
}

// Beside a link to a folder: a link to a file, links that lead nowhere (with a local file and a
// local folder of their names), and a link back up the tree. Each link costs one CWD, and SIZE
// where the CWD fails; an ordinary folder costs nothing more than before.
void ServerLinksTest::linksToNoFolderAreResolvedOnce() {
    QFETCH(int, connections);
    FtpTestServer::Setup setup;
    setup.logCommands = true;
    FtpTestServer server(FtpTestServer::Kind::Vsftpd, setup);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    writeServerFile(server, QStringLiteral("www/real/a.txt"), kServerA, kOld);
    writeServerFile(server, QStringLiteral("www/target.html"), "the old page", kOld);
    QVERIFY(makeServerLink(server, QStringLiteral("real"), QStringLiteral("www/lnk")));
    QVERIFY(makeServerLink(server, QStringLiteral("target.html"), QStringLiteral("www/page.html")));
    QVERIFY(makeServerLink(server, QStringLiteral("missing.txt"), QStringLiteral("www/gone")));
    QVERIFY(makeServerLink(server, QStringLiteral("nowhere"), QStringLiteral("www/gonedir")));
    QVERIFY(makeServerLink(server, QStringLiteral(".."), QStringLiteral("www/real/up")));
    server.handOverRoot();

    UploadRig rig;
    rig.writeLocal(QStringLiteral("lnk/a.txt"), kLocalA, kNew);
    // A listing shows the link's own time, which is now.
    rig.writeLocal(QStringLiteral("page.html"), "the new page", QDateTime::currentDateTime().addDays(2));
    rig.writeLocal(QStringLiteral("gone"), "a file where the server has a broken link", kNew);
    rig.writeLocal(QStringLiteral("gonedir/x.txt"), "below a broken link", kNew);
    rig.writeLocal(QStringLiteral("real/up/x.txt"), "below a link back up", kNew);
    rig.state.settings.FTPConnections = connections;
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    // The check's listing, and one more whose commands are counted.
    const qsizetype commandsBefore = server.receivedCommands().size();
    rig.clearLog();
    loadRemoteFileList(rig.state, rig.state.RemoteFileList, QString(), false);
    loadLocalFileList(rig.state);
    const QStringList commands = server.receivedCommands().mid(commandsBefore);
    QStringList sizes = commands.filter(QRegularExpression(QStringLiteral("^SIZE ")));
    sizes.sort();
    QCOMPARE(sizes, (QStringList{"SIZE /www/gone", "SIZE /www/gonedir", "SIZE /www/page.html"}));
    const QList<std::pair<QString, int>> changes{
        {"CWD /www/page.html", 1}, {"CWD /www/gone", 1},    {"CWD /www/gonedir", 1}, {"CWD /www/real", 1},
        {"CWD /www/lnk", 2},       {"CWD /www/real/up", 2}, {"CWD /www/lnk/up", 2}};
    for (const auto& [command, times] : changes)
        QVERIFY2(commands.count(command) == times, qPrintable(command + u'\n' + commands.join(u'\n')));

    const QStringList lines = rig.logLines();
    QCOMPARE(countLines(lines, QStringLiteral("\"gone\" leads to no folder or file")), 1);
    QCOMPARE(countLines(lines, QStringLiteral("\"gonedir\" leads to no folder or file")), 1);
    QCOMPARE(rig.state.RemoteFileList.unlistedFolders(),
             (QSet<QString>{"gone/", "gonedir/", "real/up/", "lnk/up/"}));
    QCOMPARE(rig.verdict(QStringLiteral("lnk/a.txt")), kActionLocalNewer);
    QCOMPARE(rig.verdict(QStringLiteral("page.html")), kActionLocalNewer);
    for (const char* path : {"gone", "gonedir", "gonedir/x.txt", "real/up/x.txt"})
        QVERIFY2(rig.verdict(QString::fromLatin1(path)) == kActionUndetermined, path);

    uploadAll(rig.state);

    QVERIFY2(rig.ui.messageBoxes.isEmpty(), qPrintable(rig.logLines().join(u'\n')));
    QCOMPARE(archivedFiles(rig), (QMap<QString, QByteArray>{{QStringLiteral("lnk/a.txt"), kServerA},
                                                            {QStringLiteral("page.html"), "the old page"}}));
    // Written through both links, which stay links.
    QCOMPARE(readServerFile(server, QStringLiteral("www/real/a.txt")), kLocalA);
    QCOMPARE(readServerFile(server, QStringLiteral("www/target.html")), QByteArray("the new page"));
    for (const char* link : {"www/lnk", "www/page.html", "www/gone", "www/gonedir", "www/real/up"})
        QVERIFY2(QFileInfo(serverPath(server, QString::fromLatin1(link))).isSymLink(), link);
    // Nothing went where the broken links lead, nor below the link back up.
    QVERIFY(!QFileInfo::exists(serverPath(server, QStringLiteral("www/missing.txt"))));
    QVERIFY(!QFileInfo::exists(serverPath(server, QStringLiteral("www/nowhere"))));
    QVERIFY(!QFileInfo::exists(serverPath(server, QStringLiteral("www/up"))));
    QVERIFY(!QFileInfo::exists(serverPath(server, QStringLiteral("www/x.txt"))));
}

QTEST_GUILESS_MAIN(ServerLinksTest)
#include "tst_serverlinks.moc"
