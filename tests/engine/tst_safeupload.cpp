#include "FtpTestBed.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "UploadRig.h"
#include "engine/ConnectionCheck.h"
#include "engine/LocalScan.h"
#include "engine/Rollback.h"
#include "engine/SafeUpload.h"
#include "engine/Upload.h"
#include "engine/WriteRule.h"
#include "translation/MessageFormat.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {

using namespace StandardTree;

using Kind = FtpTestServer::Kind;

// The servers of the test bed that store files: pyftpdlib lists with MLSD, vsftpd with LIST, pure-ftpd
// (TLS only here) with MLSD facts of its own spelling.
const char* const kServers[] = {"pyftpdlib", "vsftpd", "pure-ftpd-tls"};

QTestData& serverRow(const char* server, const char* caseName) {
    return QTest::addRow("%s: %s", server, caseName) << QString::fromLatin1(server);
}

int modeOnDisk(const FtpTestServer& server, const QString& relativePath) {
    struct stat status {};
    if (::stat(QFile::encodeName(server.rootPath() + u'/' + relativePath).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

bool setModeOnDisk(const FtpTestServer& server, const QString& relativePath, int mode) {
    return ::chmod(QFile::encodeName(server.rootPath() + u'/' + relativePath).constData(),
                   static_cast<mode_t>(mode)) == 0;
}

// Every file on the server whose name is that of a temporary upload file, or looks like one.
QStringList temporaryFiles(const FtpTestServer& server) {
    return serverFiles(server, QStringLiteral("www")).filter(QStringLiteral(".kestrune-"));
}

QString leftoverName(char digit) {
    return QStringLiteral(".kestrune-%1.part").arg(QString(32, QLatin1Char(digit)));
}

// The commands the server received since the count given, each reduced to its verb ("SITE CHMOD" for
// SITE commands), and only those about files: the listing and folder steps around an upload are
// alike whether it is safe or not.
QStringList fileVerbsSince(FtpTestServer& server, qsizetype start) {
    static const QSet<QString> fileVerbs{"STOR", "RNFR", "RNTO", "DELE", "SITE",
                                         "MFMT", "MDTM", "EPSV", "PASV", "TYPE"};
    QStringList verbs;
    for (const QString& command : server.receivedCommands().mid(start)) {
        const QStringList words = command.split(u' ');
        const QString verb = words.first().toUpper();
        if (!fileVerbs.contains(verb))
            continue;
        verbs.append(verb == u"SITE" ? verb + u' ' + words.value(1).toUpper() : verb);
    }
    return verbs;
}

// Starts the server (of a test's own) and puts the standard tree on both sides; false, with the
// reason, when the server does not start.
bool startWithStandardTree(FtpTestServer& server, UploadRig& rig, QString* error) {
    if (!server.start(error))
        return false;
    writeServer(server);
    writeLocal(rig);
    return true;
}

QStringList withLineBefore(QStringList lines, const QString& before, const QString& added) {
    lines.insert(lines.indexOf(before), added);
    return lines;
}

} // namespace

class SafeUploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void temporaryNames_data();
    void temporaryNames();
    void replacedFilesKeepTheirMode_data();
    void replacedFilesKeepTheirMode();
    void safeUploadAddsOnlyRenameAndNeededChmod_data();
    void safeUploadAddsOnlyRenameAndNeededChmod();
    void cutTransferLeavesLiveFileAndNextListingRemovesTheRest_data();
    void cutTransferLeavesLiveFileAndNextListingRemovesTheRest();
    void refusingServersGetTheFallback_data();
    void refusingServersGetTheFallback();
    void serverWithoutRenameNeedsTheSettingOff();
    void linkedTargetIsWrittenThrough_data();
    void linkedTargetIsWrittenThrough();
    void listingRemovesLeftoversOfExactlyThePattern_data();
    void listingRemovesLeftoversOfExactlyThePattern();
    void storeRefusesWhatTheRunHasNotSeen_data();
    void storeRefusesWhatTheRunHasNotSeen();

private:
    FtpTestBed bed;
};

void SafeUploadTest::initTestCase() {
    QString error;
    QVERIFY2(!sevenZipCommand().isEmpty(), "the 7z command (Debian package 7zip) is needed for rollbacks");
    QVERIFY2(bed.start(&error, true), qPrintable(error));
}

void SafeUploadTest::cleanupTestCase() {
    bed.stop();
}

void SafeUploadTest::temporaryNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isTemporary");
    QTest::newRow("made here") << newSafeUploadName() << true;
    QTest::newRow("32 hex digits") << leftoverName('a') << true;
    QTest::newRow("31 hex digits") << QStringLiteral(".kestrune-%1.part").arg(QString(31, u'a')) << false;
    QTest::newRow("33 hex digits") << QStringLiteral(".kestrune-%1.part").arg(QString(33, u'a')) << false;
    QTest::newRow("capital hex digits") << leftoverName('A') << false;
    QTest::newRow("not hex") << leftoverName('g') << false;
    QTest::newRow("no leading dot") << leftoverName('0').mid(1) << false;
    QTest::newRow("something after") << leftoverName('0') + u'~' << false;
    QTest::newRow("something before") << u'x' + leftoverName('0') << false;
    QTest::newRow("another program's part file") << QStringLiteral("index.html.part") << false;
}

void SafeUploadTest::temporaryNames() {
    QFETCH(QString, name);
    QTEST(isSafeUploadName(name), "isTemporary");
    // Two names made one after the other never meet: nobody can guess the next one either.
    QVERIFY(newSafeUploadName() != newSafeUploadName());
}

void SafeUploadTest::replacedFilesKeepTheirMode_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("mode");
    for (const char* server : kServers) {
        serverRow(server, "Upload All, owner only") << "upload all" << 0600;
        serverRow(server, "Upload All, executable") << "upload all" << 0755;
        serverRow(server, "Upload All, a new file's mode") << "upload all" << 0644;
        serverRow(server, "Upload file, owner only") << "upload file" << 0600;
        serverRow(server, "Roll Back, owner only") << "roll back" << 0600;
    }
}

// Content, mode, the usual log lines and no temporary file, for each way a file is stored.
void SafeUploadTest::replacedFilesKeepTheirMode() {
    QFETCH(QString, operation);
    QFETCH(int, mode);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    const QStringList replaced{QStringLiteral("www/index.html"), QStringLiteral("www/sub/a.txt")};
    for (const QString& path : replaced)
        QVERIFY(setModeOnDisk(server, path, mode));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    if (operation == u"upload file") {
        uploadFile(rig.state, rig.localIndex(QStringLiteral("sub/a.txt")));
        QCOMPARE(rig.archives().size(), 1);
        QCOMPARE(rig.logLines(),
                 (QStringList{"FTP GET sub/a.txt -> " + rig.tempFolder() + "sub/a.txt",
                              "FTP Backup " + rig.backupFolder() + rig.archives().first(),
                              "FTP PUT " + rig.localRoot() + "sub/a.txt -> a.txt", "FTP List /www/sub"}));
        QCOMPARE(readServerFile(server, "www/sub/a.txt"), kNewA);
        QCOMPARE(modeOnDisk(server, "www/sub/a.txt"), mode);
    } else {
        uploadAll(rig.state);
        QCOMPARE(rig.archives().size(), 1);
        QCOMPARE(rig.logLines(),
                 runLogLines(rig.localRoot(), rig.tempFolder(), rig.backupFolder() + rig.archives().first()));
        for (const auto& [path, content] : localFiles())
            QCOMPARE(readServerFile(server, "www/" + path), content);
        for (const QString& path : replaced)
            QCOMPARE(modeOnDisk(server, path), mode);
    }
    if (operation == u"roll back") {
        rig.clearLog();
        QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);
        QCOMPARE(readServerFile(server, "www/index.html"), kOldIndex);
        QCOMPARE(readServerFile(server, "www/sub/a.txt"), kOldA);
        for (const QString& path : replaced)
            QCOMPARE(modeOnDisk(server, path), mode);
        QVERIFY2(rig.logLines().filter(QStringLiteral("failed")).isEmpty(),
                 qPrintable(rig.logLines().join(u'\n')));
    }
    QCOMPARE(temporaryFiles(server), QStringList());
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

void SafeUploadTest::safeUploadAddsOnlyRenameAndNeededChmod_data() {
    QTest::addColumn<int>("mode");
    // The time goes on the temporary file, in the batch with the rename that puts it in place.
    QTest::addColumn<QStringList>("addedBeforeTime");
    QTest::addColumn<QStringList>("addedAfterTime");
    QTest::newRow("target with a new file's mode") << 0644 << QStringList() << QStringList{"RNFR", "RNTO"};
    QTest::newRow("target with a mode of its own")
        << 0640 << QStringList{"SITE CHMOD"} << QStringList{"RNFR", "RNTO"};
}

// The same file stored directly (FTP_SafeUpload=0) and then safely: the safe upload sends the same
// commands plus the rename, and SITE CHMOD only where a mode would be lost.
void SafeUploadTest::safeUploadAddsOnlyRenameAndNeededChmod() {
    QFETCH(int, mode);
    QFETCH(QStringList, addedBeforeTime);
    QFETCH(QStringList, addedAfterTime);
    FtpTestServer::Setup setup;
    setup.logCommands = true;
    FtpTestServer server(Kind::Pyftpdlib, setup);
    UploadRig rig;
    QString error;
    QVERIFY2(startWithStandardTree(server, rig, &error), qPrintable(error));
    QVERIFY(setModeOnDisk(server, "www/sub/a.txt", mode));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    rig.state.settings.lSafeUpload = false;
    qsizetype start = server.receivedCommands().size();
    uploadFile(rig.state, rig.localIndex(QStringLiteral("sub/a.txt")));
    const QStringList direct = fileVerbsSince(server, start);
    QCOMPARE(direct.filter(QRegularExpression("^(RNFR|RNTO|DELE|SITE CHMOD)$")), QStringList());
    QCOMPARE(direct.count(QStringLiteral("STOR")), 1);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kNewA);

    rig.writeLocal(QStringLiteral("sub/a.txt"), "a, changed once more", kLocalChangeTime.addDays(1));
    loadLocalFileList(rig.state);
    QCOMPARE(rig.verdict(QStringLiteral("sub/a.txt")), QChar(u'>'));
    rig.state.settings.lSafeUpload = true;
    start = server.receivedCommands().size();
    uploadFile(rig.state, rig.localIndex(QStringLiteral("sub/a.txt")));
    const QStringList safe = fileVerbsSince(server, start);

    QStringList expected = direct;
    const qsizetype time = expected.indexOf(QStringLiteral("MFMT"));
    expected = expected.mid(0, time) + addedBeforeTime + QStringList{QStringLiteral("MFMT")} +
               addedAfterTime + expected.mid(time + 1);
    QCOMPARE(safe.join(u'|'), expected.join(u'|'));
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), QByteArray("a, changed once more"));
    QCOMPARE(modeOnDisk(server, "www/sub/a.txt"), mode);
    QCOMPARE(temporaryFiles(server), QStringList());
}

void SafeUploadTest::cutTransferLeavesLiveFileAndNextListingRemovesTheRest_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("cutFile");
    QTest::addColumn<QByteArray>("oldContent");
    QTest::newRow("Upload file") << "upload file"
                                 << "sub/a.txt" << kOldA;
    QTest::newRow("Upload All") << "upload all"
                                << "index.html" << kOldIndex;
}

void SafeUploadTest::cutTransferLeavesLiveFileAndNextListingRemovesTheRest() {
    QFETCH(QString, operation);
    QFETCH(QString, cutFile);
    QFETCH(QByteArray, oldContent);
    FtpTestServer::Setup setup;
    setup.cutStor = 1;
    // Every attempt is cut, the ones after a reconnection too, so the run ends with the cut.
    setup.cutLaterStors = true;
    FtpTestServer server(Kind::Pyftpdlib, setup);
    UploadRig rig;
    QString error;
    QVERIFY2(startWithStandardTree(server, rig, &error), qPrintable(error));
    // Large enough that the server cuts it off in the middle.
    const QByteArray large(256 * 1024, 'z');
    rig.writeLocal(cutFile, large, kLocalChangeTime);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    const auto failure = ftpErrorOf([&] {
        if (operation == u"upload file")
            uploadFile(rig.state, rig.localIndex(cutFile));
        else
            uploadAll(rig.state);
    });
    QVERIFY(failure);
    // The live file is the old one, whole.
    QCOMPARE(readServerFile(server, "www/" + cutFile), oldContent);

    // The next connection check lists the server and removes what the cut left behind.
    rig.clearLog();
    QVERIFY(runConnectionCheck(rig.state, rig.state.settings.FTPParams));
    QCOMPARE(temporaryFiles(server), QStringList());
    QCOMPARE(readServerFile(server, "www/" + cutFile), oldContent);
    for (const TFldList& entry : rig.state.RemoteFileList)
        QVERIFY2(!isSafeUploadName(entry.FName), qPrintable(entry.FName));
    // One leftover for each attempt that was cut (the first and those after each reconnection).
    const QStringList removals = rig.logLines().filter(QStringLiteral("left over from an upload"));
    QVERIFY(!removals.isEmpty());
    const QString folder = QFileInfo(cutFile).path() == u"." ? QString() : QFileInfo(cutFile).path() + u'/';
    for (const QString& removal : removals)
        QVERIFY2(QRegularExpression("^FTP DELE " + QRegularExpression::escape(folder) +
                                    "\\.kestrune-[0-9a-f]{32}\\.part: left over from an upload that did not finish$")
                     .match(removal)
                     .hasMatch(),
                 qPrintable(removal));
}

void SafeUploadTest::refusingServersGetTheFallback_data() {
    QTest::addColumn<QStringList>("refusedCommands");
    QTest::addColumn<bool>("refuseRenameOver");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("SITE CHMOD refused") << QStringList{"SITE CHMOD"} << false
                                        << "The server refuses SITE CHMOD: \"index.html\" is stored directly "
                                           "under its name to keep its mode 0600";
    QTest::newRow("rename over a file refused") << QStringList() << true
                                                << "The server refuses to rename over \"index.html\": the "
                                                   "old file is deleted before each rename";
}

// One log line for the run, whatever the number of files: the server's refusal is remembered.
void SafeUploadTest::refusingServersGetTheFallback() {
    QFETCH(QStringList, refusedCommands);
    QFETCH(bool, refuseRenameOver);
    QFETCH(QString, logLine);
    FtpTestServer::Setup setup;
    setup.refusedCommands = refusedCommands;
    setup.refuseRenameOver = refuseRenameOver;
    FtpTestServer server(Kind::Pyftpdlib, setup);
    UploadRig rig;
    QString error;
    QVERIFY2(startWithStandardTree(server, rig, &error), qPrintable(error));
    for (const char* path : {"www/index.html", "www/sub/a.txt"})
        QVERIFY(setModeOnDisk(server, QString::fromLatin1(path), 0600));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    uploadAll(rig.state);

    QCOMPARE(rig.archives().size(), 1);
    const QString firstPut = "FTP PUT " + rig.localRoot() + "index.html -> index.html";
    QCOMPARE(rig.logLines(), withLineBefore(runLogLines(rig.localRoot(), rig.tempFolder(),
                                                        rig.backupFolder() + rig.archives().first()),
                                            firstPut, logLine));
    for (const auto& [path, content] : localFiles())
        QCOMPARE(readServerFile(server, "www/" + path), content);
    QCOMPARE(modeOnDisk(server, "www/index.html"), 0600);
    QCOMPARE(modeOnDisk(server, "www/sub/a.txt"), 0600);
    QCOMPARE(temporaryFiles(server), QStringList());
}

// A refused RNFR says nothing about the target: the live file must stay as it is, and the
// temporary file goes. With FTP_SafeUpload=0 the same server takes the file directly.
void SafeUploadTest::serverWithoutRenameNeedsTheSettingOff() {
    FtpTestServer::Setup setup;
    setup.refusedCommands = {QStringLiteral("RNFR"), QStringLiteral("RNTO")};
    FtpTestServer server(Kind::Pyftpdlib, setup);
    UploadRig rig;
    QString error;
    QVERIFY2(startWithStandardTree(server, rig, &error), qPrintable(error));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    const auto failure =
        ftpErrorOf([&] { uploadFile(rig.state, rig.localIndex(QStringLiteral("sub/a.txt"))); });
    QVERIFY(failure);
    QVERIFY2(failure->message().startsWith(QStringLiteral("RNFR ")), qPrintable(failure->message()));
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kOldA);
    QCOMPARE(temporaryFiles(server), QStringList());

    rig.state.settings.lSafeUpload = false;
    uploadFile(rig.state, rig.localIndex(QStringLiteral("sub/a.txt")));
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kNewA);
    QCOMPARE(temporaryFiles(server), QStringList());
}

void SafeUploadTest::linkedTargetIsWrittenThrough_data() {
    QTest::addColumn<QString>("server");
    // Only vsftpd both shows a link as one and writes through it: pyftpdlib shows the file it points
    // to, pure-ftpd refuses a STOR onto a link (553).
    serverRow("vsftpd", "link to a file");
}

// A site that keeps a page as a link to another file keeps its link: the upload writes through it
// as a direct store always did, where a rename would put a file in the link's place.
void SafeUploadTest::linkedTargetIsWrittenThrough() {
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServerFile(server, QStringLiteral("www/real.html"), kOldIndex, kServerTime);
    QVERIFY(QFile::link(QStringLiteral("real.html"), server.rootPath() + QStringLiteral("/www/page.html")));
    server.handOverRoot();
    // Newer than the link itself, which was made just now.
    rig.writeLocal(QStringLiteral("page.html"), kNewIndex, QDateTime::currentDateTime().addDays(2));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdict(QStringLiteral("page.html")), QChar(u'>'));

    uploadFile(rig.state, rig.localIndex(QStringLiteral("page.html")));

    QVERIFY(QFileInfo(server.rootPath() + QStringLiteral("/www/page.html")).isSymLink());
    QCOMPARE(readServerFile(server, "www/real.html"), kNewIndex);
    QCOMPARE(temporaryFiles(server), QStringList());
}

void SafeUploadTest::listingRemovesLeftoversOfExactlyThePattern_data() {
    QTest::addColumn<QString>("server");
    for (const char* server : kServers)
        serverRow(server, "leftovers and look-alikes");
}

void SafeUploadTest::listingRemovesLeftoversOfExactlyThePattern() {
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    const QStringList leftovers{"www/" + leftoverName('0'), "www/sub/" + leftoverName('f')};
    const QStringList lookAlikes{QStringLiteral("www/.kestrune-0123.part"), "www/" + leftoverName('A'),
                                 "www/sub/" + leftoverName('1') + QStringLiteral(".bak")};
    for (const QString& path : leftovers + lookAlikes)
        writeServerFile(server, path, "partial", kServerTime);

    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    for (const QString& path : leftovers)
        QVERIFY2(!serverHas(server, path), qPrintable(path));
    for (const QString& path : lookAlikes)
        QVERIFY2(serverHas(server, path), qPrintable(path));
    QStringList listed;
    for (const TFldList& entry : rig.state.RemoteFileList)
        if (entry.FName.startsWith(QStringLiteral(".kestrune-")))
            listed.append(rig.state.FolderTable.getFolderName(entry.FldID) + entry.FName);
    listed.sort();
    QStringList expectedListed;
    for (const QString& path : lookAlikes)
        expectedListed.append(path.mid(4));
    expectedListed.sort();
    QCOMPARE(listed, expectedListed);

    // A reload finds one again, removes it and says so; the look-alikes stay.
    writeServerFile(server, "www/sub/" + leftoverName('9'), "partial", kServerTime);
    reloadBothLists(rig.state);
    QCOMPARE(rig.logLines(), (QStringList{"FTP List", "FTP DELE sub/" + leftoverName('9') +
                                                          ": left over from an upload that did not finish"}));
    QCOMPARE(temporaryFiles(server).size(), lookAlikes.size());
}

void SafeUploadTest::storeRefusesWhatTheRunHasNotSeen_data() {
    QTest::addColumn<QString>("server");
    // Below www/ on the server, where a file is when the store is tried.
    QTest::addColumn<QString>("target");
    // A folder whose listing is taken as failed (marked unlisted) before the rule is made.
    QTest::addColumn<QString>("unlisted");
    QTest::addColumn<bool>("safe");
    serverRow("pyftpdlib", "listed file, not archived") << "index.html" << QString() << true;
    serverRow("pyftpdlib", "listed file, not archived, stored directly")
        << "index.html" << QString() << false;
    serverRow("pyftpdlib", "file in a folder whose listing failed") << "sub/a.txt"
                                                                    << "sub/" << true;
    serverRow("pyftpdlib", "file in a folder made after the listing") << "later/a.txt" << QString() << true;
    // vsftpd shows the link as one, and the walk does not follow it.
    serverRow("vsftpd", "file below a link") << "lnk/a.txt" << QString() << true;
    serverRow("vsftpd", "file below a link, stored directly") << "lnk/a.txt" << QString() << false;
}

// The write step itself refuses, whatever the verdicts would have let through: nothing reaches the
// server, the refusal is logged with its path, and the same store passes once the file is archived.
void SafeUploadTest::storeRefusesWhatTheRunHasNotSeen() {
    QFETCH(QString, target);
    QFETCH(QString, unlisted);
    QFETCH(bool, safe);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    QVERIFY(QFile::link(QStringLiteral("sub"), server.rootPath() + QStringLiteral("/www/lnk")));
    server.handOverRoot();
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    if (!unlisted.isEmpty())
        rig.state.RemoteFileList.markUnlisted(unlisted);
    WriteRule rule =
        WriteRule::fromListing(rig.state.RemoteFileList, rig.state.FolderTable, QStringLiteral("/www"));
    writeServerFile(server, QStringLiteral("www/later/a.txt"), kOldA, kServerTime);
    server.handOverRoot();

    const QString onDisk = server.rootPath() + QStringLiteral("/www/") + target;
    const QByteArray contentBefore = readServerFile(server, "www/" + target);
    const QDateTime timeBefore = QFileInfo(onDisk).lastModified();
    QVERIFY(!contentBefore.isEmpty());
    const QString local = rig.dir.filePath(QStringLiteral("upload.txt"));
    writeFileBytes(local, "the new content");
    const QString remote = QStringLiteral("/www/") + target;
    const StoredFile file{local, remote, ListedTarget{true}, kLocalChangeTime};
    RemoteSession& ftp = *rig.state.FTPSession;

    try {
        storeFile(ftp, rig.state.ActivityLog, safe, rule, file);
        QFAIL("the store was not refused");
    } catch (const WriteRefused& refused) {
        QCOMPARE(refused.remotePath(), remote);
    }

    QCOMPARE(rig.logLines(), QStringList{formatMessage(WriteRefused::messageFormat(), {remote})});
    QCOMPARE(readServerFile(server, "www/" + target), contentBefore);
    QCOMPARE(QFileInfo(onDisk).lastModified(), timeBefore);
    QCOMPARE(temporaryFiles(server), QStringList());

    // Nothing else stood in the way: once its old version is in the backup the file goes.
    rule.noteArchived(remote);
    storeFile(ftp, rig.state.ActivityLog, safe, rule, file);
    QCOMPARE(readServerFile(server, "www/" + target), QByteArray("the new content"));
    QCOMPARE(temporaryFiles(server), QStringList());
}

int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    SafeUploadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_safeupload.moc"
