#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct archive;

// 7z archives through libarchive: the backups of the files an upload run replaces, and the
// restoring of such a backup. Failures raise ArchiveError with libarchive's message.

// The compression backups are written with. libarchive's default (LZMA at level 6) took about
// twice as long as the 7z command's multi-threaded defaults and was the slowest step of an upload
// run; LZMA2 at level 1 takes a fraction of that for an archive about a third larger on site text
// (bench/archive_bench prints the figures); level 3 already took six times as long as level 1.
extern const char* const kBackupCompression;

// A new 7z archive, written file by file: each file is read and compressed when it is added, so
// that an archive of files that arrive one after another is finished soon after the last one.
class SevenZipWriter {
public:
    // Creates the archive file (replacing one of that name). options: libarchive's 7zip writer
    // options ("compression=lzma2,compression-level=3").
    explicit SevenZipWriter(const QString& archivePath, const char* options = kBackupCompression);
    // An archive that was not closed is left incomplete; the caller removes the file.
    ~SevenZipWriter();
    SevenZipWriter(const SevenZipWriter&) = delete;
    SevenZipWriter& operator=(const SevenZipWriter&) = delete;

    // Stores the file under relativePath ("sub/a.txt") with its size and modification time.
    void addFile(const QString& absolutePath, const QString& relativePath);
    // Starts a file of that size and modification time (seconds since 1970, UTC), whose bytes follow
    // through writeData.
    void beginFile(const QString& relativePath, qint64 size, qint64 modifiedSecs);
    void writeData(const char* data, qint64 size, const QString& relativePath);
    // Writes the archive's index; the archive is complete when this returns.
    void close();

private:
    struct Free {
        void operator()(archive* a) const;
    };
    std::unique_ptr<archive, Free> writer;
    QString path;
};

// Packs every file below the folder into a new 7z archive at archivePath, each under its path
// relative to the folder ("sub/a.txt"), in the order of their paths. A folder without files gives an
// archive without entries.
void writeSevenZipArchive(const QString& sourceFolder, const QString& archivePath);

// The relative paths of every file below the folder, sorted.
QStringList filesBelowFolder(const QString& folder);

// The largest file an archive may declare: a backup holds files of a web site, and a declared size
// beyond this is a damaged or crafted archive, not one to unpack.
constexpr qint64 kLargestArchivedFile = qint64(4) << 30;

// Extracts every entry of the archive below destinationFolder, creating folders as needed.
// Entries that would land outside the destination (absolute paths, "..", through a symbolic
// link) and entries that are neither files nor folders are refused with ArchiveError, and so is an
// archive whose files declare a size beyond kLargestArchivedFile or more than the destination's
// free space, before anything is extracted. The process's working folder is left alone: a run
// extracts on a worker while other threads may open files by relative names.
void extractSevenZipArchive(const QString& archivePath, const QString& destinationFolder);

// The relative paths of the files stored in the archive, in stored order.
QStringList listSevenZipArchive(const QString& archivePath);

// The bytes of the file stored under that name, none when the archive has no such file. A file
// larger than maxBytes raises ArchiveError without being read.
std::optional<QByteArray> readSevenZipFile(const QString& archivePath, const QString& name, qint64 maxBytes);

// Writes a new archive at newArchivePath with every file of the archive (each with its time) but the
// one stored under name, then that name with the given bytes and time.
void copySevenZipArchiveWith(const QString& archivePath, const QString& newArchivePath, const QString& name,
                             const QByteArray& bytes, const QDateTime& time);
