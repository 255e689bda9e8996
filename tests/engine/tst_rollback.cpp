#include "FtpTestBed.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "UploadRig.h"
#include "engine/BackupArchive.h"
#include "engine/LocalScan.h"
#include "engine/Rollback.h"
#include "engine/Upload.h"

#include <QDir>
#include <QTest>

#include <archive_entry.h>

Q_DECLARE_METATYPE(RollbackResult)

namespace {

using namespace StandardTree;

// Makes a 7z archive of the folder's contents with the 7z command, as someone else's tool would.
bool archiveWith7z(const QString& sourceFolder, const QString& archivePath) {
    return run7z({QStringLiteral("a"), archivePath, QStringLiteral(".")}, nullptr, sourceFolder) == 0;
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

private:
    FtpTestBed bed;
};

void RollbackTest::initTestCase() {
    QString error;
    QVERIFY2(!sevenZipCommand().isEmpty(), "the 7z command (Debian package 7zip) is needed to make archives");
    QVERIFY2(bed.start(&error, true), qPrintable(error));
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
    FtpTestBed::addServerRows(true);
}

void RollbackTest::rollbacksUndoRunsNewestFirst() {
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state);
    const QString firstArchive = rig.archives().value(0);

    // A second run replaces index.html once more.
    setServerTime(server, "www/index.html", kServerTime);
    rig.writeLocal("index.html", "third index", kLocalChangeTime);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdict("index.html"), QChar(u'>'));
    uploadAll(rig.state);
    QCOMPARE(rig.archives().size(), 2);
    const QString secondArchive =
        rig.archives().at(0) == firstArchive ? rig.archives().at(1) : rig.archives().at(0);
    QCOMPARE(readServerFile(server, "www/index.html"), QByteArray("third index"));
    rig.clearLog();

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);
    // Both lists are reloaded after the restore.
    QCOMPARE(rig.logLines(),
             (QStringList{putStep(rig.tempFolder() + "index.html", "index.html"), QStringLiteral("FTP List")}));
    QCOMPARE(readServerFile(server, "www/index.html"), kNewIndex);
    QCOMPARE(rig.archives(), QStringList{firstArchive});
    QVERIFY(QFileInfo::exists(rig.backupFolder() + '_' + secondArchive + '_'));
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
    rig.clearLog();

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);
    QCOMPARE(rig.logLines(),
             (QStringList{putStep(rig.tempFolder() + "index.html", "index.html"), folderStep("sub"),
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
             (QStringList{putStep(temp + "b.txt", "b.txt"), folderStep("sub"),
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
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), folderStep("a"));
    const QString failedPrefix = "Step \"" + putStep(temp + "a/blocked", "blocked") + "\" failed, message ";
    QVERIFY2(lines.at(1).startsWith(failedPrefix) && lines.at(1).size() > failedPrefix.size(),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.mid(2), (QStringList{folderStep("b"), putStep(temp + "b/ok.txt", "ok.txt"),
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
    QCOMPARE(rig.logLines(),
             (QStringList{"Backup " + rig.backupFolder() + "20200101_000000.7z holds no file, nothing to restore",
                          QStringLiteral("FTP List")}));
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
    FtpTestBed::addServerRows();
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

int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    RollbackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rollback.moc"
