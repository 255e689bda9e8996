// Where the time of Upload All's downloads goes while the backup archive is written behind them:
// 2 000 text files of a web site (tests/support/SiteTextCorpus, about 17 MB in 40 folders) are on a
// pyftpdlib server on 127.0.0.1 and changed locally, and Upload All fetches each one it replaces over
// the run's connections and hands it to the archive. The run is stopped once the archive is named
// (the uploads are another bench's). Printed per connection: the time spent in the server's calls
// (before the first block of a file arrives, its blocks, and after the last block until the server
// says it is complete) and the time between two files, which is the engine's own work on the
// connection, the hand-over to the archive included; and for the archive: the callers' time in the
// hand-over, the writer's time compressing and waiting for files, and how long the archive took
// after the last download. A connection that waited on the archive shows as time between files;
// an archive that cannot keep up shows as a queue that grows and a long wait after the last download.
// --delay MS: the server is MS milliseconds away, held in transit by a proxy on loopback
// (TransitDelayProxy) on the control and the data connections; --connections N (4 unless given, as
// the setting); --files N: another number of files, the same 17 MB in all.

#include "BenchFtpServer.h"
#include "BenchOptions.h"
#include "RunStepClock.h"
#include "SiteTextCorpus.h"
#include "TransitDelayProxy.h"
#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/ConnectionCheck.h"
#include "engine/Upload.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/ConsoleUserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double msOf(qint64 nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}

// What one connection did while the run fetched: written only by the thread that works the
// connection, read once the run has returned.
struct ConnectionClock {
    int files = 0;
    double beforeData = 0;   // a fetch's commands until its first block arrived
    double data = 0;         // from the first block to the last
    double afterData = 0;    // from the last block to the fetch's return (the completion reply)
    double otherCalls = 0;   // the server's time of a file, when the listing did not give it exactly
    double betweenFiles = 0; // from one fetch's end to the next one's start on this connection
    Clock::time_point firstStart{};
    Clock::time_point lastEnd{};
};

// Every connection's clock; a connection is added when its session is made, on the run's thread.
class ConnectionClocks {
public:
    ConnectionClock* add() {
        const std::lock_guard lock(mutex);
        return &clocks.emplace_back();
    }
    // Read only after the run: no session is working then.
    const std::deque<ConnectionClock>& all() const { return clocks; }

private:
    std::mutex mutex;
    std::deque<ConnectionClock> clocks; // a deque: the pointers handed out stay valid
};

// A session that times the fetches of the one it wraps and passes every other call straight on.
class TimedSession : public RemoteSession {
public:
    TimedSession(std::unique_ptr<RemoteSession> inner, ConnectionClocks& clocks)
        : inner(std::move(inner)), clocks(clocks), clock(clocks.add()) {
        this->inner->setTransferProgress([this](qint64 bytes) {
            const Clock::time_point now = Clock::now();
            if (firstBlock == Clock::time_point{})
                firstBlock = now;
            lastBlock = now;
            if (engineProgress)
                engineProgress(bytes);
        });
    }

    void fetchFile(const QString& remotePath, const QString& localPath) override {
        const Clock::time_point start = Clock::now();
        if (clock->files > 0)
            clock->betweenFiles += msBetween(clock->lastEnd, start);
        else
            clock->firstStart = start;
        firstBlock = lastBlock = {};
        inner->fetchFile(remotePath, localPath);
        const Clock::time_point end = Clock::now();
        if (firstBlock == Clock::time_point{}) {
            clock->beforeData += msBetween(start, end);
        } else {
            clock->beforeData += msBetween(start, firstBlock);
            clock->data += msBetween(firstBlock, lastBlock);
            clock->afterData += msBetween(lastBlock, end);
        }
        ++clock->files;
        clock->lastEnd = end;
    }
    QDateTime modificationTime(const QString& path) override {
        const Clock::time_point start = Clock::now();
        QDateTime time = inner->modificationTime(path);
        const Clock::time_point end = Clock::now();
        clock->otherCalls += msBetween(start, end);
        // Part of the fetch of the file before it, not engine work between files.
        clock->lastEnd = end;
        return time;
    }
    void setTransferProgress(TransferProgress progress) override { engineProgress = std::move(progress); }
    std::unique_ptr<RemoteSession> makeSibling(Translator& siblingTranslator,
                                               UserInterface& siblingUi) override {
        return std::make_unique<TimedSession>(inner->makeSibling(siblingTranslator, siblingUi), clocks);
    }

    void Execute() override { inner->Execute(); }
    void close() override { inner->close(); }
    bool isConnected() const override { return inner->isConnected(); }
    bool isEncrypted() const override { return inner->isEncrypted(); }
    TFTPConnectionState FTPConnectionState() const override { return inner->FTPConnectionState(); }
    const QString& FTErrorMessage() const override { return inner->FTErrorMessage(); }
    TFTPConnectionState failedStep() const override { return inner->failedStep(); }
    FtpErrorKind failureKind() const override { return inner->failureKind(); }
    const QString& loginFolder() const override { return inner->loginFolder(); }
    QString serverGreeting() const override { return inner->serverGreeting(); }
    QString encryptionShown(Translator& translator) const override {
        return inner->encryptionShown(translator);
    }
    QString describeError(const FtpError& error, Translator& translator) const override {
        return inner->describeError(error, translator);
    }
    qint64 idleMilliseconds() const override { return inner->idleMilliseconds(); }
    bool answers(int timeoutMs) override { return inner->answers(timeoutMs); }
    const TFTPConnectionParams& FTPConnectionParams() const override { return inner->FTPConnectionParams(); }
    bool usesSettings(const TFTPConnectionParams& other) const override { return inner->usesSettings(other); }
    qint32 serverPort() const override { return inner->serverPort(); }
    void setCertificateGate(CertificateGate* gate) override { inner->setCertificateGate(gate); }
    void setHostKeyGate(HostKeyGate* gate) override { inner->setHostKeyGate(gate); }
    void setNotice(std::function<void(const QString&)> notice) override {
        inner->setNotice(std::move(notice));
    }
    void setEchoRequest(EchoRequest echo) override { inner->setEchoRequest(std::move(echo)); }
    void setGreetingLimit(int milliseconds) override { inner->setGreetingLimit(milliseconds); }
    void handOverToThread(QThread* thread) override { inner->handOverToThread(thread); }
    void setCancelFlag(const CancelFlag* flag) override { inner->setCancelFlag(flag); }
    const CancelFlag* cancelFlag() const override { return inner->cancelFlag(); }
    const ServerCapabilities& capabilities() const override { return inner->capabilities(); }
    QString currentFolder() override { return inner->currentFolder(); }
    void enterFolder(const QString& path) override { inner->enterFolder(path); }
    void enterParentFolder() override { inner->enterParentFolder(); }
    bool listingIdentifiesFolders() const override { return inner->listingIdentifiesFolders(); }
    FolderContents listFolder(const QString& path, ListingTimes times) override {
        return inner->listFolder(path, times);
    }
    void settleListingTimes(QList<RemoteListItem>& items, const QString& path) override {
        inner->settleListingTimes(items, path);
    }
    void makeFolder(const QString& path) override { inner->makeFolder(path); }
    void deleteFolder(const QString& path) override { inner->deleteFolder(path); }
    void storeSafely(const StoredFile& file, const StoreReport& report) override {
        inner->storeSafely(file, report);
    }
    void storeDirectly(const StoredFile& file, const StoreReport& report) override {
        inner->storeDirectly(file, report);
    }
    qint64 fileSize(const QString& path) override { return inner->fileSize(path); }
    void setModificationTime(const QString& path, const QDateTime& time) override {
        inner->setModificationTime(path, time);
    }
    bool setMode(const QString& path, int mode) override { return inner->setMode(path, mode); }
    void rename(const QString& from, const QString& to) override { inner->rename(from, to); }
    void deleteFile(const QString& path) override { inner->deleteFile(path); }

private:
    std::unique_ptr<RemoteSession> inner;
    ConnectionClocks& clocks;
    ConnectionClock* clock;
    TransferProgress engineProgress;
    Clock::time_point firstBlock{};
    Clock::time_point lastBlock{};
};

qint64 cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList options = app.arguments();
    const qsizetype delayAt = options.indexOf(QStringLiteral("--delay"));
    const int delayMs = delayAt < 0 ? 0 : std::max(0, options.value(delayAt + 1).toInt());
    const qsizetype filesAt = options.indexOf(QStringLiteral("--files"));
    SiteTextCorpus corpus;
    if (filesAt >= 0)
        corpus.files = std::max(1, options.value(filesAt + 1).toInt());

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/backup_download_bench-XXXXXX"));
    const QString serverRoot = dir.filePath(QStringLiteral("server"));
    const QString localRoot = dir.filePath(QStringLiteral("local")) + u'/';
    // The server holds last week's site, the local folder the same names edited an hour ago: every
    // file is ">" and replaced.
    SiteTextCorpus old = corpus;
    old.modified = QDateTime::currentDateTime().addDays(-7);
    writeSiteTextCorpus(serverRoot + QStringLiteral("/www/"), old);
    SiteTextCorpus edited = corpus;
    edited.seed += 1;
    edited.modified = QDateTime::currentDateTime().addSecs(-3600);
    const QStringList files = writeSiteTextCorpus(localRoot, edited);

    BenchServer server(serverRoot, dir.filePath(QStringLiteral("server.log")), QString());
    if (!server.isRunning())
        qFatal("pyftpdlib did not start (is python3-pyftpdlib installed?)");
    TFTPConnectionParams params = server.params();
    std::unique_ptr<TransitDelayProxy> proxy;
    if (delayMs > 0) {
        proxy = std::make_unique<TransitDelayProxy>(static_cast<quint16>(params.Port), delayMs,
                                                    TransitDelayProxy::Mode::Ftp);
        QString error;
        if (!proxy->start(&error))
            qFatal("the transit delay proxy did not start: %s", qPrintable(error));
        params.Port = proxy->port();
    }

    ConnectionClocks clocks;
    const RemoteSessionFactory plain = remoteSessionFactory();
    ConsoleUserInterface ui;
    AppState state(ui, [&](Translator& translator, UserInterface& sessionUi, TFTPConnectionParams settings) {
        return std::unique_ptr<RemoteSession>(
            std::make_unique<TimedSession>(plain(translator, sessionUi, std::move(settings)), clocks));
    });
    BackupArchiveTimes archiveTimes;
    state.backupTimes = &archiveTimes;
    state.settings.lfolder = localRoot;
    state.settings.lFldTemp = dir.filePath(QStringLiteral("temp")) + u'/';
    state.settings.lFldBck = dir.filePath(QStringLiteral("Bck")) + u'/';
    state.settings.FTPParams = params;
    state.settings.FTPConnections = connectionsOption(options);
    std::printf("%lld files replaced, pyftpdlib on loopback%s, %d connection(s)\n",
                static_cast<long long>(files.size()),
                delayMs > 0 ? qPrintable(QStringLiteral(", %1 ms away in transit").arg(delayMs)) : "",
                state.settings.FTPConnections);
    if (!runConnectionCheck(state, params) || state.FTPSession->FTPConnectionState() != FCOK)
        qFatal("cannot connect to the bench server: %s", qPrintable(state.FTPSession->FTErrorMessage()));

    QElapsedTimer run;
    RunStepClock steps(run, &state.cancel);
    state.ActivityLog.attachTarget(&steps);
    const qint64 cpuBefore = cpuMilliseconds();
    run.start();
    try {
        uploadAll(state);
    } catch (const RunCancelled&) {
        // The stop asked for once the archive was named.
    }
    state.ActivityLog.attachTarget(nullptr);
    const qint64 cpuMs = cpuMilliseconds() - cpuBefore;
    // Folders that count as changed are logged as fetched too; the archive counts files only.
    if (steps.backup < 0 || archiveTimes.files.load() != files.size())
        qFatal("the run archived %d of %lld files and %s", archiveTimes.files.load(),
               static_cast<long long>(files.size()),
               steps.backup < 0 ? "wrote no archive" : "wrote its archive");

    const double phaseMs = static_cast<double>(steps.lastGet - steps.firstGet);
    std::printf("downloads: %.0f ms from the first to the last logged; archive named %lld ms after the last; "
                "this process's cpu over the run %lld ms\n",
                phaseMs, static_cast<long long>(steps.backup - steps.lastGet), static_cast<long long>(cpuMs));
    std::printf("%-4s %6s %9s %10s %8s %8s %8s %10s %7s\n", "conn", "files", "span ms", "before ms",
                "data ms", "after ms", "mdtm ms", "between ms", "busy %");
    // Sessions that fetched nothing (the one the connection check replaced) are left out.
    int connection = 0;
    for (const ConnectionClock& c : clocks.all()) {
        if (c.files == 0)
            continue;
        const double span = msBetween(c.firstStart, c.lastEnd);
        const double server = c.beforeData + c.data + c.afterData + c.otherCalls;
        std::printf("%-4d %6d %9.0f %10.0f %8.0f %8.0f %8.0f %10.1f %7.1f\n", connection++, c.files, span,
                    c.beforeData, c.data, c.afterData, c.otherCalls, c.betweenFiles,
                    span > 0 ? 100.0 * server / span : 0.0);
    }
    const int archived = archiveTimes.files.load();
    std::printf("archive hand-over: %d files, %.1f ms in add() over all connections (%.3f ms a file, the "
                "longest %.3f ms), at most %d files queued\n",
                archived, msOf(archiveTimes.inAdd.load()),
                msOf(archiveTimes.inAdd.load()) / std::max(archived, 1), msOf(archiveTimes.longestAdd.load()),
                archiveTimes.longestQueue.load());
    std::printf(
        "archive writer: compressing %.0f ms (cpu %.0f ms), waiting for files %.0f ms, writing the index "
        "%.0f ms\n",
        msOf(archiveTimes.compressing.load()), msOf(archiveTimes.compressingCpu.load()),
        msOf(archiveTimes.waitingForFiles.load()), msOf(archiveTimes.closing.load()));
    return 0;
}
