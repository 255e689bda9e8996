#include "FtpTestBed.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "UploadRig.h"
#include "engine/BackupArchive.h"
#include "engine/LocalScan.h"
#include "engine/Rollback.h"
#include "engine/RunManifest.h"
#include "engine/SevenZipArchive.h"
#include "engine/Upload.h"

#include <QDir>
#include <QTest>

#include <archive_entry.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(RollbackResult)
Q_DECLARE_METATYPE(FtpTestServer::Kind)

namespace {

using namespace StandardTree;

// Makes a 7z archive of the folder's contents with the 7z command, as someone else's tool would.
bool archiveWith7z(const QString& sourceFolder, const QString& archivePath) {
    return run7z({QStringLiteral("a"), archivePath, QStringLiteral(".")}, nullptr, sourceFolder) == 0;
}

// Takes the run's record out of the archive, as archives were written before runs kept one.
bool withoutRunRecord(const QString& archive) {
    return run7z({QStringLiteral("d"), archive, QLatin1String(kRunManifestName)}) == 0 &&
           !listSevenZipArchive(archive).contains(QLatin1String(kRunManifestName));
}

QString putStep(const QString& path, const QString& name) {
    return QStringLiteral("FTP PUT (%1) -> (%2)").arg(path, name);
}

QString folderStep(const QString& name) {
    return QStringLiteral("FTP MakeDir (%1)").arg(name);
}

QDateTime serverFileTime(const FtpTestServer& server, const QString& relativePath) {
    return QFileInfo(QDir(server.rootPath()).filePath(relativePath)).lastModified();
}

QString ownArchiveFolder(const UploadRig& rig) {
    return rig.backupFolder() + "before-rollback/";
}

// The archives Roll Back made of what it put files back over, by name (oldest first).
QStringList ownArchives(const UploadRig& rig) {
    return QDir(ownArchiveFolder(rig)).entryList({QStringLiteral("*.7z")}, QDir::Files, QDir::Name);
}

// The log line of fetching the server's version of a file before Roll Back replaces it.
QString fetchStep(const UploadRig& rig, const QString& relativePath) {
    return "FTP GET " + relativePath + " -> " + ownArchiveFolder(rig) + ".fetching/" + relativePath;
}

QString ownArchiveStep(const UploadRig& rig, int index) {
    return "FTP Backup " + ownArchiveFolder(rig) + ownArchives(rig).value(index);
}

// Unpacks the archive with the 7z command, as a user recovering by hand would, into a new folder.
QString unpackWith7z(const UploadRig& rig, const QString& archive, const QString& name) {
    const QString folder = rig.dir.filePath(name);
    return run7z({QStringLiteral("x"), QStringLiteral("-o") + folder, archive}) == 0 ? folder + u'/'
                                                                                     : QString();
}

} // namespace

class RollbackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutArchiveNothingHappens_data();
    void withoutArchiveNothingHappens();
    void rollbacksUndoRunsNewestFirst_data();
    void rollbacksUndoRunsNewestFirst();
    void archiveOf7zCommandIsRestored_data();
    void archiveOf7zCommandIsRestored();
    void failedStepSkipsRestOfItsFolder_data();
    void failedStepSkipsRestOfItsFolder();
    void entryOutsideTempFolderIsRefused_data();
    void entryOutsideTempFolderIsRefused();
    void archiveIsRenamedOrRenameFailureShown_data();
    void archiveIsRenamedOrRenameFailureShown();
    void rollBackGivesBackContentAndTimeAndKeepsTheEdit_data();
    void rollBackGivesBackContentAndTimeAndKeepsTheEdit();
    void serverVersionIsArchivedBeforeItIsReplaced_data();
    void serverVersionIsArchivedBeforeItIsReplaced();
    void fileInFolderNotListedIsNotWritten_data();
    void fileInFolderNotListedIsNotWritten();

private:
    FtpTestBed bed;
};

void RollbackTest::initTestCase() {
    QString error;
    QVERIFY2(!sevenZipCommand().isEmpty(), "the 7z command (Debian package 7zip) is needed to make archives");
    QVERIFY2(bed.start(&error, true, true), qPrintable(error));
}

void RollbackTest::cleanupTestCase() {
    bed.stop();
}

void RollbackTest::withoutArchiveNothingHappens_data() {
    QTest::addColumn<QStringList>("backupFiles");
    QTest::newRow("no backup folder") << QStringList();
    QTest::newRow("only a restored archive") << QStringList{"_20200101_000000.7z_", "notes.txt"};
}

// Nothing is sent either: the session is not even connected.
void RollbackTest::withoutArchiveNothingHappens() {
    QFETCH(QStringList, backupFiles);
    UploadRig rig;
    writeFileBytes(rig.tempFolder() + "stray.txt", "stray");
    for (const QString& name : backupFiles)
        writeFileBytes(rig.backupFolder() + name, "x");

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::nothingToRestore);

    QCOMPARE(rig.logLines(), QStringList());
    QVERIFY(rig.ui.messageBoxes.isEmpty());
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList{"stray.txt"});
    QCOMPARE(filesBelow(rig.backupFolder()), backupFiles);
}

void RollbackTest::rollbacksUndoRunsNewestFirst_data() {
    FtpTestBed::addServerRows(true, true);
}

// Archives written before runs kept a record of what they did: each puts back what it holds, and
// nothing else changes.
void RollbackTest::rollbacksUndoRunsNewestFirst() {
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state);
    const QString firstArchive = rig.archives().value(0);
    QVERIFY(withoutRunRecord(rig.backupFolder() + firstArchive));

    // A second run replaces index.html once more.
    setServerTime(server, "www/index.html", kServerTime);
    rig.writeLocal("index.html", "third index", kLocalChangeTime);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdict("index.html"), QChar(u'>'));
    uploadAll(rig.state);
    QCOMPARE(rig.archives().size(), 2);
    const QString secondArchive =
        rig.archives().at(0) == firstArchive ? rig.archives().at(1) : rig.archives().at(0);
    QVERIFY(withoutRunRecord(rig.backupFolder() + secondArchive));
    QCOMPARE(readServerFile(server, "www/index.html"), QByteArray("third index"));
    rig.clearLog();

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);
    // The server is listed first; what a file is put back over is archived before; both lists are
    // reloaded after the restore.
    QCOMPARE(ownArchives(rig).size(), 1);
    QCOMPARE(
        rig.logLines(),
        (QStringList{QStringLiteral("FTP List"), fetchStep(rig, "index.html"), ownArchiveStep(rig, 0),
                     putStep(rig.tempFolder() + "index.html", "index.html"), QStringLiteral("FTP List")}));
    QCOMPARE(readServerFile(server, "www/index.html"), kNewIndex);
    QCOMPARE(rig.archives(), QStringList{firstArchive});
    QVERIFY(QFileInfo::exists(rig.backupFolder() + '_' + secondArchive + '_'));
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
    rig.clearLog();

    // Roll Back's own archive is newer than the first run's, and still the first run is undone next.
    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);
    QCOMPARE(ownArchives(rig).size(), 2);
    QCOMPARE(rig.logLines(),
             (QStringList{QStringLiteral("FTP List"), fetchStep(rig, "index.html"),
                          fetchStep(rig, "sub/a.txt"), ownArchiveStep(rig, 1),
                          putStep(rig.tempFolder() + "index.html", "index.html"), folderStep("sub"),
                          putStep(rig.tempFolder() + "sub/a.txt", "a.txt"), QStringLiteral("FTP List")}));
    QCOMPARE(readServerFile(server, "www/index.html"), kOldIndex);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kOldA);
    QVERIFY(!hasBackupArchive(rig.state.settings));
    QVERIFY(QFileInfo::exists(rig.backupFolder() + '_' + firstArchive + '_'));
    // What the runs added stays.
    for (const char* added : {"www/new.txt", "www/docs/readme.txt", "www/sub/Bin/app.exe"})
        QVERIFY2(serverHas(server, QLatin1String(added)), added);
    QVERIFY(rig.ui.messageBoxes.isEmpty());

    rig.clearLog();
    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::nothingToRestore);
    QCOMPARE(rig.logLines(), QStringList());
}

void RollbackTest::archiveOf7zCommandIsRestored_data() {
    FtpTestBed::addServerRows();
}

// Whether or not a folder of the archive exists on the server, it is entered and filled.
void RollbackTest::archiveOf7zCommandIsRestored() {
    const FtpTestServer& server = bed.freshServer();
    writeServerFile(server, "www/sub/a.txt", "current a", kServerTime);
    UploadRig rig;
    const QString source = rig.dir.filePath("source");
    writeFileBytes(source + "/sub/a.txt", "archived a");
    writeFileBytes(source + "/b.txt", "archived b");
    writeFileBytes(source + "/sub2/deeper/c.txt", "archived c");
    QVERIFY(QDir().mkpath(rig.backupFolder()));
    QVERIFY(archiveWith7z(source, rig.backupFolder() + "20200101_000000.7z"));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);

    const QString temp = rig.tempFolder();
    QCOMPARE(rig.logLines(),
             (QStringList{QStringLiteral("FTP List"), fetchStep(rig, "sub/a.txt"), ownArchiveStep(rig, 0),
                          putStep(temp + "b.txt", "b.txt"), folderStep("sub"),
                          putStep(temp + "sub/a.txt", "a.txt"), folderStep("sub2"), folderStep("deeper"),
                          putStep(temp + "sub2/deeper/c.txt", "c.txt"), QStringLiteral("FTP List")}));
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), QByteArray("archived a"));
    QCOMPARE(readServerFile(server, "www/b.txt"), QByteArray("archived b"));
    QCOMPARE(readServerFile(server, "www/sub2/deeper/c.txt"), QByteArray("archived c"));
    QCOMPARE(rig.archives(), QStringList());
    QVERIFY(QFileInfo::exists(rig.backupFolder() + "_20200101_000000.7z_"));
}

void RollbackTest::failedStepSkipsRestOfItsFolder_data() {
    FtpTestBed::addServerRows();
}

void RollbackTest::failedStepSkipsRestOfItsFolder() {
    const FtpTestServer& server = bed.freshServer();
    // The server holds a folder where the archive has the file a/blocked: storing it fails.
    writeServerFile(server, "www/a/blocked/inside.txt", "in the way", kServerTime);
    UploadRig rig;
    const QString source = rig.dir.filePath("source");
    writeFileBytes(source + "/a/blocked", "blocked");
    writeFileBytes(source + "/a/z.txt", "skipped");
    writeFileBytes(source + "/b/ok.txt", "ok");
    writeFileBytes(source + "/top.txt", "top");
    QVERIFY(QDir().mkpath(rig.backupFolder()));
    QVERIFY(archiveWith7z(source, rig.backupFolder() + "20200101_000000.7z"));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::incomplete);

    const QString temp = rig.tempFolder();
    const QStringList lines = rig.logLines();
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("FTP List"), folderStep("a")}));
    // The listing showed a folder where the archive has the file: the write rule refuses it before
    // the server is asked, and says so with the path; the failed step names it again.
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("Not written: \"/www/a/blocked\"")), qPrintable(lines.at(2)));
    const QString failedPrefix = "Step \"" + putStep(temp + "a/blocked", "blocked") + "\" failed, message ";
    QVERIFY2(lines.at(3).startsWith(failedPrefix) && lines.at(3).size() > failedPrefix.size(),
             qPrintable(lines.at(3)));
    QCOMPARE(lines.mid(4), (QStringList{folderStep("b"), putStep(temp + "b/ok.txt", "ok.txt"),
                                        putStep(temp + "top.txt", "top.txt"), QStringLiteral("FTP List")}));
    QVERIFY(!serverHas(server, "www/a/z.txt"));
    QCOMPARE(readServerFile(server, "www/b/ok.txt"), QByteArray("ok"));
    QCOMPARE(readServerFile(server, "www/top.txt"), QByteArray("top"));
    QCOMPARE(rig.archives(), QStringList{"20200101_000000.7z"});
    QCOMPARE(filesBelow(temp), QStringList());
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

void RollbackTest::entryOutsideTempFolderIsRefused_data() {
    FtpTestBed::addServerRows();
}

// The entry before the bad one is not uploaded either: nothing of such an archive reaches the server.
void RollbackTest::entryOutsideTempFolderIsRefused() {
    const FtpTestServer& server = bed.freshServer();
    writeServerFile(server, "www/keep.txt", "kept", kServerTime);
    UploadRig rig;
    QVERIFY(QDir().mkpath(rig.backupFolder()));
    writeCraftedArchive(rig.backupFolder() + "20200101_000000.7z",
                        {{"a.txt", AE_IFREG, "inside", {}}, {"../evil.txt", AE_IFREG, "outside", {}}});
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QVERIFY_THROWS_EXCEPTION(ArchiveError, rollBackLastUpload(rig.state));

    QCOMPARE(rig.logLines(), QStringList());
    QCOMPARE(serverFiles(server, "www"), QStringList{"keep.txt"});
    QVERIFY(!QFileInfo::exists(rig.dir.filePath("evil.txt")));
    QCOMPARE(rig.archives(), QStringList{"20200101_000000.7z"});
}

void RollbackTest::archiveIsRenamedOrRenameFailureShown_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("empty archive gets its new name") << QStringLiteral("pyftpdlib") << false;
    QTest::newRow("new name taken") << QStringLiteral("pyftpdlib") << true;
}

void RollbackTest::archiveIsRenamedOrRenameFailureShown() {
    QFETCH(bool, nameTaken);
    const FtpTestServer& server = bed.freshServer();
    writeServerFile(server, "www/keep.txt", "kept", kServerTime);
    UploadRig rig;
    QVERIFY(QDir().mkpath(rig.backupFolder()));
    writeCraftedArchive(rig.backupFolder() + "20200101_000000.7z", {});
    if (nameTaken)
        writeFileBytes(rig.backupFolder() + "_20200101_000000.7z_", "an older restore");
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);

    // Restoring nothing is said, not passed over in silence.
    QCOMPARE(rig.logLines(), (QStringList{"Backup " + rig.backupFolder() +
                                              "20200101_000000.7z holds no file, nothing to restore",
                                          QStringLiteral("FTP List"), QStringLiteral("FTP List")}));
    QCOMPARE(serverFiles(server, "www"), QStringList{"keep.txt"});
    QCOMPARE(rig.archives(), nameTaken ? QStringList{"20200101_000000.7z"} : QStringList());
    QCOMPARE(rig.ui.messageBoxes.size(), nameTaken ? 1 : 0);
    if (nameTaken) {
        QCOMPARE(rig.ui.messageBoxes.first().text, QStringLiteral("File rename failed"));
        QCOMPARE(rig.ui.messageBoxes.first().kind, mtError);
        QCOMPARE(readFileBytes(rig.backupFolder() + "_20200101_000000.7z_"), QByteArray("an older restore"));
    }
}

void RollbackTest::rollBackGivesBackContentAndTimeAndKeepsTheEdit_data() {
    FtpTestBed::addServerRows(false, true);
}

// Publish, edit, publish the edit, roll it back: the server has the replaced content with its time
// again, the edit shows as newer than the server's file, and the next run sends it once more.
void RollbackTest::rollBackGivesBackContentAndTimeAndKeepsTheEdit() {
    const QDateTime editTime(QDate(2023, 3, 10), QTime(12, 0));
    const QByteArray edited("a, edited after publishing");
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state);
    for (const auto& file : localFiles())
        QCOMPARE(rig.verdict(file.first), QChar(u'='));
    QCOMPARE(serverFileTime(server, "www/sub/a.txt"), kLocalChangeTime);

    rig.writeLocal("sub/a.txt", edited, editTime);
    loadLocalFileList(rig.state);
    QCOMPARE(rig.verdict("sub/a.txt"), QChar(u'>'));
    uploadAll(rig.state);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), edited);
    QCOMPARE(rig.verdict("sub/a.txt"), QChar(u'='));

    // The backup of the edit's run holds the published file with the time it had on the server.
    const QString archive = newestBackupArchive(rig.state.settings);
    const QString unpacked = rig.dir.filePath("unpacked");
    QCOMPARE(run7z({QStringLiteral("x"), QStringLiteral("-o") + unpacked, archive}), 0);
    QCOMPARE(readFileBytes(unpacked + "/sub/a.txt"), kNewA);
    QCOMPARE(QFileInfo(unpacked + "/sub/a.txt").lastModified(), kLocalChangeTime);

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kNewA);
    QCOMPARE(serverFileTime(server, "www/sub/a.txt"), kLocalChangeTime);
    // The lists were reloaded: the edit is newer than what the server has now.
    QCOMPARE(rig.verdict("sub/a.txt"), QChar(u'>'));

    uploadAll(rig.state);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), edited);
    QCOMPARE(serverFileTime(server, "www/sub/a.txt"), editTime);
    QCOMPARE(rig.verdict("sub/a.txt"), QChar(u'='));
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

void RollbackTest::serverVersionIsArchivedBeforeItIsReplaced_data() {
    FtpTestBed::addServerRows();
}

// The file was changed on the server after the run that is undone: that version is not lost, but
// kept whole with its time in Roll Back's own archive, which the next Roll Back does not take.
void RollbackTest::serverVersionIsArchivedBeforeItIsReplaced() {
    const QDateTime archivedTime(QDate(2023, 1, 10), QTime(12, 0));
    const QDateTime changedTime(QDate(2023, 5, 20), QTime(8, 30, 15));
    const FtpTestServer& server = bed.freshServer();
    writeServerFile(server, "www/sub/a.txt", "changed on the server since", changedTime);
    writeServerFile(server, "www/keep.txt", "not in the archive", kServerTime);
    UploadRig rig;
    const QString source = rig.dir.filePath("source");
    writeFileBytes(source + "/sub/a.txt", "archived a");
    writeFileBytes(source + "/b.txt", "archived b");
    QVERIFY(setFileTime(source + "/sub/a.txt", archivedTime));
    QVERIFY(QDir().mkpath(rig.backupFolder()));
    QVERIFY(archiveWith7z(source, rig.backupFolder() + "20200101_000000.7z"));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);

    QCOMPARE(readServerFile(server, "www/sub/a.txt"), QByteArray("archived a"));
    QCOMPARE(serverFileTime(server, "www/sub/a.txt"), archivedTime);
    QCOMPARE(readServerFile(server, "www/b.txt"), QByteArray("archived b"));
    QCOMPARE(ownArchives(rig).size(), 1);
    const QString ownArchive = ownArchiveFolder(rig) + ownArchives(rig).first();
    QVERIFY(rig.logLines().contains("FTP Backup " + ownArchive));
    // Only what was put back over is in it, and nothing of the fetching is left beside it.
    const QString unpacked = unpackWith7z(rig, ownArchive, "unpacked");
    QVERIFY(!unpacked.isEmpty());
    QCOMPARE(filesBelow(unpacked), QStringList{"sub/a.txt"});
    QCOMPARE(readFileBytes(unpacked + "sub/a.txt"), QByteArray("changed on the server since"));
    QCOMPARE(QFileInfo(unpacked + "sub/a.txt").lastModified(), changedTime);
    QCOMPARE(filesBelow(ownArchiveFolder(rig)), ownArchives(rig));

    QVERIFY(!hasBackupArchive(rig.state.settings));
    rig.clearLog();
    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::nothingToRestore);
    QCOMPARE(rig.logLines(), QStringList());
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), QByteArray("archived a"));
}

void RollbackTest::fileInFolderNotListedIsNotWritten_data() {
    QTest::addColumn<FtpTestServer::Kind>("kind");
    QTest::addColumn<bool>("serverHasFile");
    // pyftpdlib lets the folder be entered but refuses its listing; vsftpd's user can do neither.
    QTest::addColumn<bool>("folderEntered");
    QTest::newRow("listing refused, the server's file there")
        << FtpTestServer::Kind::PyftpdlibHostile << true << true;
    QTest::newRow("listing refused, no file of that name")
        << FtpTestServer::Kind::PyftpdlibHostileListOnly << false << true;
    QTest::newRow("vsftpd folder without rights") << FtpTestServer::Kind::Vsftpd << true << false;
}

// A listing that failed proves nothing by what it lacks: a file of the archive in such a folder is
// not written, whether or not the server has one of its name, and the rest is restored.
void RollbackTest::fileInFolderNotListedIsNotWritten() {
    QFETCH(FtpTestServer::Kind, kind);
    QFETCH(bool, serverHasFile);
    QFETCH(bool, folderEntered);
    FtpTestServer server(kind);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    if (serverHasFile)
        writeServerFile(server, "www/unlistable/a.txt", "the server's a", kServerTime);
    QVERIFY(QDir().mkpath(server.rootPath() + "/www/unlistable"));
    server.handOverRoot();
    if (kind == FtpTestServer::Kind::Vsftpd)
        QCOMPARE(::chmod(QFile::encodeName(server.rootPath() + "/www/unlistable").constData(), 0), 0);
    UploadRig rig;
    const QString source = rig.dir.filePath("source");
    writeFileBytes(source + "/unlistable/a.txt", "archived a");
    writeFileBytes(source + "/top.txt", "archived top");
    QVERIFY(QDir().mkpath(rig.backupFolder()));
    QVERIFY(archiveWith7z(source, rig.backupFolder() + "20200101_000000.7z"));
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::incomplete);

    if (serverHasFile)
        QCOMPARE(readServerFile(server, "www/unlistable/a.txt"), QByteArray("the server's a"));
    else
        QVERIFY(!serverHas(server, "www/unlistable/a.txt"));
    QCOMPARE(readServerFile(server, "www/top.txt"), QByteArray("archived top"));
    const QString failedStep =
        folderEntered ? putStep(rig.tempFolder() + "unlistable/a.txt", "a.txt") : folderStep("unlistable");
    const QStringList failures = rig.logLines().filter("Step \"" + failedStep + "\" failed, message ");
    QCOMPARE(failures.size(), 1);
    if (folderEntered)
        QVERIFY2(failures.first().contains("\"/www/unlistable/a.txt\" was not seen by this run"),
                 qPrintable(failures.first()));
    // Nothing there was known to be replaced, so nothing was fetched for Roll Back's own archive.
    QCOMPARE(ownArchives(rig), QStringList());
    QCOMPARE(rig.archives(), QStringList{"20200101_000000.7z"});
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
}

int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    RollbackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rollback.moc"
