#include "engine/BackupArchive.h"

#include "engine/AppState.h"
#include "engine/SevenZipArchive.h"
#include "engine/WorkFolders.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QTime>

#include <chrono>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

qint64 nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// The processor time of the calling thread so far.
qint64 threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

template <typename T> void raiseTo(std::atomic<T>& most, T value) {
    for (T seen = most.load(); value > seen && !most.compare_exchange_weak(seen, value);) {
    }
}

// Hidden files count as well; a name ending otherwise (a restored archive, one being written) does
// not.
QFileInfoList backupArchives(const AppSettings& settings) {
    const QString folder = backupFolderOf(settings);
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryInfoList({QStringLiteral("*.7z")},
                                      QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                                      QDir::Name);
}

void waitForNextSecond() {
    QThread::msleep(static_cast<unsigned long>(1000 - QTime::currentTime().msec()));
}

// Gives the finished archive the name of the current second, without replacing a file that has
// that name already (rename refuses to): a taken name means waiting for the next second.
QString publishArchive(const QString& writtenPath, const QString& folder) {
    for (;;) {
        const QString path = folder + backupArchiveName(QDateTime::currentDateTime());
        if (!QFileInfo::exists(path)) {
            if (QFile::rename(writtenPath, path))
                return path;
            if (!QFileInfo::exists(path))
                throw ArchiveError(QStringLiteral("Cannot name the archive %1").arg(path));
        }
        waitForNextSecond();
    }
}

} // namespace

QString backupArchiveName(const QDateTime& localTime) {
    return localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".7z");
}

BackupArchiveWriter::BackupArchiveWriter(const AppSettings& settings, BackupArchiveTimes* times)
    : BackupArchiveWriter(backupFolderOf(settings), times) {}

BackupArchiveWriter::BackupArchiveWriter(const QString& archiveFolder, BackupArchiveTimes* times)
    : folder(archiveFolder), times(times) {
    if (folder.isEmpty())
        throw ArchiveError(QStringLiteral("No backup folder is set"));
    // Not reported by itself: when it is missing, the archive cannot be written, and that is.
    QDir().mkdir(folder);
    // Written under a name no rollback would take, so that an archive cut short never passes for
    // a backup.
    QTemporaryFile written(folder + QStringLiteral(".backup-XXXXXX.part"));
    if (!written.open())
        throw ArchiveError(
            QStringLiteral("Cannot create an archive in %1: %2").arg(folder, written.errorString()));
    written.setAutoRemove(false);
    partPath = written.fileName();
    written.close();
    try {
        writer = std::make_unique<SevenZipWriter>(partPath);
        worker = std::thread([this] { writeQueuedFiles(); });
    } catch (...) {
        writer.reset();
        QFile::remove(partPath);
        throw;
    }
}

BackupArchiveWriter::~BackupArchiveWriter() {
    discard();
}

void BackupArchiveWriter::writeQueuedFiles() {
    try {
        for (;;) {
            std::pair<QString, QString> file;
            {
                std::unique_lock lock(mutex);
                const Clock::time_point waitStart = Clock::now();
                wake.wait(lock, [this] { return !queue.empty() || closing || stopping; });
                if (times)
                    times->waitingForFiles += nanosecondsSince(waitStart);
                if (stopping)
                    return;
                if (queue.empty())
                    break;
                file = std::move(queue.front());
                queue.pop_front();
            }
            const Clock::time_point start = Clock::now();
            const qint64 cpuStart = times ? threadCpuNanoseconds() : 0;
            writer->addFile(file.first, file.second);
            if (times) {
                times->compressing += nanosecondsSince(start);
                times->compressingCpu += threadCpuNanoseconds() - cpuStart;
            }
        }
        const Clock::time_point start = Clock::now();
        writer->close();
        if (times)
            times->closing += nanosecondsSince(start);
    } catch (...) {
        // An archive without every replaced file is no backup: it goes at once, and the run
        // learns of it at its next file or when it finishes the archive.
        writer.reset();
        QFile::remove(partPath);
        const std::lock_guard lock(mutex);
        failure = std::current_exception();
    }
}

void BackupArchiveWriter::add(const QString& filePath, const QString& relativePath) {
    const Clock::time_point start = Clock::now();
    int queued = 0;
    {
        const std::lock_guard lock(mutex);
        if (failure)
            std::rethrow_exception(failure);
        queue.emplace_back(filePath, relativePath);
        queued = static_cast<int>(queue.size());
    }
    wake.notify_one();
    if (times) {
        const qint64 spent = nanosecondsSince(start);
        times->inAdd += spent;
        raiseTo(times->longestAdd, spent);
        raiseTo(times->longestQueue, queued);
        ++times->files;
    }
}

void BackupArchiveWriter::stopWorker(bool completeArchive) {
    {
        const std::lock_guard lock(mutex);
        (completeArchive ? closing : stopping) = true;
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
}

QString BackupArchiveWriter::finish(TActivityLog& log) {
    stopWorker(true);
    if (failure) {
        discard();
        std::rethrow_exception(failure);
    }
    writer.reset();
    const QString path = publishArchive(partPath, folder);
    done = true;
    log.addLog(formatMessage(QStringLiteral("FTP Backup %s"), {path}));
    return path;
}

void BackupArchiveWriter::discard() {
    if (done)
        return;
    stopWorker(false);
    // libarchive completes an archive it frees; that file is removed right after.
    writer.reset();
    QFile::remove(partPath);
    done = true;
}

QString createBackupArchive(AppState& state) {
    const QString tempFolder = tempFolderOf(state.settings);
    BackupArchiveWriter writer(state.settings);
    const QDir base(tempFolder);
    for (const QString& relative : filesBelowFolder(tempFolder))
        writer.add(base.filePath(relative), relative);
    return writer.finish(state.ActivityLog);
}

bool hasBackupArchive(const AppSettings& settings) {
    return !backupArchives(settings).isEmpty();
}

QString newestBackupArchive(const AppSettings& settings) {
    QFileInfo newest;
    for (const QFileInfo& archive : backupArchives(settings)) {
        if (newest.filePath().isEmpty() || archive.lastModified() > newest.lastModified())
            newest = archive;
    }
    return newest.filePath();
}
