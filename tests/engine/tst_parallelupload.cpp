#include "FtpTestBed.h"
#include "FtpTestServer.h"
#include "LoggedRun.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TransitDelayProxy.h"
#include "UploadRig.h"
#include "engine/BackupArchive.h"
#include "engine/ConnectionPool.h"
#include "engine/Upload.h"
#include "util/Errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

const QDateTime kServerTime(QDate(2023, 1, 10), QTime(12, 0));
const QDateTime kLocalChangeTime(QDate(2023, 2, 10), QTime(12, 0));

// A site of nested folders: d0 .. d3, each with e0 .. e3, each with f0 .. f2; five files in every
// folder of the third level and two in the others, three at the top (285 files in 68 folders). The
// server already has d0 and d1 with everything in them; of their files, every third is as here ("="),
// the next older and different ("<" becomes ">": replaced) and the next missing ("N"). d2 and d3 are
// new, folders and all. The server also holds a file the local side does not have.
struct SiteTree {
    QList<QPair<QString, QByteArray>> localFiles;
    QList<QPair<QString, QByteArray>> serverFiles;
    QStringList replaced;

    SiteTree() {
        QStringList folders{QString()};
        for (int d = 0; d < 4; ++d) {
            folders.append(QStringLiteral("d%1/").arg(d));
            for (int e = 0; e < 4; ++e) {
                folders.append(QStringLiteral("d%1/e%2/").arg(d).arg(e));
                for (int f = 0; f < 3; ++f)
                    folders.append(QStringLiteral("d%1/e%2/f%3/").arg(d).arg(e).arg(f));
            }
        }
        int fileNumber = 0;
        for (const QString& folder : folders) {
            const int files = folder.isEmpty() ? 3 : folder.count(u'/') == 3 ? 5 : 2;
            const bool onServer = folder.startsWith(u"d0") || folder.startsWith(u"d1") || folder.isEmpty();
            for (int i = 0; i < files; ++i, ++fileNumber) {
                const QString path = folder + QStringLiteral("file%1.txt").arg(i);
                const QByteArray content = "local " + path.toUtf8() + QByteArray(fileNumber % 7 * 100, 'x');
                localFiles.append({path, content});
                if (!onServer || fileNumber % 3 == 2)
                    continue;
                const bool same = fileNumber % 3 == 0;
                serverFiles.append({path, same ? content : "old " + path.toUtf8()});
                if (!same)
                    replaced.append(path);
            }
        }
        serverFiles.append({QStringLiteral("d0/remote-only.txt"), "kept"});
        replaced.sort();
    }

    void write(UploadRig& rig, const FtpTestServer& server) const {
        QVERIFY(QDir().mkpath(server.rootPath() + QStringLiteral("/www")));
        for (const auto& [path, content] : serverFiles)
            writeServerFile(server, QStringLiteral("www/") + path, content, kServerTime);
        for (const auto& [path, content] : localFiles) {
            const bool replacing = replaced.contains(path);
            rig.writeLocal(path, content, replacing ? kLocalChangeTime : kServerTime);
        }
        server.handOverRoot();
        // The folders of both sides get one time, once their files are in: otherwise a folder is
        // newer here than there whenever writing the two trees crossed a second, and the run's log
        // then has a line for it or not.
        setServerTime(server, QStringLiteral("www"), kServerTime);
        for (const QString& folder : foldersOf(serverFiles))
            setServerTime(server, QStringLiteral("www/") + folder, kServerTime);
        for (const QString& folder : foldersOf(localFiles))
            rig.setLocalFolderTime(folder, kServerTime);
    }

    // Every folder that holds one of the files, at any depth.
    static QSet<QString> foldersOf(const QList<QPair<QString, QByteArray>>& files) {
        QSet<QString> folders;
        for (const auto& file : files) {
            for (qsizetype slash = file.first.indexOf(u'/'); slash >= 0;
                 slash = file.first.indexOf(u'/', slash + 1))
                folders.insert(file.first.left(slash));
        }
        return folders;
    }
};

// The log line with the run's own folders and archive name put as placeholders, so that the lines of
// two runs compare.
QString neutralLine(const UploadRig& rig, QString line) {
    static const QRegularExpression archiveName(QStringLiteral("\\d{8}_\\d{6}\\.7z$"));
    line.replace(rig.localRoot(), QStringLiteral("<local>/"));
    line.replace(rig.tempFolder(), QStringLiteral("<temp>/"));
    line.replace(rig.backupFolder(), QStringLiteral("<backup>/"));
    return line.replace(archiveName, QStringLiteral("<archive>"));
}

// The connection check of UploadRig, the server's log read meanwhile (the check lists the tree).
bool connectReadingLog(UploadRig& rig, FtpTestServer& server, quint16 viaPort = 0) {
    bool connected = false;
    runWhileReadingServerLog(server, rig.state,
                             [&] { connected = rig.connect(server, QStringLiteral("/www"), viaPort); });
    return connected;
}

qsizetype countCommands(const QStringList& commands, const QString& verb) {
    return std::count_if(commands.begin(), commands.end(),
                         [&verb](const QString& line) { return line.startsWith(verb + u' '); });
}

// The logins among what the server logged: USER over FTP; over SFTP each session begun for the
// logged-in user.
qsizetype countLogins(const FtpTestServer& server, const QStringList& commands) {
    return countCommands(commands, server.isSftp() ? QStringLiteral("SESSION") : QStringLiteral("USER"));
}

// What asks the server for one file's time: "MDTM <path>" ("MDTM <time> <path>" sets it, vsftpd's
// way); over SFTP a stat of a file (every file of the tree ends in ".txt", no folder does).
QRegularExpression fileTimeQuery(const FtpTestServer& server) {
    return QRegularExpression(server.isSftp() ? QStringLiteral("^L?STAT .*\\.txt$")
                                              : QStringLiteral("^MDTM (?!\\d{14} )"));
}

FtpTestServer::Kind serverKind(const QString& name) {
    if (name == u"sshd")
        return FtpTestServer::Kind::Sshd;
    if (name == u"proftpd-sftp")
        return FtpTestServer::Kind::ProftpdSftp;
    return name == u"vsftpd" ? FtpTestServer::Kind::Vsftpd : FtpTestServer::Kind::Pyftpdlib;
}

// The position of the first line that starts with the text, -1 when none does.
qsizetype firstLineStarting(const QStringList& lines, const QString& start) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(start))
            return i;
    }
    return -1;
}

} // namespace

class ParallelUploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void uploadAllOverSeveralConnectionsMirrorsTheTree_data();
    void uploadAllOverSeveralConnectionsMirrorsTheTree();
    void cancelStopsEveryConnection_data();
    void cancelStopsEveryConnection();
    void serverLimitedToTwoConnectionsCompletesTheRun();
    void missingRemoteFolderIsTheRunsOwnError();

private:
    FtpTestServer& freshServer(const QString& name);
    // The run's log lines, oldest first, and the commands the server received meanwhile.
    struct Run {
        QStringList log;
        QStringList commands;
    };
    Run runUploadAll(const QString& serverName, int connections, bool safe, UploadRig& rig,
                     std::set<std::thread::id>* storingThreads);

    std::map<QString, std::unique_ptr<FtpTestServer>> servers;
};

void ParallelUploadTest::initTestCase() {
    QVERIFY2(!sevenZipCommand().isEmpty(), "the 7z command (Debian package 7zip) is needed to check archives");
    FtpTestServer::Setup logging;
    logging.logCommands = true;
    servers["pyftpdlib"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, logging);
    servers["vsftpd"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Vsftpd, logging);
    servers["sshd"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Sshd, logging);
    servers["proftpd-sftp"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::ProftpdSftp, logging);
    for (auto& [name, server] : servers) {
        QString error;
        QVERIFY2(server->start(&error), qPrintable(name + u": " + error));
    }
}

FtpTestServer& ParallelUploadTest::freshServer(const QString& name) {
    FtpTestServer& server = *servers.at(name);
    QDir root(server.rootPath());
    for (const QFileInfo& entry : root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    return server;
}

ParallelUploadTest::Run ParallelUploadTest::runUploadAll(const QString& serverName, int connections, bool safe,
                                                        UploadRig& rig, std::set<std::thread::id>* storingThreads) {
    FtpTestServer& server = freshServer(serverName);
    const SiteTree tree;
    tree.write(rig, server);
    rig.state.settings.FTPConnections = connections;
    rig.state.settings.lSafeUpload = safe;
    // An SSH login is a key exchange, and one SFTP connection keeps many requests in flight: on
    // loopback the first connection could store the whole tree before another one has logged in.
    // A round trip of 5 ms in transit gives the others the time a real distance gives them.
    std::unique_ptr<TransitDelayProxy> distance;
    if (server.isSftp() && connections > 1) {
        distance = std::make_unique<TransitDelayProxy>(server.port(), 5, TransitDelayProxy::Mode::Raw);
        QString error;
        if (!distance->start(&error)) {
            qWarning("%s", qPrintable(error));
            return {};
        }
    }
    if (!connectReadingLog(rig, server, distance ? distance->port() : 0))
        return {};
    // Each entry is reported by the connection that stored it; the reports come one at a time.
    rig.ui.onEntryUploaded = [storingThreads](int) { storingThreads->insert(std::this_thread::get_id()); };
    const qsizetype commandsBefore = server.receivedCommands().size();
    runWhileReadingServerLog(server, rig.state, [&rig] { uploadAll(rig.state); });
    return {rig.logLines(), server.receivedCommands().mid(commandsBefore)};
}

void ParallelUploadTest::uploadAllOverSeveralConnectionsMirrorsTheTree_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("safe");
    // MLSD gives a file's time to the second: a backup needs no MDTM for it. LIST does not. An SFTP
    // listing gives the second as well.
    QTest::addColumn<bool>("asksFileTimes");
    QTest::newRow("pyftpdlib, safe uploads") << "pyftpdlib" << true << false;
    QTest::newRow("pyftpdlib, direct uploads") << "pyftpdlib" << false << false;
    QTest::newRow("vsftpd, safe uploads") << "vsftpd" << true << true;
    QTest::newRow("sshd, safe uploads") << "sshd" << true << false;
    QTest::newRow("sshd, direct uploads") << "sshd" << false << false;
    QTest::newRow("proftpd-sftp, safe uploads") << "proftpd-sftp" << true << false;
}

// Four connections leave the server as one does: every local file with its content, the archive of
// exactly the replaced files, and the same log lines, each once; only the order of the files of
// different connections may differ. One connection keeps its order and opens no other.
void ParallelUploadTest::uploadAllOverSeveralConnectionsMirrorsTheTree() {
    QFETCH(QString, server);
    QFETCH(bool, safe);
    QFETCH(bool, asksFileTimes);
    const SiteTree tree;
    const FtpTestServer& used = *servers.at(server);

    UploadRig single;
    std::set<std::thread::id> singleThreads;
    const Run one = runUploadAll(server, 1, safe, single, &singleThreads);
    QCOMPARE(singleThreads.size(), 1u);
    QVERIFY(!one.log.isEmpty());
    QCOMPARE(countLogins(used, one.commands), 0);

    UploadRig rig;
    std::set<std::thread::id> storingThreads;
    const Run four = runUploadAll(server, 4, safe, rig, &storingThreads);
    QVERIFY(!four.log.isEmpty());
    // The files went over more than one connection, each on its own thread.
    QVERIFY2(storingThreads.size() > 1, qPrintable(QString::number(storingThreads.size())));
    // The pool logged in three more connections, once for the whole run, its reload included. An SSH
    // login costs a key exchange: on a busy machine one may still be under way when the run's work
    // is done, and the pool gives it up, so over SFTP it is three at most.
    const qsizetype extraLogins = countLogins(used, four.commands);
    if (used.isSftp())
        QVERIFY2(extraLogins >= 1 && extraLogins <= 3, qPrintable(QString::number(extraLogins)));
    else
        QCOMPARE(extraLogins, 3);
    QVERIFY(rig.ui.messageBoxes.isEmpty());
    // A server without MLST is asked once more, by one connection, after a rename: whether it kept
    // the time set on the temporary file.
    const QRegularExpression timeQuery = fileTimeQuery(used);
    const qsizetype renameQuestion = asksFileTimes && safe ? 1 : 0;
    for (const QStringList* commands : {&one.commands, &four.commands})
        QCOMPARE(commands->filter(timeQuery).size(),
                 asksFileTimes ? tree.replaced.size() + renameQuestion : 0);

    QStringList expectedOnServer{QStringLiteral("d0/remote-only.txt")};
    for (const auto& file : tree.localFiles)
        expectedOnServer.append(file.first);
    expectedOnServer.sort();
    QCOMPARE(serverFiles(used, QStringLiteral("www")), expectedOnServer);
    for (const auto& [path, content] : tree.localFiles)
        QCOMPARE(readServerFile(used, QStringLiteral("www/") + path), content);

    QCOMPARE(rig.archives().size(), 1);
    const QString archive = rig.backupFolder() + rig.archives().first();
    QCOMPARE(run7z({QStringLiteral("t"), archive}), 0);
    QCOMPARE(filesListedBy7z(archive), withRunRecord(tree.replaced));
    const QString restored = rig.dir.filePath(QStringLiteral("restored"));
    QCOMPARE(run7z({QStringLiteral("x"), QStringLiteral("-o") + restored, archive}), 0);
    for (const QString& path : tree.replaced)
        QCOMPARE(readFileBytes(restored + u'/' + path), "old " + path.toUtf8());

    QStringList oneLines;
    for (const QString& line : one.log)
        oneLines.append(neutralLine(single, line));
    QStringList fourLines;
    for (const QString& line : four.log)
        fourLines.append(neutralLine(rig, line));
    // Each file once: none fetched or stored twice.
    const QStringList steps = fourLines.filter(QRegularExpression(QStringLiteral("^FTP (GET|PUT) ")));
    QCOMPARE(QSet<QString>(steps.begin(), steps.end()).size(), steps.size());
    QStringList oneSorted = oneLines;
    oneSorted.sort();
    QStringList fourSorted = fourLines;
    fourSorted.sort();
    QCOMPARE(fourSorted, oneSorted);

    // Every download before the archive, the archive before every upload; the new folders made
    // before any file goes into one of them.
    const qsizetype backupLine = firstLineStarting(fourLines, QStringLiteral("FTP Backup "));
    QVERIFY(backupLine > 0);
    qsizetype lastMakeDir = -1;
    for (qsizetype i = 0; i < fourLines.size(); ++i) {
        if (fourLines.at(i).startsWith(u"FTP MakeDir "))
            lastMakeDir = i;
    }
    QVERIFY(lastMakeDir > backupLine);
    for (qsizetype i = 0; i < fourLines.size(); ++i) {
        const QString& line = fourLines.at(i);
        if (line.startsWith(u"FTP GET "))
            QVERIFY2(i < backupLine, qPrintable(line));
        if (line.startsWith(u"FTP PUT "))
            QVERIFY2(i > backupLine, qPrintable(line));
        if (line.startsWith(u"FTP PUT <local>/d2/") || line.startsWith(u"FTP PUT <local>/d3/"))
            QVERIFY2(i > lastMakeDir, qPrintable(line));
    }

    // One connection keeps the order of the list: fetches and uploads in list order, folders too.
    QStringList oneGets = oneLines.filter(QRegularExpression(QStringLiteral("^FTP GET ")));
    QStringList listOrder;
    for (const TFldList& entry : std::as_const(single.state.LocalFileList))
        listOrder.append(single.state.FolderTable.getFolderName(entry.FldID) + entry.FName);
    QStringList getOrder;
    for (const QString& line : oneGets)
        getOrder.append(line.section(u' ', 2, 2));
    QStringList replacedInListOrder = listOrder;
    replacedInListOrder.removeIf([&tree](const QString& path) { return !tree.replaced.contains(path); });
    QCOMPARE(getOrder, replacedInListOrder);
    QStringList putOrder;
    for (const QString& line : oneLines.filter(QRegularExpression(QStringLiteral("^FTP PUT "))))
        putOrder.append(line.section(u' ', 2, 2).mid(QStringLiteral("<local>/").size()));
    QStringList filesInListOrder = listOrder;
    filesInListOrder.removeIf([&putOrder](const QString& path) { return !putOrder.contains(path); });
    QCOMPARE(putOrder, filesInListOrder);

    // Each uploaded entry was reported once, and nothing is left to upload.
    QCOMPARE(QSet<int>(rig.ui.uploadedEntries.begin(), rig.ui.uploadedEntries.end()).size(),
             rig.ui.uploadedEntries.size());
    QCOMPARE(rig.ui.uploadedEntries.size(), single.ui.uploadedEntries.size());
    QCOMPARE(rig.verdicts().filter(QRegularExpression(QStringLiteral("^[N>] "))), QStringList());
}

void ParallelUploadTest::cancelStopsEveryConnection_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("archiveKept");
    // Cancelled before a file was sent, the run leaves no archive, so that Roll Back finds the run
    // before; once files went, it keeps the archive that can bring the old ones back.
    for (const char* server : {"pyftpdlib", "sshd", "proftpd-sftp"}) {
        QTest::addRow("%s, during the backup downloads", server)
            << QString::fromLatin1(server) << static_cast<int>(RunPhase::fetching) << false;
        QTest::addRow("%s, during the uploads", server)
            << QString::fromLatin1(server) << static_cast<int>(RunPhase::uploading) << true;
    }
}

// Cancel stops all four connections at their next block or item: the run ends at once, the server
// holds only whole files, and what was sent decides about the archive.
void ParallelUploadTest::cancelStopsEveryConnection() {
    QFETCH(QString, server);
    QFETCH(int, phase);
    QFETCH(bool, archiveKept);
    FtpTestServer::Setup slow;
    slow.logCommands = true;
    // Every reply late, as over a real link: a run takes long enough to be cancelled in the middle.
    // An SFTP connection keeps several requests in flight, which a server that sleeps before each
    // reply would serialise: its link is long in transit instead, 10 ms each way.
    const FtpTestServer::Kind kind = serverKind(server);
    const bool sftp = kind == FtpTestServer::Kind::Sshd || kind == FtpTestServer::Kind::ProftpdSftp;
    if (!sftp)
        slow.replyDelayMs = 10;
    FtpTestServer used(kind, slow);
    QString error;
    QVERIFY2(used.start(&error), qPrintable(error));
    std::unique_ptr<TransitDelayProxy> distance;
    if (sftp) {
        distance = std::make_unique<TransitDelayProxy>(used.port(), 20, TransitDelayProxy::Mode::Raw);
        QVERIFY2(distance->start(&error), qPrintable(error));
    }
    UploadRig rig;
    const SiteTree tree;
    tree.write(rig, used);
    rig.state.settings.FTPConnections = 4;
    QVERIFY2(connectReadingLog(rig, used, distance ? distance->port() : 0),
             qPrintable(rig.state.FTPSession->FTErrorMessage()));

    QElapsedTimer sinceCancel;
    std::atomic<bool> cancelled{false};
    std::atomic<qint64> stoppedAfterMs{-1};
    rig.ui.onProgress = [&](const RunProgress& progress) {
        if (static_cast<int>(progress.phase) == phase && progress.itemsDone >= 8 && !cancelled.exchange(true)) {
            sinceCancel.start();
            rig.state.cancel.request();
        }
        // The reload that ends a cancelled run starts once every connection has stopped.
        if (progress.phase == RunPhase::reloading && cancelled.load() && stoppedAfterMs.load() < 0)
            stoppedAfterMs.store(sinceCancel.elapsed());
    };
    QVERIFY_THROWS_EXCEPTION(RunCancelled,
                             runWhileReadingServerLog(used, rig.state, [&rig] { uploadAll(rig.state); }));
    QVERIFY(cancelled.load());
    // Hundreds of items were left, at several replies of 10 ms each: a connection that went on
    // would keep the run going for seconds.
    QVERIFY2(stoppedAfterMs.load() >= 0 && stoppedAfterMs.load() < 1500,
             qPrintable(QString::number(stoppedAfterMs.load())));

    QCOMPARE(rig.archives().size(), archiveKept ? 1 : 0);
    QCOMPARE(rig.ui.uploadedEntries.isEmpty(), !archiveKept);
    const QStringList onServer = serverFiles(used, QStringLiteral("www"));
    QStringList localPaths;
    for (const auto& [path, content] : tree.localFiles) {
        localPaths.append(path);
        const int index = rig.localIndex(path);
        const bool uploaded = rig.ui.uploadedEntries.contains(index);
        if (uploaded)
            QCOMPARE(readServerFile(used, QStringLiteral("www/") + path), content);
    }
    // Nothing half sent stays: every file there is a local one or was there before.
    for (const QString& path : onServer)
        QVERIFY2(localPaths.contains(path) || path == u"d0/remote-only.txt", qPrintable(path));
    // The lists were reloaded and the run stopped well before its end.
    QVERIFY(rig.verdicts().filter(QRegularExpression(QStringLiteral("^[N>] "))).size() > 100);
}

// vsftpd turns away a third connection from the address: the run goes on with two, says so once, and
// leaves the server as one connection would.
void ParallelUploadTest::serverLimitedToTwoConnectionsCompletesTheRun() {
    FtpTestServer::Setup limited;
    limited.maxConnectionsPerAddress = 2;
    FtpTestServer server(FtpTestServer::Kind::Vsftpd, limited);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    UploadRig rig;
    const SiteTree tree;
    tree.write(rig, server);
    // The connection check lists on one connection: logins another pool gave up still count against
    // the server's limit until the server has ended them, which would leave the run only one.
    rig.state.settings.FTPConnections = 1;
    QVERIFY2(rig.connect(server, QStringLiteral("/www")), qPrintable(rig.state.FTPSession->FTErrorMessage()));
    rig.state.settings.FTPConnections = 4;

    uploadAll(rig.state);

    const QString limitLine =
        QStringLiteral("The FTP server accepted only 2 simultaneous connections; going on with them");
    QCOMPARE(rig.logLines().count(limitLine), 1);
    QVERIFY(rig.ui.messageBoxes.isEmpty());
    QStringList expectedOnServer{QStringLiteral("d0/remote-only.txt")};
    for (const auto& [path, content] : tree.localFiles) {
        expectedOnServer.append(path);
        QCOMPARE(readServerFile(server, QStringLiteral("www/") + path), content);
    }
    expectedOnServer.sort();
    QCOMPARE(serverFiles(server, QStringLiteral("www")), expectedOnServer);
    QCOMPARE(filesListedBy7z(rig.backupFolder() + rig.archives().value(0)), withRunRecord(tree.replaced));
    QCOMPARE(rig.verdicts().filter(QRegularExpression(QStringLiteral("^[N>] "))), QStringList());
}

// The extra connections cannot enter a remote folder that is missing any more than the session's own:
// the run fails with its own error, and nothing says that the server limited the connections.
void ParallelUploadTest::missingRemoteFolderIsTheRunsOwnError() {
    FtpTestServer& server = freshServer(QStringLiteral("pyftpdlib"));
    UploadRig rig;
    StandardTree::writeLocal(rig);
    rig.state.settings.FTPConnections = 4;
    QVERIFY(!rig.connect(server, QStringLiteral("/missing")));
    QCOMPARE(rig.state.FTPSession->FTPConnectionState(), FCInitDirNOTExists);
    {
        // The logins are over before the run starts, so that what they have to say is in the log
        // however fast the run fails.
        ConnectionPool pool(rig.state);
        pool.open();
        pool.waitForLogins();
        QCOMPARE(pool.size(), 1);
        const std::optional<FtpError> failure = ftpErrorOf([&rig] { uploadAll(rig.state); });
        QVERIFY(failure);
        QCOMPARE(failure->replyCode(), 550);
    }
    QCOMPARE(rig.logLines().filter(QStringLiteral("The FTP server")), QStringList());
    QCOMPARE(serverFiles(server, QString()), QStringList());
}

QTEST_GUILESS_MAIN(ParallelUploadTest)
#include "tst_parallelupload.moc"
