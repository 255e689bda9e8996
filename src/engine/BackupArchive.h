#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

struct AppSettings;
struct AppState;
class SevenZipWriter;
class TActivityLog;

// The archive's file name for a moment in local time: YYYYMMDD_HHMMSS.7z.
QString backupArchiveName(const QDateTime& localTime);

// What an archive writer spent its time on, added up while it works, for the benches that ask
// whether a run's connections ever wait for the archive or the archive for them. Callers of add()
// on every connection and the writer's thread add to it at once, hence the atomics; read it once the
// writer has finished or been discarded. Nanoseconds throughout.
struct BackupArchiveTimes {
    std::atomic<qint64> inAdd{0};       // callers in add(): the queue's lock and the hand-over
    std::atomic<qint64> longestAdd{0};  // the longest single add()
    std::atomic<qint64> compressing{0}; // the writer's thread reading and compressing files
    std::atomic<qint64> compressingCpu{
        0}; // the processor time of it: less when other threads had the processor
    std::atomic<qint64> waitingForFiles{0}; // the writer's thread with nothing queued
    std::atomic<qint64> closing{0};         // writing the archive's index
    std::atomic<int> files{0};
    std::atomic<int> longestQueue{0}; // files queued and not yet taken, at most
};

// The backup of an upload run, written while the replaced files arrive: each file is compressed on
// a thread of its own as soon as it is added, so that the archive is complete soon after the last
// download instead of costing the run a step of its own. Until finish() the archive has a name no
// rollback takes (".backup-XXXXXX.part" in the backup folder); one that is not finished is removed.
class BackupArchiveWriter {
public:
    // Creates the backup folder when missing (its parent must exist) and the archive file in it.
    // Raises ArchiveError when no backup folder is set or the archive cannot be created.
    // times, when given, must outlive the writer.
    explicit BackupArchiveWriter(const AppSettings& settings, BackupArchiveTimes* times = nullptr);
    // The same in another folder (ending with "/"), such as one below the backup folder for archives
    // no rollback is to take.
    explicit BackupArchiveWriter(const QString& archiveFolder, BackupArchiveTimes* times = nullptr);
    ~BackupArchiveWriter();
    BackupArchiveWriter(const BackupArchiveWriter&) = delete;
    BackupArchiveWriter& operator=(const BackupArchiveWriter&) = delete;

    // Queues a complete file for the archive under its relative path ("sub/a.txt"); it must stay
    // as it is until finish(). Raises the ArchiveError of an earlier file that could not be added.
    void add(const QString& filePath, const QString& relativePath);
    // Waits for the queued files, completes the archive and gives it the name of the current
    // second (the next free one when that is taken), logs "FTP Backup <path>" and returns the path.
    // Raises ArchiveError, logging nothing and leaving no archive, when a file could not be added
    // or the archive could not be written.
    QString finish(TActivityLog& log);
    // Stops writing and removes the unfinished archive; nothing once the archive is finished.
    void discard();

private:
    void writeQueuedFiles();
    void stopWorker(bool completeArchive);

    QString folder;
    QString partPath;
    BackupArchiveTimes* const times; // none: nothing is timed
    std::unique_ptr<SevenZipWriter> writer;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<QString, QString>> queue; // file path, path in the archive
    bool closing = false;                          // no more files: complete the archive
    bool stopping = false;                         // leave the archive as it is
    std::exception_ptr failure;
    bool done = false;
};

// Packs the temp folder into a new archive in the backup folder, in the order of the files' paths,
// as BackupArchiveWriter::finish names and logs it, and returns its path. Raises ArchiveError,
// logging nothing, when the archive cannot be written.
QString createBackupArchive(AppState& state);

// True when the backup folder holds at least one "*.7z" file.
bool hasBackupArchive(const AppSettings& settings);

// The full path of the "*.7z" file in the backup folder with the latest last-write time (of equal
// times, the first by name), or the empty text when there is none.
QString newestBackupArchive(const AppSettings& settings);
