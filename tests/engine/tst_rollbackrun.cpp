// Roll Back of a run that recorded what it did: the whole run is undone on real servers.
#include "FtpTestBed.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "UploadRig.h"
#include "engine/BackupArchive.h"
#include "engine/Rollback.h"
#include "engine/RunManifest.h"
#include "engine/RunTally.h"
#include "engine/Upload.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>

namespace {

using namespace StandardTree;

// Everything below the server's folder as a listing compares it: each folder, and each file with
// its size, its time to the second and its content.
QStringList serverTree(const FtpTestServer& server, const QString& folder) {
    const QString root = server.rootPath() + u'/' + folder;
    QStringList tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo item(it.next());
        const QString path = QDir(root).relativeFilePath(item.filePath());
        if (item.isDir()) {
            tree.append(path + u'/');
            continue;
        }
        tree.append(QStringLiteral("%1 %2 %3 %4")
                        .arg(path)
                        .arg(item.size())
                        .arg(item.lastModified().toUTC().toString(Qt::ISODate),
                             QString::fromUtf8(readFileBytes(item.filePath()))));
    }
    tree.sort();
    return tree;
}

// What an Upload All over the standard tree does, as its record reads it.
QStringList recordOf(const RunManifestContents& manifest) {
    const QStringList kinds{"replaced", "added", "removed", "folder-made", "folder-removed"};
    QStringList lines;
    for (const RunRecord& record : manifest.records)
        lines.append(kinds.at(static_cast<int>(record.action)) + u' ' + record.path);
    lines.sort();
    return lines;
}

} // namespace

class RollbackRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void rollBackPutsTheServerBackAsItWas_data();
    void rollBackPutsTheServerBackAsItWas();
    void rollBackPutsBackWhatTheRunRemoved_data();
    void rollBackPutsBackWhatTheRunRemoved();
    void fileChangedSinceTheRunIsLeftAndCounted_data();
    void fileChangedSinceTheRunIsLeftAndCounted();
    void runOfAnotherServerOrFolderIsRefused_data();
    void runOfAnotherServerOrFolderIsRefused();

private:
    FtpTestBed bed;
};

void RollbackRunTest::initTestCase() {
    QString error;
    QVERIFY2(!sevenZipCommand().isEmpty(),
             "the 7z command (Debian package 7zip) is needed to check archives");
    QVERIFY2(bed.start(&error), qPrintable(error));
}

void RollbackRunTest::cleanupTestCase() {
    bed.stop();
}

void RollbackRunTest::rollBackPutsTheServerBackAsItWas_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("connections");
    for (const QString& name : FtpTestBed::serverNames()) {
        QTest::addRow("%s, one connection", qPrintable(name)) << name << 1;
        QTest::addRow("%s, four connections", qPrintable(name)) << name << 4;
    }
}

// Replaced files come back with their times, added files and the folders made for them go: the
// server's folder is as it was before the run, file by file, time and content.
void RollbackRunTest::rollBackPutsTheServerBackAsItWas() {
    QFETCH(int, connections);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    const QStringList before = serverTree(server, "www");
    rig.state.settings.FTPConnections = connections;
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state);
    QVERIFY(serverTree(server, "www") != before);

    const QString archive = newestBackupArchive(rig.state.settings);
    const std::optional<RunManifestContents> manifest = readRunManifest(archive);
    QVERIFY(manifest.has_value());
    QCOMPARE(manifest->remoteFolder, QStringLiteral("/www"));
    QCOMPARE(manifest->server.port, static_cast<int>(server.port()));
    QCOMPARE(
        recordOf(*manifest),
        (QStringList{"added docs/readme.txt", "added new.txt", "added sub/Bin/app.exe", "folder-made docs",
                     "folder-made sub/Bin", "replaced index.html", "replaced sub/a.txt"}));
    // Unpacked by hand, the archive gives the user's files and the record beside them.
    QCOMPARE(filesListedBy7z(archive),
             (QStringList{QLatin1String(kRunManifestName), "index.html", "sub/a.txt"}));
    rig.clearLog();

    RunTallyScope tally(rig.state.ActivityLog, &rig.log);
    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);

    QCOMPARE(serverTree(server, "www"), before);
    QCOMPARE(tally.counts().filesUploaded(), 2);
    QCOMPARE(tally.counts().filesRemoved(), 3);
    QCOMPARE(tally.counts().filesLeft(), 0);
    QVERIFY(!hasBackupArchive(rig.state.settings));
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
    QVERIFY(rig.ui.messageBoxes.isEmpty());
    // The lists were reloaded: what the run sent is to be sent again.
    QCOMPARE(rig.verdict("new.txt"), QChar(u'N'));
    QCOMPARE(rig.verdict("index.html"), QChar(u'>'));
}

void RollbackRunTest::rollBackPutsBackWhatTheRunRemoved_data() {
    rollBackPutsTheServerBackAsItWas_data();
}

// An Upload All that also removes what is only on the server replaces, adds and removes in one run;
// its Roll Back brings the removed files and their folder back and takes the rest away again.
void RollbackRunTest::rollBackPutsBackWhatTheRunRemoved() {
    QFETCH(int, connections);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeServerFile(server, QStringLiteral("www/old/page.html"), "<p>an old page</p>", kServerTime);
    setServerTime(server, QStringLiteral("www"), kServerTime);
    writeLocal(rig);
    const QStringList before = serverTree(server, "www");
    rig.state.settings.FTPConnections = connections;
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state, true);
    QVERIFY(!serverHas(server, QStringLiteral("www/remote-only.txt")));
    QVERIFY(!serverHas(server, QStringLiteral("www/old/page.html")));

    const QString archive = newestBackupArchive(rig.state.settings);
    const std::optional<RunManifestContents> manifest = readRunManifest(archive);
    QVERIFY(manifest.has_value());
    QCOMPARE(recordOf(*manifest),
             (QStringList{"added docs/readme.txt", "added new.txt", "added sub/Bin/app.exe", "folder-made docs",
                          "folder-made sub/Bin", "folder-removed old", "removed old/page.html",
                          "removed remote-only.txt", "replaced index.html", "replaced sub/a.txt"}));
    QCOMPARE(filesListedBy7z(archive), (QStringList{QLatin1String(kRunManifestName), "index.html",
                                                    "old/page.html", "remote-only.txt", "sub/a.txt"}));
    rig.clearLog();

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);

    QCOMPARE(serverTree(server, "www"), before);
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

void RollbackRunTest::fileChangedSinceTheRunIsLeftAndCounted_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QDateTime>("time");
    const QDateTime later(QDate(2023, 6, 1), QTime(9, 0));
    for (const QString& name : FtpTestBed::serverNames()) {
        QTest::addRow("%s, other content", qPrintable(name))
            << name << QByteArray("rewritten on the server") << later;
        // Same size as the local readme the run sent, only the time differs.
        QTest::addRow("%s, other time", qPrintable(name)) << name << QByteArray() << later;
    }
}

// Someone changed a file the run added: Roll Back does not take their work away, and says so. The
// folder holding it stays as well, while the run's other additions go.
void RollbackRunTest::fileChangedSinceTheRunIsLeftAndCounted() {
    QFETCH(QByteArray, content);
    QFETCH(QDateTime, time);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state);
    const QByteArray changed = content.isEmpty() ? readServerFile(server, "www/docs/readme.txt") : content;
    writeServerFile(server, "www/docs/readme.txt", changed, time);
    rig.clearLog();

    RunTallyScope tally(rig.state.ActivityLog, &rig.log);
    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);

    QCOMPARE(readServerFile(server, "www/docs/readme.txt"), changed);
    QVERIFY(!serverHas(server, "www/new.txt"));
    QVERIFY(!serverHas(server, "www/sub/Bin/app.exe"));
    QVERIFY(!QFileInfo::exists(server.rootPath() + "/www/sub/Bin"));
    QCOMPARE(readServerFile(server, "www/index.html"), kOldIndex);
    QVERIFY(rig.logLines().contains("Left on the server, changed since the run: docs/readme.txt"));
    QVERIFY(rig.logLines().contains("Folder left on the server, not empty: docs"));
    QCOMPARE(tally.counts().filesLeft(), 1);
    QCOMPARE(tally.counts().filesRemoved(), 2);
}

void RollbackRunTest::runOfAnotherServerOrFolderIsRefused_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("portOffset");
    QTest::addColumn<QString>("folder");
    QTest::newRow("another host") << QStringLiteral("pyftpdlib") << "ftp.example.org" << 0 << "/www";
    QTest::newRow("another port") << QStringLiteral("pyftpdlib") << "127.0.0.1" << 1 << "/www";
    QTest::newRow("another folder") << QStringLiteral("vsftpd") << "127.0.0.1" << 0 << "/www/old";
}

// Its paths would name other files here: nothing is touched, and the archive keeps its name.
void RollbackRunTest::runOfAnotherServerOrFolderIsRefused() {
    QFETCH(QString, host);
    QFETCH(int, portOffset);
    QFETCH(QString, folder);
    const FtpTestServer& server = bed.freshServer();
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    uploadAll(rig.state);
    const QString archive = newestBackupArchive(rig.state.settings);
    std::optional<RunManifestContents> manifest = readRunManifest(archive);
    QVERIFY(manifest.has_value());
    manifest->server.host = host;
    manifest->server.port += portOffset;
    manifest->remoteFolder = folder;
    addRunManifest(archive, *manifest);
    const QStringList afterRun = serverTree(server, "www");
    rig.clearLog();

    try {
        rollBackLastUpload(rig.state);
        QFAIL("a run of another server or folder was rolled back");
    } catch (const ArchiveError& error) {
        QVERIFY2(error.message().contains(manifest->server.shown()) && error.message().contains(folder),
                 qPrintable(error.message()));
    }

    QCOMPARE(serverTree(server, "www"), afterRun);
    QCOMPARE(rig.logLines(), QStringList());
    QCOMPARE(rig.archives(), QStringList{QFileInfo(archive).fileName()});
}

int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    RollbackRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rollbackrun.moc"
