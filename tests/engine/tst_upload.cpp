#include "FtpTestBed.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "UploadRig.h"
#include "engine/BackupArchive.h"
#include "engine/LocalScan.h"
#include "engine/Upload.h"
#include "engine/WriteRule.h"
#include "translation/MessageFormat.h"

#include <QDir>
#include <QTest>

namespace {

using namespace StandardTree;

const char* const kServers[] = {"pyftpdlib", "vsftpd"};

// A row of one server and one case, tagged "server: case", its server column filled.
QTestData& serverRow(const char* server, const char* caseName) {
    return QTest::addRow("%s: %s", server, caseName) << QString::fromLatin1(server);
}

// The file as the archive holds it, extracted by the 7z command into a folder of its own below the rig.
QByteArray archivedContent(const UploadRig& rig, const QString& archive, const QString& file) {
    const QString folder =
        rig.dir.filePath(QStringLiteral("extracted-") + QFileInfo(archive).completeBaseName());
    if (run7z({QStringLiteral("x"), QStringLiteral("-o") + folder, archive}) != 0)
        return QByteArray();
    return readFileBytes(folder + u'/' + file);
}

QStringList sortedLocalPaths() {
    QStringList paths;
    for (const auto& file : localFiles())
        paths.append(file.first);
    paths.sort();
    return paths;
}

} // namespace

class UploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void uploadAllMirrorsTreeAndArchivesReplacedFiles_data();
    void uploadAllMirrorsTreeAndArchivesReplacedFiles();
    void failedPutKeepsArchiveAndEarlierUploads_data();
    void failedPutKeepsArchiveAndEarlierUploads();
    void uploadFileGivesRemoteFileTheLocalTime_data();
    void uploadFileGivesRemoteFileTheLocalTime();
    void uploadFileReadsAgainOnlyTheFoldersItChanged_data();
    void uploadFileReadsAgainOnlyTheFoldersItChanged();
    void missingFoldersAreMadeBeforeTheirFiles_data();
    void missingFoldersAreMadeBeforeTheirFiles();
    void folderMissingFromListingIsNotWrittenInto_data();
    void folderMissingFromListingIsNotWrittenInto();
    void uploadFileDecidesFromTheFolderAsItIsNow_data();
    void uploadFileDecidesFromTheFolderAsItIsNow();
    void uploadFileAfterUploadAllWritesANewerArchive();
    void emptyRemoteFolderReceivesTheWholeTree_data();
    void emptyRemoteFolderReceivesTheWholeTree();
    void unlistedServerUploadsNothing();
    void excludedTreeStaysOffTheServer_data();
    void excludedTreeStaysOffTheServer();

private:
    FtpTestBed bed;
};

void UploadTest::initTestCase() {
    QString error;
    QVERIFY2(!sevenZipCommand().isEmpty(),
             "the 7z command (Debian package 7zip) is needed to check archives");
    QVERIFY2(bed.start(&error, true, true), qPrintable(error));
}

void UploadTest::cleanupTestCase() {
    bed.stop();
}

void UploadTest::uploadAllMirrorsTreeAndArchivesReplacedFiles_data() {
    FtpTestBed::addServerRows(true, true);
}

void UploadTest::uploadAllMirrorsTreeAndArchivesReplacedFiles() {
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdicts(),
             (QStringList{"N docs", "< sub", "> index.html", "N new.txt", "= same.txt", "N docs/readme.txt",
                          "N sub/Bin/app.exe", "N sub/Bin", "> sub/a.txt", "= sub/keep.txt"}));

    uploadAll(rig.state);

    QCOMPARE(rig.archives().size(), 1);
    const QString archive = rig.backupFolder() + rig.archives().first();
    const QString local = rig.localRoot();
    const QString temp = rig.tempFolder();
    QCOMPARE(rig.logLines(), runLogLines(local, temp, archive));

    QStringList expectedOnServer = sortedLocalPaths() << QStringLiteral("remote-only.txt");
    expectedOnServer.sort();
    QCOMPARE(serverFiles(server, QStringLiteral("www")), expectedOnServer);
    for (const auto& [path, content] : localFiles())
        QCOMPARE(readServerFile(server, "www/" + path), content);

    // The archive holds exactly what was replaced, as it was, and 7z itself agrees.
    QCOMPARE(run7z({QStringLiteral("t"), archive}), 0);
    QCOMPARE(filesListedBy7z(archive), withRunRecord({"index.html", "sub/a.txt"}));
    const QString restored = rig.dir.filePath(QStringLiteral("restored"));
    QCOMPARE(run7z({QStringLiteral("x"), QStringLiteral("-o") + restored, archive}), 0);
    QCOMPARE(readFileBytes(restored + "/index.html"), kOldIndex);
    QCOMPARE(readFileBytes(restored + "/sub/a.txt"), kOldA);

    QVERIFY(QFileInfo(temp).isDir());
    QCOMPARE(filesBelow(temp), QStringList());
    QVERIFY(rig.ui.messageBoxes.isEmpty());
    // Both lists were reloaded: nothing is left to upload, and every file the run sent carries its
    // local time on the server.
    QCOMPARE(rig.verdicts().filter(QRegularExpression("^[N>] ")), QStringList());
    for (const auto& file : localFiles())
        QCOMPARE(rig.verdict(file.first), QChar(u'='));
}

void UploadTest::failedPutKeepsArchiveAndEarlierUploads_data() {
    FtpTestBed::addServerRows();
}

void UploadTest::failedPutKeepsArchiveAndEarlierUploads() {
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    // A folder where the run would store the file new.txt: the listing showed that name taken, so
    // the store is refused before the server is asked.
    QVERIFY(QDir().mkpath(server.rootPath() + "/www/new.txt"));
    server.handOverRoot();
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdict(QStringLiteral("new.txt")), QChar(u'N'));

    QVERIFY_THROWS_EXCEPTION(WriteRefused, uploadAll(rig.state));

    QCOMPARE(rig.archives().size(), 1);
    const QString archive = rig.backupFolder() + rig.archives().first();
    QCOMPARE(rig.logLines(), (QStringList{
                                 "FTP GET index.html -> " + rig.tempFolder() + "index.html",
                                 "FTP GET sub/a.txt -> " + rig.tempFolder() + "sub/a.txt",
                                 "FTP Backup " + archive,
                                 "FTP MakeDir docs",
                                 "FTP PUT " + rig.localRoot() + "index.html -> index.html",
                                 formatMessage(WriteRefused::messageFormat(), {"/www/new.txt"}),
                             }));
    QCOMPARE(readServerFile(server, "www/index.html"), kNewIndex);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kOldA);
    QVERIFY(!serverHas(server, "www/docs/readme.txt"));
    QCOMPARE(filesListedBy7z(archive), withRunRecord({"index.html", "sub/a.txt"}));
    // The lists were not reloaded: the verdicts are those the run started from.
    QCOMPARE(rig.verdict(QStringLiteral("index.html")), QChar(u'>'));
}

void UploadTest::uploadFileGivesRemoteFileTheLocalTime_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("file");
    // %T/ the temp folder, %L/ the local folder, %B the archive written, %R the remote folder as the
    // server names it.
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QByteArray>("archived");
    for (const QString& name : FtpTestBed::serverNames(true, true)) {
        const QByteArray bytes = name.toLatin1();
        const char* server = bytes.constData();
        serverRow(server, "changed file") << "sub/a.txt"
                                          << QStringList{"FTP GET sub/a.txt -> %T/sub/a.txt", "FTP Backup %B",
                                                         "FTP PUT %L/sub/a.txt -> a.txt", "FTP List %R/sub"}
                                          << kOldA;
        // The folder made, and the one it was made in, are read again.
        serverRow(server, "new file in a new folder")
            << "sub/Bin/app.exe"
            << QStringList{"FTP MakeDir Bin", "FTP PUT %L/sub/Bin/app.exe -> app.exe", "FTP List %R/sub",
                           "FTP List %R/sub/Bin"}
            << QByteArray();
        serverRow(server, "new file at the top")
            << "new.txt" << QStringList{"FTP PUT %L/new.txt -> new.txt", "FTP List %R"} << QByteArray();
        serverRow(server, "unchanged file is left alone") << "same.txt" << QStringList() << QByteArray();
    }
}

void UploadTest::uploadFileGivesRemoteFileTheLocalTime() {
    QFETCH(QString, file);
    QFETCH(QStringList, expectedLog);
    QFETCH(QByteArray, archived);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    const int index = rig.localIndex(file);
    QVERIFY(index >= 0);

    uploadFile(rig.state, index);

    // The server's copy it replaced, and only that, is in an archive of its own; a new file writes none.
    QCOMPARE(rig.archives().size(), archived.isNull() ? 0 : 1);
    const QString archive = rig.backupFolder() + rig.archives().value(0);
    for (QString& line : expectedLog)
        line.replace("%T/", rig.tempFolder())
            .replace("%L/", rig.localRoot())
            .replace("%B", archive)
            .replace("%R", server.params(QStringLiteral("/www")).RemoteFolder);
    QCOMPARE(rig.logLines(), expectedLog);
    if (!archived.isNull()) {
        QCOMPARE(filesListedBy7z(archive), QStringList{file});
        QCOMPARE(archivedContent(rig, archive, file), archived);
    }
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
    QCOMPARE(readServerFile(server, "www/" + file), readFileBytes(rig.localRoot() + file));
    // The file's folder was read again on both sides: the file is the same there now.
    QCOMPARE(rig.verdict(file), QChar(u'='));
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

void UploadTest::uploadFileReadsAgainOnlyTheFoldersItChanged_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("cancelled");
    // What the remote list shows of the file afterwards: its size there.
    QTest::addColumn<qint64>("listedSize");
    for (const char* server : kServers) {
        serverRow(server, "changed file") << "sub/a.txt" << false << qint64(kNewA.size());
        serverRow(server, "changed file, cancelled before it is sent")
            << "sub/a.txt" << true << qint64(kOldA.size());
    }
}

// After the listing, a colleague changes sub/keep.txt (the folder of the upload) and index.html
// (another folder). Upload file reads sub/ again, with or without a cancel, and nothing else: the
// remote list and the verdicts show the change in sub/ and the old state of index.html.
void UploadTest::uploadFileReadsAgainOnlyTheFoldersItChanged() {
    QFETCH(QString, file);
    QFETCH(bool, cancelled);
    QFETCH(qint64, listedSize);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    const int remoteCount = rig.state.RemoteFileList.count();
    const QByteArray colleagues("edited on the server by a colleague");
    writeServerFile(server, "www/sub/keep.txt", colleagues, kLocalChangeTime.addDays(1));
    writeServerFile(server, "www/index.html", colleagues, kLocalChangeTime.addDays(1));
    if (cancelled) {
        rig.ui.onProgress = [&rig](const RunProgress& report) {
            if (report.phase == RunPhase::uploading)
                rig.state.cancel.request();
        };
    }

    bool wasCancelled = false;
    try {
        uploadFile(rig.state, rig.localIndex(file));
    } catch (const RunCancelled&) {
        wasCancelled = true;
    }

    QCOMPARE(wasCancelled, cancelled);
    QCOMPARE(rig.logLines().last(), QStringLiteral("FTP List /www/sub"));
    QCOMPARE(rig.logLines().count(QStringLiteral("FTP List /www/sub")), 1);
    QVERIFY(!rig.logLines().contains(QStringLiteral("FTP List")));
    const auto remoteSize = [&rig](const QString& relativePath) {
        for (const TFldList& entry : rig.state.RemoteFileList)
            if (rig.state.FolderTable.getFolderName(entry.FldID) + entry.FName == relativePath)
                return entry.FSize;
        return qint64(-1);
    };
    QCOMPARE(rig.state.RemoteFileList.count(), remoteCount);
    QCOMPARE(remoteSize(file), listedSize);
    QCOMPARE(remoteSize(QStringLiteral("sub/keep.txt")), qint64(colleagues.size()));
    QCOMPARE(remoteSize(QStringLiteral("index.html")), qint64(kOldIndex.size()));
    QCOMPARE(rig.verdict(QStringLiteral("sub/keep.txt")), QChar(u'<'));
    QCOMPARE(rig.verdict(QStringLiteral("index.html")), QChar(u'>'));
    QCOMPARE(rig.verdict(file), QChar(cancelled ? u'>' : u'='));
    // The local list is whole, in order and all shown: as a full load against the same remote list.
    QCOMPARE(rig.state.LocalDisplayList.size(), rig.state.LocalFileList.count());
    const QStringList afterUpload = rig.verdicts();
    loadLocalFileList(rig.state);
    QCOMPARE(afterUpload, rig.verdicts());
}

void UploadTest::missingFoldersAreMadeBeforeTheirFiles_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("excludedFolders");
    QTest::addColumn<QStringList>("localFiles");
    QTest::addColumn<QStringList>("expectedVerdicts");
    QTest::addColumn<QStringList>("expectedSteps");
    QTest::addColumn<QStringList>("expectedOnServer");
    for (const char* server : kServers) {
        // Files directly in img are excluded; img/old is not, but its own entry lies in img.
        serverRow(server, "folders of an excluded parent")
            << ";img;" << QStringList{"img/skip.png", "img/old/pic.png"}
            << QStringList{"X img", "X img/old", "X img/skip.png", "N img/old/pic.png"}
            << QStringList{"FTP MakeDir img", "FTP MakeDir old", "FTP PUT %L/img/old/pic.png -> pic.png"}
            << QStringList{"img/old/pic.png", "remote-only.txt"};
        // A top-level name beginning below "." sorts its contents before its own entry.
        serverRow(server, "top-level folder after its contents")
            << QString() << QStringList{"-dist/app.js", "-dist/lib/x.js"}
            << QStringList{"N -dist/lib", "N -dist/app.js", "N -dist/lib/x.js", "N -dist"}
            << QStringList{"FTP MakeDir -dist", "FTP MakeDir lib", "FTP PUT %L/-dist/app.js -> app.js",
                           "FTP PUT %L/-dist/lib/x.js -> x.js"}
            << QStringList{"-dist/app.js", "-dist/lib/x.js", "remote-only.txt"};
    }
}

void UploadTest::missingFoldersAreMadeBeforeTheirFiles() {
    QFETCH(QString, excludedFolders);
    QFETCH(QStringList, localFiles);
    QFETCH(QStringList, expectedVerdicts);
    QFETCH(QStringList, expectedSteps);
    QFETCH(QStringList, expectedOnServer);
    const FtpTestServer& server = bed.freshServer();
    writeServerFile(server, "www/remote-only.txt", "kept", kServerTime);
    UploadRig rig;
    // Exclusion as it was before whole trees were excluded: the folders below are not excluded.
    rig.state.settings.lExcludeBelow = false;
    rig.state.settings.lExcludedFolders = excludedFolders;
    for (const QString& file : localFiles)
        rig.writeLocal(file, file.toUtf8(), kLocalChangeTime);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdicts(), expectedVerdicts);

    uploadAll(rig.state);

    QStringList expectedLog{"FTP Backup " + rig.backupFolder() + rig.archives().value(0)};
    for (const QString& step : expectedSteps)
        expectedLog.append(QString(step).replace("%L/", rig.localRoot()));
    expectedLog.append("FTP List");
    QCOMPARE(rig.logLines(), expectedLog);
    QCOMPARE(serverFiles(server, "www"), expectedOnServer);
}

void UploadTest::folderMissingFromListingIsNotWrittenInto_data() {
    FtpTestBed::addServerRows();
}

// A folder absent from a list that claims to be complete exists all the same: its files look new,
// but nobody saw what the folder holds, so the run goes into it and stops at the first store, with
// the path in the log.
void UploadTest::folderMissingFromListingIsNotWrittenInto() {
    const FtpTestServer& server = bed.freshServer();
    writeServerFile(server, "www/remote-only.txt", "kept", kServerTime);
    writeServerFile(server, "www/sub/old.txt", "old", kServerTime);
    UploadRig rig;
    rig.writeLocal("sub/a.txt", "a", kLocalChangeTime);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    std::vector<TFldList> remote = rig.state.RemoteFileList.takeEntries();
    std::erase_if(remote, [&](const TFldList& entry) {
        return entry.FName == u"sub" || rig.state.FolderTable.getFolderName(entry.FldID) == u"sub/";
    });
    rig.state.RemoteFileList.setEntries(std::move(remote));
    loadLocalFileList(rig.state);
    QCOMPARE(rig.verdicts(), (QStringList{"N sub", "N sub/a.txt"}));

    QVERIFY_THROWS_EXCEPTION(WriteRefused, uploadChangedFiles(rig.state));

    QCOMPARE(rig.logLines(), QStringList{formatMessage(WriteRefused::messageFormat(), {"/www/sub/a.txt"})});
    QCOMPARE(serverFiles(server, "www"), (QStringList{"remote-only.txt", "sub/old.txt"}));
}

void UploadTest::uploadFileDecidesFromTheFolderAsItIsNow_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("file");
    // What happens on the server after the listing: the file comes with this content, or goes (null).
    QTest::addColumn<QByteArray>("sinceListing");
    QTest::addColumn<QChar>("listedVerdict");
    for (const char* server : kServers) {
        serverRow(server, "a colleague's file where the list shows none")
            << "new.txt" << QByteArray("a colleague's new.txt") << QChar(u'N');
        serverRow(server, "a colleague's file in a folder made since")
            << "docs/readme.txt" << QByteArray("a colleague's readme") << QChar(u'N');
        serverRow(server, "the replaced file deleted since") << "sub/a.txt" << QByteArray() << QChar(u'>');
    }
}

// The list may be an hour old: Upload file lists the target's folder again and archives what is
// there now, and only that.
void UploadTest::uploadFileDecidesFromTheFolderAsItIsNow() {
    QFETCH(QString, file);
    QFETCH(QByteArray, sinceListing);
    QFETCH(QChar, listedVerdict);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdict(file), listedVerdict);
    if (sinceListing.isNull())
        QVERIFY(QFile::remove(server.rootPath() + "/www/" + file));
    else
        writeServerFile(server, "www/" + file, sinceListing, kServerTime);

    uploadFile(rig.state, rig.localIndex(file));

    QCOMPARE(readServerFile(server, "www/" + file), readFileBytes(rig.localRoot() + file));
    QCOMPARE(rig.archives().size(), sinceListing.isNull() ? 0 : 1);
    if (!sinceListing.isNull()) {
        const QString archive = rig.backupFolder() + rig.archives().first();
        QCOMPARE(filesListedBy7z(archive), QStringList{file});
        QCOMPARE(archivedContent(rig, archive, file), sinceListing);
    }
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

// Roll Back takes the newest archive: after Upload All and one Upload file that is the one file's.
void UploadTest::uploadFileAfterUploadAllWritesANewerArchive() {
    const FtpTestServer& server = bed.freshServer(QStringLiteral("pyftpdlib"));
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state);
    QCOMPARE(rig.archives().size(), 1);
    const QString runArchive = rig.archives().first();
    const QByteArray editedAgain("a, edited once more");
    rig.writeLocal(QStringLiteral("sub/a.txt"), editedAgain, kLocalChangeTime.addDays(1));
    loadLocalFileList(rig.state);
    QCOMPARE(rig.verdict(QStringLiteral("sub/a.txt")), QChar(u'>'));

    uploadFile(rig.state, rig.localIndex(QStringLiteral("sub/a.txt")));

    QCOMPARE(readServerFile(server, "www/sub/a.txt"), editedAgain);
    QStringList archives = rig.archives();
    QCOMPARE(archives.size(), 2);
    archives.removeOne(runArchive);
    const QString newest = rig.backupFolder() + archives.first();
    QVERIFY(QFileInfo(newest).lastModified() >= QFileInfo(rig.backupFolder() + runArchive).lastModified());
    QVERIFY(archives.first() > runArchive);
    QCOMPARE(filesListedBy7z(newest), QStringList{"sub/a.txt"});
    QCOMPARE(archivedContent(rig, newest, QStringLiteral("sub/a.txt")), kNewA);
    QCOMPARE(filesListedBy7z(rig.backupFolder() + runArchive), withRunRecord({"index.html", "sub/a.txt"}));
}

void UploadTest::emptyRemoteFolderReceivesTheWholeTree_data() {
    FtpTestBed::addServerRows();
}

// An empty remote folder that was listed is a first upload: every entry is new and everything goes.
void UploadTest::emptyRemoteFolderReceivesTheWholeTree() {
    const FtpTestServer& server = bed.freshServer();
    QVERIFY(QDir().mkpath(server.rootPath() + "/www"));
    server.handOverRoot();
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(rig.verdicts().filter(QRegularExpression("^[^N] ")), QStringList());

    uploadAll(rig.state);

    QCOMPARE(rig.archives().size(), 1);
    QCOMPARE(filesListedBy7z(rig.backupFolder() + rig.archives().first()), withRunRecord({}));
    QCOMPARE(serverFiles(server, "www"), sortedLocalPaths());
    QCOMPARE(rig.verdicts().filter(QRegularExpression("^N ")), QStringList());
}

// Without a listing of the server (no connection) nothing can be compared: every verdict is "?",
// and a run stops at the server before it uploads anything.
void UploadTest::unlistedServerUploadsNothing() {
    UploadRig rig;
    writeLocal(rig);
    loadLocalFileList(rig.state);
    QVERIFY(!rig.state.LocalFileList.isEmpty());
    QCOMPARE(rig.verdicts().filter(QRegularExpression("^[^?] ")), QStringList());
    QVERIFY_THROWS_EXCEPTION(FtpError, uploadAll(rig.state));
    QVERIFY(rig.archives().isEmpty());
}

void UploadTest::excludedTreeStaysOffTheServer_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("excludeBelow");
    QTest::addColumn<QStringList>("expectedOnServer");
    for (const char* server : kServers) {
        serverRow(server, "whole tree excluded") << true << QStringList{"public.txt", "remote-only.txt"};
        serverRow(server, "only the folder's own files excluded")
            << false << QStringList{"private/deep/x.txt", "public.txt", "remote-only.txt"};
    }
}

// A user who excludes a folder means the tree below it: nothing of it is published.
void UploadTest::excludedTreeStaysOffTheServer() {
    QFETCH(bool, excludeBelow);
    QFETCH(QStringList, expectedOnServer);
    const FtpTestServer& server = bed.freshServer();
    writeServerFile(server, "www/remote-only.txt", "kept", kServerTime);
    UploadRig rig;
    rig.state.settings.lExcludeBelow = excludeBelow;
    rig.state.settings.lExcludedFolders = QStringLiteral(";private;");
    for (const char* file : {"private/top.txt", "private/deep/x.txt", "public.txt"})
        rig.writeLocal(QLatin1String(file), file, kLocalChangeTime);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    const QChar below = excludeBelow ? u'X' : u'N';
    QCOMPARE(rig.verdict("private"), QChar(u'X'));
    QCOMPARE(rig.verdict("private/top.txt"), QChar(u'X'));
    QCOMPARE(rig.verdict("private/deep"), QChar(u'X'));
    QCOMPARE(rig.verdict("private/deep/x.txt"), below);
    QCOMPARE(rig.verdict("public.txt"), QChar(u'N'));

    uploadAll(rig.state);

    QCOMPARE(serverFiles(server, "www"), expectedOnServer);
}

int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    UploadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_upload.moc"
