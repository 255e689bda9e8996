#include "CancelPress.h"
#include "CuttingRelay.h"
#include "FakeFtpServer.h"
#include "FtpSessionAccess.h"
#include "FtpTestBed.h"
#include "FtpTestServer.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TransitDelayProxy.h"
#include "UploadRig.h"
#include "engine/BackupArchive.h"
#include "engine/LocalScan.h"
#include "engine/ProgressReporter.h"
#include "engine/Reconnect.h"
#include "engine/Rollback.h"
#include "engine/RunScope.h"
#include "engine/SevenZipArchive.h"
#include "engine/Upload.h"
#include "ftp/FtpSession.h"
#include "util/Errors.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

// How a long run reports its progress, stops on Cancel and carries on across a dropped connection,
// against real servers that answer slowly or break off.

Q_DECLARE_METATYPE(FtpTestServer::Kind)

namespace {

using namespace StandardTree;
using Kind = FtpTestServer::Kind;

// Cancel must end the step it interrupts within this time, whatever the server does.
constexpr qint64 kCancelLimitMs = 1000;

const QString kReconnectLine = QStringLiteral("The connection to the FTP server was lost; reconnected (attempt 1 of 3)");

// The setup is pyftpdlib's; an SFTP server runs as it is, and a test that needs it slower or cut puts
// a proxy or a relay in front of it.
std::unique_ptr<FtpTestServer> startServer(const FtpTestServer::Setup& setup, Kind kind = Kind::Pyftpdlib) {
    auto server = std::make_unique<FtpTestServer>(kind, setup);
    QString error;
    if (!server->start(&error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return server;
}

// The servers that the tables of Cancel and of cut connections run on: FTP, and SFTP on both of its
// servers.
const std::pair<Kind, const char*> kServers[] = {
    {Kind::Pyftpdlib, "pyftpdlib"}, {Kind::Sshd, "sshd"}, {Kind::ProftpdSftp, "proftpd-sftp"}};

// A row of one case for each server, tagged "server: case", its kind column filled; the case's own
// columns follow.
template <typename... Values> void addServerRows(const char* caseName, const Values&... values) {
    for (const auto& [kind, name] : kServers)
        ((QTest::addRow("%s: %s", name, caseName) << kind) << ... << values);
}

// The entries a run is to upload, as the local list shows them before the run: index and path.
QList<QPair<int, QString>> entriesToUpload(const UploadRig& rig) {
    QList<QPair<int, QString>> entries;
    const TFileList& list = rig.state.LocalFileList;
    for (int i = 0; i < list.count(); ++i) {
        if (isToBeUploaded(list.at(i).Action))
            entries.append({i, rig.state.FolderTable.getFolderName(list.at(i).FldID) + list.at(i).FName});
    }
    return entries;
}

QByteArray localContentOf(const QString& path) {
    for (const auto& [file, content] : localFiles()) {
        if (file == path)
            return content;
    }
    return {};
}

std::optional<QString> cancelledMessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RunCancelled& cancelled) {
        return cancelled.message();
    }
    return std::nullopt;
}

// The reports of one phase, in order.
QList<RunProgress> reportsOf(const QList<RunProgress>& reports, RunPhase phase) {
    QList<RunProgress> found;
    for (const RunProgress& report : reports) {
        if (report.phase == phase)
            found.append(report);
    }
    return found;
}

// Within a phase no count goes back and none passes its total.
void verifyAdvancing(const QList<RunProgress>& reports) {
    for (qsizetype i = 1; i < reports.size(); ++i) {
        QVERIFY(reports.at(i).itemsDone >= reports.at(i - 1).itemsDone);
        QVERIFY(reports.at(i).bytesDone >= reports.at(i - 1).bytesDone);
        QVERIFY(reports.at(i).itemsDone <= reports.at(i).itemsTotal);
        QVERIFY(reports.at(i).bytesDone <= reports.at(i).bytesTotal);
    }
}

} // namespace

class RunControlTest : public QObject {
    Q_OBJECT

private slots:
    void connectionCheckReportsConnectingAndListing();
    void uploadAllReportsItsPhasesUpToTheirTotals();
    void cancelKeepsWhatWasDone_data();
    void cancelKeepsWhatWasDone();
    void cancelStopsALargeTransferAtOnce();
    void cancelEndsAReconnectionNobodyAnswers_data();
    void cancelEndsAReconnectionNobodyAnswers();
    void secondCancelSkipsTheReload();
    void cancelInTheFirstDirectStoreKeepsTheOldFile_data();
    void cancelInTheFirstDirectStoreKeepsTheOldFile();
    void oldListIsReadAgainBeforeUploadAll_data();
    void oldListIsReadAgainBeforeUploadAll();
    void droppedConnectionIsMadeAgain_data();
    void droppedConnectionIsMadeAgain();
    void rollBackGoesOnAfterADropInASubfolder();
    void cutBetweenBackupFetchAndItsTimeIsRetried_data();
    void cutBetweenBackupFetchAndItsTimeIsRetried();
};

void RunControlTest::connectionCheckReportsConnectingAndListing() {
    const auto server = startServer({});
    QVERIFY(server);
    writeServer(*server);
    UploadRig rig;
    QVERIFY(rig.connect(*server, QStringLiteral("/www")));

    const QList<RunProgress>& reports = rig.ui.progressReports;
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.first().phase, RunPhase::connecting);
    // The first report opens the phase; each one after it names a folder about to be listed.
    const QList<RunProgress> listing = reportsOf(reports, RunPhase::listing).mid(1);
    QStringList folders;
    for (const RunProgress& report : listing)
        folders.append(report.item);
    // The top folder, then its one subfolder, found after the three files and the folder above it.
    QCOMPARE(folders, (QStringList{QString(), QStringLiteral("sub/")}));
    QCOMPARE(listing.at(0).itemsDone, 0);
    QCOMPARE(listing.at(1).itemsDone, 4);
    // The progress dialog is still driven as before.
    QVERIFY(rig.ui.infoCalls.contains(QStringLiteral("update|sub/|")));
}

void RunControlTest::uploadAllReportsItsPhasesUpToTheirTotals() {
    const auto server = startServer({});
    QVERIFY(server);
    writeServer(*server);
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(*server, QStringLiteral("/www")));
    const auto toUpload = entriesToUpload(rig);
    qint64 uploadBytes = 0;
    for (const auto& entry : toUpload)
        uploadBytes += localContentOf(entry.second).size();
    rig.ui.progressReports.clear();

    uploadAll(rig.state);

    const QList<RunProgress>& reports = rig.ui.progressReports;
    QList<RunPhase> phases;
    for (const RunProgress& report : reports) {
        if (phases.isEmpty() || phases.last() != report.phase)
            phases.append(report.phase);
    }
    QCOMPARE(phases, (QList<RunPhase>{RunPhase::fetching, RunPhase::archiving, RunPhase::uploading,
                                      RunPhase::reloading}));

    const QList<RunProgress> fetching = reportsOf(reports, RunPhase::fetching);
    verifyAdvancing(fetching);
    QCOMPARE(fetching.last().itemsDone, 2);
    QCOMPARE(fetching.last().itemsTotal, 2);
    QCOMPARE(fetching.last().bytesTotal, kOldIndex.size() + kOldA.size());
    QCOMPARE(fetching.last().bytesDone, fetching.last().bytesTotal);

    const QList<RunProgress> uploading = reportsOf(reports, RunPhase::uploading);
    verifyAdvancing(uploading);
    QCOMPARE(uploading.first().itemsTotal, toUpload.size());
    QCOMPARE(uploading.first().bytesTotal, uploadBytes);
    QCOMPARE(uploading.last().itemsDone, toUpload.size());
    QCOMPARE(uploading.last().bytesDone, uploadBytes);
    QStringList items;
    for (const RunProgress& report : uploading) {
        if (!report.item.isEmpty() && (items.isEmpty() || items.last() != report.item))
            items.append(report.item);
    }
    QStringList expectedItems;
    QList<int> expectedIndexes;
    for (const auto& entry : toUpload) {
        expectedIndexes.append(entry.first);
        expectedItems.append(entry.second);
    }
    QCOMPARE(items, expectedItems);
    QCOMPARE(rig.ui.uploadedEntries, expectedIndexes);
}

void RunControlTest::cancelKeepsWhatWasDone_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<RunPhase>("phase");
    // Cancel is pressed once this many items of the phase are done.
    QTest::addColumn<int>("itemsDone");
    QTest::addColumn<bool>("archiveStays");

    addServerRows("after three of seven uploads", RunPhase::uploading, 3, true);
    addServerRows("while fetching", RunPhase::fetching, 1, false);
    addServerRows("before the first upload", RunPhase::uploading, 0, false);
}

void RunControlTest::cancelKeepsWhatWasDone() {
    QFETCH(Kind, kind);
    QFETCH(RunPhase, phase);
    QFETCH(int, itemsDone);
    QFETCH(bool, archiveStays);
    FtpTestServer::Setup setup;
    setup.replyDelayMs = 10;
    const auto server = startServer(setup, kind);
    QVERIFY(server);
    writeServer(*server);
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(*server, QStringLiteral("/www")));
    const auto toUpload = entriesToUpload(rig);
    rig.ui.onProgress = [&](const RunProgress& report) {
        if (report.phase == phase && report.itemsDone == itemsDone)
            rig.state.cancel.request();
    };

    QVERIFY(cancelledMessageOf([&] { uploadAll(rig.state); }));

    const int uploaded = phase == RunPhase::uploading ? itemsDone : 0;
    QCOMPARE(rig.ui.uploadedEntries.size(), uploaded);
    QCOMPARE(rig.archives().size(), archiveStays ? 1 : 0);
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
    // What was uploaded is whole on the server, and nothing after it was touched.
    for (qsizetype i = 0; i < toUpload.size(); ++i) {
        const QString path = toUpload.at(i).second;
        const QByteArray local = localContentOf(path);
        if (local.isNull())
            continue;
        const QString onServer = "www/" + path;
        if (i < uploaded)
            QCOMPARE(readServerFile(*server, onServer), local);
        else if (path == u"sub/a.txt")
            QCOMPARE(readServerFile(*server, onServer), kOldA);
        else if (path != u"index.html")
            QVERIFY2(!serverHas(*server, onServer), qPrintable(path));
    }
    // Both lists were reloaded: what was sent is "=", the run's flag is down again.
    QCOMPARE(rig.logLines().last(), QStringLiteral("FTP List"));
    QVERIFY(!rig.state.cancel.requested());
    for (qsizetype i = 0; i < uploaded; ++i) {
        if (!localContentOf(toUpload.at(i).second).isNull())
            QCOMPARE(rig.verdict(toUpload.at(i).second), QChar(u'='));
    }
    QCOMPARE(rig.verdict(QStringLiteral("sub/a.txt")), QChar(u'>'));
    QVERIFY(rig.ui.messageBoxes.isEmpty());

    if (!archiveStays)
        return;
    rig.ui.onProgress = nullptr;
    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);
    QCOMPARE(readServerFile(*server, QStringLiteral("www/index.html")), kOldIndex);
    QCOMPARE(readServerFile(*server, QStringLiteral("www/sub/a.txt")), kOldA);
}

void RunControlTest::cancelStopsALargeTransferAtOnce() {
    FtpTestServer::Setup setup;
    setup.replyDelayMs = 200;
    const auto server = startServer(setup);
    QVERIFY(server);
    QVERIFY(QDir().mkpath(server->rootPath() + "/www"));
    UploadRig rig;
    QByteArray large(8 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 % 251);
    rig.writeLocal(QStringLiteral("large.bin"), large, kLocalChangeTime);
    QVERIFY(rig.connect(*server, QStringLiteral("/www")));
    QElapsedTimer sinceCancel;
    qint64 stoppedAfterMs = -1;
    qint64 cancelledAtBytes = -1;
    rig.ui.onProgress = [&](const RunProgress& report) {
        if (report.phase == RunPhase::uploading && report.bytesDone > 0 && cancelledAtBytes < 0) {
            cancelledAtBytes = report.bytesDone;
            sinceCancel.start();
            rig.state.cancel.request();
        }
        if (report.phase == RunPhase::reloading && sinceCancel.isValid() && stoppedAfterMs < 0)
            stoppedAfterMs = sinceCancel.elapsed();
    };

    QVERIFY(cancelledMessageOf([&] { uploadAll(rig.state); }));

    QVERIFY(cancelledAtBytes > 0 && cancelledAtBytes < large.size());
    QVERIFY2(stoppedAfterMs >= 0 && stoppedAfterMs < kCancelLimitMs,
             qPrintable(QString::number(stoppedAfterMs)));
    // What the server had begun to write is gone: no half file stays live.
    QVERIFY(!serverHas(*server, QStringLiteral("www/large.bin")));
    QCOMPARE(rig.verdict(QStringLiteral("large.bin")), QChar(u'N'));
    QVERIFY(rig.ui.uploadedEntries.isEmpty());
}

void RunControlTest::cancelEndsAReconnectionNobodyAnswers_data() {
    QTest::addColumn<FakeFtpServer::Behaviour>("behaviour");
    QTest::newRow("connection never taken") << FakeFtpServer::Behaviour::NeverAccepts;
    QTest::newRow("greeting never sent") << FakeFtpServer::Behaviour::Silent;
}

// The connection dropped and the server that comes back does not answer: the reconnection's wait
// ends with the press, not with the system's limit.
void RunControlTest::cancelEndsAReconnectionNobodyAnswers() {
    QFETCH(FakeFtpServer::Behaviour, behaviour);
    FakeFtpServer silent(behaviour, FakeFtpServer::When::AtGreeting);
    QString error;
    QVERIFY2(silent.start(&error), qPrintable(error));
    UploadRig rig;
    TFTPConnectionParams params;
    params.Host = QStringLiteral("127.0.0.1");
    params.Port = silent.port();
    params.Username = QStringLiteral("user");
    params.Password = SealedSecret(QStringLiteral("secret"));
    rig.state.FTPSession = std::make_unique<TFTPNonThrd>(rig.state.translator, rig.ui, params);
    ProgressReporter progress(rig.ui);
    const RunScope scope(rig.state, progress);
    int steps = 0;

    // The first attempt starts after a pause of half a second; the press comes during the attempt.
    const PressResult result = pressDuring(rig.state.cancel, 800, [&] {
        runReconnecting(rig.state, [&] {
            ++steps;
            throw FtpError(QStringLiteral("the connection was lost"), 0, QString(),
                           FtpErrorKind::connectionLost);
        });
    });

    QVERIFY2(result.cancelled, qPrintable(result.otherError));
    QVERIFY2(result.stoppedAfterMs >= 0 && result.stoppedAfterMs < kCancelLimitMs,
             qPrintable(QString::number(result.stoppedAfterMs)));
    QCOMPARE(steps, 1);
    QVERIFY(!rig.state.FTPSession->isConnected());
    // A cancelled attempt is no failure to explain: no box, and no sentence classified for one.
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

// Cancel during the uploads to a slow server ends the run's step within a second; the reload that
// follows is reported, and a second Cancel during it ends it within a second as well, leaving the
// remote list unread rather than stale.
void RunControlTest::secondCancelSkipsTheReload() {
    FtpTestServer::Setup setup;
    setup.replyDelayMs = 300;
    const auto server = startServer(setup);
    QVERIFY(server);
    writeServer(*server);
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(*server, QStringLiteral("/www")));
    using Clock = std::chrono::steady_clock;
    std::atomic<qint64> firstPressMs{-1};
    std::atomic<qint64> secondPressMs{-1};
    qint64 reloadShownMs = -1;
    const Clock::time_point start = Clock::now();
    const auto nowMs = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    // Each press comes from another thread while the run waits on the server.
    std::vector<std::thread> pressers;
    const auto pressSoon = [&](std::atomic<qint64>& pressedAt) {
        pressers.emplace_back([&rig, &pressedAt, nowMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            pressedAt = nowMs();
            rig.state.cancel.request();
        });
    };
    rig.ui.onProgress = [&](const RunProgress& report) {
        if (report.phase == RunPhase::uploading && report.itemsDone == 1 && pressers.empty())
            pressSoon(firstPressMs);
        if (report.phase == RunPhase::reloading && reloadShownMs < 0) {
            reloadShownMs = nowMs();
            pressSoon(secondPressMs);
        }
    };

    const bool cancelled = cancelledMessageOf([&] { uploadAll(rig.state); }).has_value();
    const qint64 endedMs = nowMs();
    for (std::thread& presser : pressers)
        presser.join();

    QVERIFY(cancelled);
    QVERIFY(firstPressMs >= 0 && reloadShownMs >= firstPressMs.load());
    QVERIFY2(reloadShownMs - firstPressMs < kCancelLimitMs,
             qPrintable(QString::number(reloadShownMs - firstPressMs)));
    QVERIFY(secondPressMs >= 0);
    QVERIFY2(endedMs - secondPressMs < kCancelLimitMs, qPrintable(QString::number(endedMs - secondPressMs)));
    // The reload was skipped: nothing in the remote list passes for the server's state.
    QCOMPARE(rig.state.RemoteFileList.count(), 0);
    QVERIFY(!rig.state.RemoteFileList.isListed());
    QCOMPARE(rig.verdicts().filter(QRegularExpression(QStringLiteral("^[^?] "))), QStringList());
    QVERIFY(rig.logLines().contains(
        QStringLiteral("FTP List: not reloaded after the cancel; refresh to see the server")));
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

void RunControlTest::cancelInTheFirstDirectStoreKeepsTheOldFile_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("uploadAllRun");
    QTest::addColumn<int>("connections");
    addServerRows("Upload All, one connection", true, 1);
    addServerRows("Upload All, four connections", true, 4);
    addServerRows("Upload file", false, 1);
}

// Stored directly (FTP_SafeUpload=0), the one changed file is cut by Cancel in mid-transfer and what
// the server kept of it is deleted: the old file then lives on in the run's archive alone, which must
// stay. The next listing sees the local file as new.
//
// An SFTP server on loopback takes the 8 MiB before the first report of its bytes: 20 ms of distance
// in front of it let the cancel come in mid-transfer. The SFTP session removes the half file after
// taking the answers to the writes still in flight; with four connections, the others logging in at
// that moment, a fresh connection for it could take over the second the clean-up is given.
void RunControlTest::cancelInTheFirstDirectStoreKeepsTheOldFile() {
    QFETCH(Kind, kind);
    QFETCH(bool, uploadAllRun);
    QFETCH(int, connections);
    FtpTestServer::Setup setup;
    setup.replyDelayMs = 200;
    const auto server = startServer(setup, kind);
    QVERIFY(server);
    std::optional<TransitDelayProxy> distance;
    QString error;
    if (server->isSftp()) {
        distance.emplace(server->port(), 20, TransitDelayProxy::Mode::Raw);
        QVERIFY2(distance->start(&error), qPrintable(error));
    }
    writeServerFile(*server, QStringLiteral("www/index.html"), kOldIndex, kServerTime);
    UploadRig rig;
    QByteArray large(8 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 13 % 251);
    rig.writeLocal(QStringLiteral("index.html"), large, kLocalChangeTime);
    QVERIFY(rig.connect(*server, QStringLiteral("/www"), distance ? distance->port() : 0));
    rig.state.settings.lSafeUpload = false;
    rig.state.settings.FTPConnections = connections;
    QCOMPARE(rig.verdict(QStringLiteral("index.html")), QChar(u'>'));
    qint64 cancelledAtBytes = -1;
    rig.ui.onProgress = [&](const RunProgress& report) {
        if (report.phase == RunPhase::uploading && report.bytesDone > 0 && cancelledAtBytes < 0) {
            cancelledAtBytes = report.bytesDone;
            rig.state.cancel.request();
        }
    };

    QVERIFY(cancelledMessageOf([&] {
        if (uploadAllRun)
            uploadAll(rig.state);
        else
            uploadFile(rig.state, rig.localIndex(QStringLiteral("index.html")));
    }));

    QVERIFY(cancelledAtBytes > 0 && cancelledAtBytes < large.size());
    // Never half a file: the old one, or none at all.
    const bool onServer = serverHas(*server, QStringLiteral("www/index.html"));
    if (onServer)
        QCOMPARE(readServerFile(*server, QStringLiteral("www/index.html")), kOldIndex);
    QCOMPARE(rig.verdict(QStringLiteral("index.html")), QChar(onServer ? u'>' : u'N'));
    QCOMPARE(rig.archives().size(), 1);
    const QString archive = rig.backupFolder() + rig.archives().first();
    // Only Upload All keeps a record of the run in its archive.
    QCOMPARE(filesListedBy7z(archive),
             uploadAllRun ? withRunRecord({"index.html"}) : QStringList{QStringLiteral("index.html")});
    const QString extracted = rig.dir.filePath(QStringLiteral("extracted"));
    QCOMPARE(run7z({QStringLiteral("x"), QStringLiteral("-o") + extracted, archive}), 0);
    QCOMPARE(readFileBytes(extracted + QStringLiteral("/index.html")), kOldIndex);
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
}

void RunControlTest::oldListIsReadAgainBeforeUploadAll_data() {
    QTest::addColumn<int>("listAgeSeconds");
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("over a minute old") << 61 << true;
    QTest::newRow("under a minute old") << 40 << false;
}

// A colleague put new.txt on the server after the list was read, newer than the local one. A list
// that old is read again first (the progress says so): new.txt is then "<" and stays as it is.
void RunControlTest::oldListIsReadAgainBeforeUploadAll() {
    QFETCH(int, listAgeSeconds);
    QFETCH(bool, readAgain);
    const auto server = startServer({});
    QVERIFY(server);
    writeServer(*server);
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(*server, QStringLiteral("/www")));
    QCOMPARE(rig.verdict(QStringLiteral("new.txt")), QChar(u'N'));
    const QByteArray colleagues("new.txt as a colleague uploaded it");
    writeServerFile(*server, QStringLiteral("www/new.txt"), colleagues, kLocalChangeTime.addDays(5));
    rig.state.RemoteFileList.setListedAt(std::chrono::steady_clock::now() -
                                         std::chrono::seconds(listAgeSeconds));
    rig.ui.progressReports.clear();

    uploadAll(rig.state);

    const QList<RunProgress>& reports = rig.ui.progressReports;
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.first().phase == RunPhase::relisting, readAgain);
    QCOMPARE(reportsOf(reports, RunPhase::relisting).isEmpty(), !readAgain);
    const QStringList lines = rig.logLines();
    QCOMPARE(lines.first() == u"FTP List", readAgain);
    if (!readAgain)
        return;
    QCOMPARE(readServerFile(*server, QStringLiteral("www/new.txt")), colleagues);
    QCOMPARE(rig.verdict(QStringLiteral("new.txt")), QChar(u'<'));
    // The rest of the run is as it would have been.
    QCOMPARE(readServerFile(*server, QStringLiteral("www/index.html")), kNewIndex);
    QCOMPARE(readServerFile(*server, QStringLiteral("www/docs/readme.txt")),
             localContentOf("docs/readme.txt"));
}

void RunControlTest::droppedConnectionIsMadeAgain_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("stayDown");
    addServerRows("server back at once", false);
    addServerRows("server stays down", true);
}

// pyftpdlib drops the connection right after its third STOR. An SFTP connection is encrypted, so a
// relay that cannot read it cuts it as the third file's upload starts, and stops listening when the
// server is to stay down.
void RunControlTest::droppedConnectionIsMadeAgain() {
    QFETCH(Kind, kind);
    QFETCH(bool, stayDown);
    FtpTestServer::Setup setup;
    setup.dropAfterStor = 3;
    setup.stayDown = stayDown;
    const auto server = startServer(setup, kind);
    QVERIFY(server);
    std::optional<CuttingRelay> relay;
    QString relayError;
    if (server->isSftp()) {
        relay.emplace(server->port());
        QVERIFY2(relay->start(&relayError), qPrintable(relayError));
    }
    writeServer(*server);
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(*server, QStringLiteral("/www"), relay ? relay->port() : 0));
    int connectionsCut = -1;
    if (relay) {
        rig.ui.onProgress = [&](const RunProgress& report) {
            if (report.phase == RunPhase::uploading && report.item == u"docs/readme.txt" &&
                connectionsCut < 0)
                connectionsCut = relay->cutNow(stayDown);
        };
    }

    const auto error = ftpErrorOf([&] { uploadAll(rig.state); });

    if (relay)
        QVERIFY2(connectionsCut > 0, qPrintable(QString::number(connectionsCut)));

    const QStringList lines = rig.logLines();
    if (!stayDown) {
        QVERIFY2(!error, error ? qPrintable(error->message()) : "");
        QCOMPARE(lines.count(kReconnectLine), 1);
        // The file in flight was done again: its line is there once, after the reconnection.
        QCOMPARE(lines.filter(QStringLiteral("FTP PUT ")).size(), 5);
        QVERIFY(lines.indexOf(kReconnectLine) < lines.indexOf(QRegularExpression("^FTP PUT .*readme.txt")));
        for (const auto& [path, content] : localFiles())
            QCOMPARE(readServerFile(*server, "www/" + path), content);
        QCOMPARE(rig.verdicts().filter(QRegularExpression("^[N>] ")), QStringList());
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->kind(), FtpErrorKind::connectionLost);
    QVERIFY(lines.filter(QStringLiteral("reconnected")).isEmpty());
    // The two files stored and renamed before the server went are whole; the third was taken under
    // its temporary name, and its rename never came: nothing of it is live.
    for (const char* path : {"index.html", "new.txt"})
        QCOMPARE(readServerFile(*server, "www/" + QLatin1String(path)), localContentOf(QLatin1String(path)));
    QVERIFY(!QFileInfo::exists(server->rootPath() + QStringLiteral("/www/docs/readme.txt")));
    QCOMPARE(rig.archives().size(), 1);
}

// The upload run stores five files; the rollback's second file, in sub/, is the seventh STOR: the
// connection drops right after it, and the rollback must find its way back into sub/.
void RunControlTest::rollBackGoesOnAfterADropInASubfolder() {
    FtpTestServer::Setup setup;
    setup.dropAfterStor = 7;
    const auto server = startServer(setup);
    QVERIFY(server);
    writeServer(*server);
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(*server, QStringLiteral("/www")));
    uploadAll(rig.state);
    rig.clearLog();
    rig.ui.progressReports.clear();

    QCOMPARE(rollBackLastUpload(rig.state), RollbackResult::restored);

    const QStringList lines = rig.logLines();
    QCOMPARE(lines.count(kReconnectLine), 1);
    QCOMPARE(lines.filter(QStringLiteral("FTP PUT (")).size(), 2);
    QCOMPARE(readServerFile(*server, QStringLiteral("www/index.html")), kOldIndex);
    QCOMPARE(readServerFile(*server, QStringLiteral("www/sub/a.txt")), kOldA);
    QVERIFY(!serverHas(*server, QStringLiteral("a.txt")) && !serverHas(*server, QStringLiteral("www/a.txt")));
    const QList<RunProgress> restoring = reportsOf(rig.ui.progressReports, RunPhase::restoring);
    verifyAdvancing(restoring);
    QCOMPARE(restoring.first().itemsTotal, 2);
    QCOMPARE(restoring.first().bytesTotal, kOldIndex.size() + kOldA.size());
    QCOMPARE(restoring.last().itemsDone, 2);
    QCOMPARE(restoring.last().bytesDone, restoring.last().bytesTotal);
}

void RunControlTest::cutBetweenBackupFetchAndItsTimeIsRetried_data() {
    QTest::addColumn<int>("cutMdtm");
    QTest::newRow("first replaced file") << 1;
    QTest::newRow("replaced file in a subfolder, after one already archived") << 2;
}

// vsftpd lists without seconds (only the day for files of a year ago), so the backup asks MDTM for
// each replaced file right after its RETR; the link goes after the RETR was complete and before
// MDTM's reply. The run must carry on, and its archive hold every replaced file whole, once, with
// the time it had on the server.
void RunControlTest::cutBetweenBackupFetchAndItsTimeIsRetried() {
    QFETCH(int, cutMdtm);
    FtpTestServer server(FtpTestServer::Kind::Vsftpd);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    writeServer(server);
    CuttingRelay relay(server.port(), QStringLiteral("MDTM"), cutMdtm);
    QVERIFY2(relay.start(&error), qPrintable(error));
    UploadRig rig;
    writeLocal(rig);
    QVERIFY(rig.connect(server, QStringLiteral("/www"), relay.port()));

    const auto failure = ftpErrorOf([&] { uploadAll(rig.state); });

    QVERIFY2(!failure, failure ? qPrintable(failure->message()) : "");
    QCOMPARE(relay.cutsMade(), 1);
    QCOMPARE(rig.logLines().count(kReconnectLine), 1);
    const QString archive = newestBackupArchive(rig.state.settings);
    QVERIFY(!archive.isEmpty());
    QStringList stored = listSevenZipArchive(archive);
    stored.sort();
    QCOMPARE(stored, withRunRecord({"index.html", "sub/a.txt"}));
    const QString unpacked = rig.dir.filePath("unpacked");
    QCOMPARE(run7z({QStringLiteral("x"), QStringLiteral("-o") + unpacked, archive}), 0);
    QCOMPARE(readFileBytes(unpacked + "/index.html"), kOldIndex);
    QCOMPARE(readFileBytes(unpacked + "/sub/a.txt"), kOldA);
    QCOMPARE(QFileInfo(unpacked + "/index.html").lastModified(), kServerTime);
    QCOMPARE(QFileInfo(unpacked + "/sub/a.txt").lastModified(), kServerTime);
    for (const auto& [path, content] : localFiles())
        QCOMPARE(readServerFile(server, "www/" + path), content);
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
}

QTEST_GUILESS_MAIN(RunControlTest)
#include "tst_runcontrol.moc"
