/*
 * Reads and writes the backups' 7z archives through libarchive. SevenZipWriter builds an archive
 * entry by entry, and close() finishes it. Listing, reading one entry and copying with one entry
 * replaced each work through a fresh reader. Extraction reads the archive twice: first it checks
 * the declared sizes against the free space, then it writes every file through descriptors opened
 * one name at a time below the destination, never following a symbolic link. Folder times are
 * given only after every file has been written.
 */
#include "engine/SevenZipArchive.h"

#include "util/Errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// One MiB: the reader's block size, the chunk addFile reads, and the largest zero buffer written
// for a hole.
constexpr qint64 kBlockSize = 1 << 20;

// Frees a reader; a null pointer is skipped.
struct ArchiveDeleter {
    void operator()(archive* a) const {
        if (a)
            archive_free(a);
    }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

// Adds libarchive's own reason when it has one, so that the message says why as well as what.
[[noreturn]] void fail(archive* a, const QString& what) {
    const char* reason = a ? archive_error_string(a) : nullptr;
    throw ArchiveError(reason ? what + QStringLiteral(": ") + QString::fromLocal8Bit(reason) : what);
}

// Only the 7z format is enabled, so an archive of any other kind fails to open here.
ArchivePtr openReader(const QString& archivePath) {
    ArchivePtr reader(archive_read_new());
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), kBlockSize) !=
        ARCHIVE_OK)
        fail(reader.get(), QStringLiteral("Cannot open archive \"%1\"").arg(archivePath));
    return reader;
}

// The sizes the archive's index declares, checked before anything is unpacked: a damaged or
// crafted index can declare files far larger than the archive, and unpacking them would fill the
// disk. Reading only the headers does not unpack the data.
void checkDeclaredSizes(const QString& archivePath, const QString& destinationFolder) {
    ArchivePtr reader = openReader(archivePath);
    // A negative figure means the free space is unknown; the total check is then skipped, while
    // the cap on each entry still holds.
    const qint64 available = QStorageInfo(destinationFolder).bytesAvailable();
    qint64 total = 0;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // Folders, other kinds and entries with no declared size add nothing to the total.
        if (archive_entry_filetype(entry) != AE_IFREG || !archive_entry_size_is_set(entry))
            continue;
        const la_int64_t size = archive_entry_size(entry);
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        if (size < 0 || size > kLargestArchivedFile)
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" declares %2 bytes, more than a backup holds")
                                   .arg(name)
                                   .arg(size));
        total += size;
        // With 10 MiB free, entries of 6 and 5 MiB each pass the cap, but the second brings the
        // total to 11 MiB and raises.
        if (available >= 0 && total > available)
            throw ArchiveError(QStringLiteral("Archive \"%1\" declares %2 bytes or more, more than the %3 bytes free in \"%4\"")
                                   .arg(archivePath)
                                   .arg(total)
                                   .arg(available)
                                   .arg(destinationFolder));
    }
    // Any status other than a clean end means the index could not be read whole.
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
}

// Extraction writes every entry itself, one name of its path at a time below a descriptor of the
// destination: nothing depends on the process's working folder (which a run on a worker must not
// change: a portable run finds its settings by a relative name), and no name is ever followed as a
// symbolic link, so a link already in the folder cannot lead a write outside it.
class Descriptor {
public:
    // Owns one file descriptor; -1 means none, and the destructor closes only a real one.
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    // The swap hands the old descriptor to the source, which closes it when it is destroyed;
    // openFolderPath relies on this to close each folder as it steps into the next.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    int get() const { return fd; }

private:
    int fd;
};

QString systemReason(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

[[noreturn]] void failEntry(const QString& name, int error) {
    throw ArchiveError(QStringLiteral("Cannot extract \"%1\": %2").arg(name, systemReason(error)));
}

// The names of the entry's path, from the top. A path that is absolute or climbs with ".." is
// refused; empty names and "." (as in "./a" or "a//b") are left out.
QList<QByteArray> entryNames(const QString& name) {
    // Refused before splitting: an empty name, an absolute path, or one that starts with a
    // backslash.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(u'\\'))
        throw ArchiveError(QStringLiteral("Archive entry \"%1\" lies outside the folder").arg(name));
    QList<QByteArray> names;
    // "./a//b" gives "a" and "b"; "a/../b" raises; "." and "./" give no names at all.
    for (const QString& part : name.split(u'/')) {
        if (part == u"..")
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" lies outside the folder").arg(name));
        if (part.isEmpty() || part == u".")
            continue;
        names.append(QFile::encodeName(part));
    }
    return names;
}

// The folder of that name inside the parent, made when missing. A symbolic link there is refused,
// whatever it points to.
Descriptor openFolderIn(int parent, const QByteArray& folder, const QString& entryName) {
    // An existing entry of that name is not an error here; the open below settles whether it is a
    // real folder.
    if (::mkdirat(parent, folder.constData(), 0777) != 0 && errno != EEXIST)
        failEntry(entryName, errno);
    // With O_NOFOLLOW and O_DIRECTORY, a link there fails with ELOOP and a plain file with
    // ENOTDIR; both are refused.
    Descriptor opened(::openat(parent, folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw ArchiveError(
                QStringLiteral("Archive entry \"%1\" would be written through a symbolic link or a file")
                    .arg(entryName));
        failEntry(entryName, errno);
    }
    return opened;
}

// The folder the names lead to below the root, each made when missing.
Descriptor openFolderPath(int root, const QList<QByteArray>& names, qsizetype count,
                          const QString& entryName) {
    // The root is duplicated so that the steps below, which close each folder they leave, never
    // close the caller's root.
    Descriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0)
        failEntry(entryName, errno);
    // count is names.size() for a folder entry and one less for a file, whose last name is the
    // file itself.
    for (qsizetype i = 0; i < count; ++i)
        folder = openFolderIn(folder.get(), names.at(i), entryName);
    return folder;
}

// The time the entry gives a file or folder, as futimens takes it; the modification time stands in
// for an access time the archive does not hold.
std::array<timespec, 2> entryTimes(archive_entry* entry) {
    // Seconds and nanoseconds as the archive holds them; futimens takes the access time first and
    // the modification time second.
    const timespec modified{static_cast<time_t>(archive_entry_mtime(entry)),
                            static_cast<long>(archive_entry_mtime_nsec(entry))};
    const timespec accessed = archive_entry_atime_is_set(entry)
                                  ? timespec{static_cast<time_t>(archive_entry_atime(entry)),
                                             static_cast<long>(archive_entry_atime_nsec(entry))}
                                  : modified;
    return {accessed, modified};
}

void writeAll(int fd, const char* data, size_t size, off_t offset, const QString& entryName) {
    while (size > 0) {
        // pwrite writes at the block's own offset, so a gap between blocks stays a hole.
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            // An interrupted call is retried, and a short write carries on from where it stopped.
            if (errno == EINTR)
                continue;
            failEntry(entryName, errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
}

// Writes the file entry's data into a new file of that name in the folder, replacing a file there but
// never writing through a link.
void extractFile(archive* reader, archive_entry* entry, int folder, const QByteArray& fileName,
                 const QString& entryName) {
    // Only the permission bits, reduced by the umask as any new file's.
    const mode_t mode = archive_entry_perm(entry) & 0777;
    // O_TRUNC empties a file already there, and O_NOFOLLOW makes a link in its place fail with
    // ELOOP; an entry whose permissions are 0 gets 0644.
    Descriptor file(::openat(folder, fileName.constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode ? mode : 0644));
    if (file.get() < 0) {
        if (errno == ELOOP)
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" would be written through a symbolic link")
                                   .arg(entryName));
        failEntry(entryName, errno);
    }
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        // Each block comes with its offset in the file.
        const int status = archive_read_data_block(reader, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            fail(reader, QStringLiteral("Cannot extract \"%1\"").arg(entryName));
        writeAll(file.get(), static_cast<const char*>(buffer), size, static_cast<off_t>(offset), entryName);
    }
    // A file that ends in a hole has no block that reaches its end.
    if (archive_entry_size_is_set(entry) &&
        ::ftruncate(file.get(), static_cast<off_t>(archive_entry_size(entry))) != 0)
        failEntry(entryName, errno);
    // The times are set after the last write and the truncate, either of which would move the
    // modification time on.
    if (archive_entry_mtime_is_set(entry)) {
        const std::array<timespec, 2> times = entryTimes(entry);
        if (::futimens(file.get(), times.data()) != 0)
            failEntry(entryName, errno);
    }
}

} // namespace

// The writer's options for backups: LZMA2 at a low level, chosen for speed.
const char* const kBackupCompression = "compression=lzma2,compression-level=1";

// Frees a writer with libarchive's write-side call, skipping a null pointer.
void SevenZipWriter::Free::operator()(archive* a) const {
    if (a)
        archive_write_free(a);
}

// The format is set before the options, which name that format's settings, and both come before
// the file is opened; each failure raises from the constructor.
SevenZipWriter::SevenZipWriter(const QString& archivePath, const char* options)
    : writer(archive_write_new()), path(archivePath) {
    if (archive_write_set_format_7zip(writer.get()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("The 7z format is not available"));
    if (archive_write_set_options(writer.get(), options) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("The 7z writer does not take \"%1\"").arg(QLatin1String(options)));
    if (archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("Cannot create archive \"%1\"").arg(archivePath));
}

// Destruction only frees the writer; finishing the archive, and any error in doing so, happens in
// close().
SevenZipWriter::~SevenZipWriter() = default;

void SevenZipWriter::addFile(const QString& absolutePath, const QString& relativePath) {
    QFile file(absolutePath);
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveError(QStringLiteral("Cannot read \"%1\": %2").arg(absolutePath, file.errorString()));
    // The size is taken from the open file before its data is read, and the header declares it as
    // the entry's size.
    const QFileInfo info(file);
    EntryPtr entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), relativePath.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), info.size());
    // Only whole seconds of the file's time are kept, and the permissions are always 0644,
    // whatever the source had.
    archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("Cannot add \"%1\" to the archive").arg(relativePath));
    QByteArray block;
    // An empty read ends the loop both at the end of the file and on an error, so the error is
    // checked afterwards.
    while (!(block = file.read(kBlockSize)).isEmpty()) {
        if (archive_write_data(writer.get(), block.constData(), static_cast<size_t>(block.size())) < 0)
            fail(writer.get(), QStringLiteral("Cannot add \"%1\" to the archive").arg(relativePath));
    }
    if (file.error() != QFileDevice::NoError)
        throw ArchiveError(QStringLiteral("Cannot read \"%1\": %2").arg(absolutePath, file.errorString()));
}

// Writes only the header: the caller then supplies the entry's bytes through writeData, as
// copySevenZipArchiveWith does.
void SevenZipWriter::beginFile(const QString& relativePath, qint64 size, qint64 modifiedSecs) {
    EntryPtr entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), relativePath.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(modifiedSecs), 0);
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("Cannot add \"%1\" to the archive").arg(relativePath));
}

void SevenZipWriter::writeData(const char* data, qint64 size, const QString& relativePath) {
    // A size of zero or less writes nothing.
    if (size > 0 && archive_write_data(writer.get(), data, static_cast<size_t>(size)) < 0)
        fail(writer.get(), QStringLiteral("Cannot add \"%1\" to the archive").arg(relativePath));
}

// Writes out the index and ends the archive; its errors surface here.
void SevenZipWriter::close() {
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("Cannot write archive \"%1\"").arg(path));
}

QStringList filesBelowFolder(const QString& folder) {
    QStringList files;
    // Hidden files are included; folders themselves are not listed, so an empty folder never
    // reaches the archive.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    // Sorted, so that the archive's entries come in the same order on every run.
    files.sort();
    return files;
}

void writeSevenZipArchive(const QString& sourceFolder, const QString& archivePath) {
    SevenZipWriter writer(archivePath);
    const QDir base(sourceFolder);
    for (const QString& relative : filesBelowFolder(sourceFolder))
        writer.addFile(base.filePath(relative), relative);
    writer.close();
}

void extractSevenZipArchive(const QString& archivePath, const QString& destinationFolder) {
    // The destination is made first, since the size check asks its volume how much space is free.
    if (!QDir().mkpath(destinationFolder))
        throw ArchiveError(QStringLiteral("Cannot create folder \"%1\"").arg(destinationFolder));
    // The size check walks the whole index with its own reader; extraction then opens the archive
    // again from the start.
    checkDeclaredSizes(archivePath, destinationFolder);
    ArchivePtr reader = openReader(archivePath);
    // Every write goes through this one descriptor; nothing below it is opened by a full path.
    const Descriptor root(
        ::open(QFile::encodeName(destinationFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        throw ArchiveError(
            QStringLiteral("Cannot open folder \"%1\": %2").arg(destinationFolder, systemReason(errno)));
    // Folder times are given last: a file written into a folder afterwards would change its time.
    struct FolderTime {
        QList<QByteArray> names;
        QString entryName;
        std::array<timespec, 2> times;
    };
    // Each folder's names are kept instead of its descriptor, and the folder is opened again at
    // the end.
    std::vector<FolderTime> folderTimes;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        const mode_t type = archive_entry_filetype(entry);
        // Links, devices and hard-link entries are refused before any of their names is used.
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr)
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" is not a file or a folder").arg(name));
        const QList<QByteArray> names = entryNames(name);
        if (type == AE_IFDIR) {
            // A folder entry with no names, such as ".", is the destination itself and is skipped.
            if (names.isEmpty())
                continue;
            openFolderPath(root.get(), names, names.size(), name);
            if (archive_entry_mtime_is_set(entry))
                folderTimes.push_back({names, name, entryTimes(entry)});
            continue;
        }
        // A file entry must name something below the root: "." or "./" as a file raises.
        if (names.isEmpty())
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" lies outside the folder").arg(name));
        const Descriptor folder = openFolderPath(root.get(), names, names.size() - 1, name);
        // extractFile reads the entry's data from this same reader, so it has to run before the
        // next header is read.
        extractFile(reader.get(), entry, folder.get(), names.last(), name);
    }
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
    // When a folder is named twice, the later entry's time is applied last and stays.
    for (const FolderTime& folder : folderTimes) {
        const Descriptor opened =
            openFolderPath(root.get(), folder.names, folder.names.size(), folder.entryName);
        if (::futimens(opened.get(), folder.times.data()) != 0)
            failEntry(folder.entryName, errno);
    }
}

QStringList listSevenZipArchive(const QString& archivePath) {
    ArchivePtr reader = openReader(archivePath);
    QStringList names;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // Only regular files are listed, in archive order.
        if (archive_entry_filetype(entry) == AE_IFREG)
            names.append(QString::fromUtf8(archive_entry_pathname_utf8(entry)));
        archive_read_data_skip(reader.get());
    }
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
    return names;
}

std::optional<QByteArray> readSevenZipFile(const QString& archivePath, const QString& name, qint64 maxBytes) {
    ArchivePtr reader = openReader(archivePath);
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // The first regular entry of exactly that name is the one read; every other entry is
        // skipped.
        if (archive_entry_filetype(entry) != AE_IFREG ||
            QString::fromUtf8(archive_entry_pathname_utf8(entry)) != name) {
            archive_read_data_skip(reader.get());
            continue;
        }
        // A declared size over the cap raises before any data is read.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxBytes)
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" declares %2 bytes, more than it may hold")
                                   .arg(name)
                                   .arg(archive_entry_size(entry)));
        QByteArray bytes;
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(reader.get(), &buffer, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK)
                fail(reader.get(), QStringLiteral("Cannot read \"%1\"").arg(name));
            // The declared size may lie: what arrives is capped as well, holes included.
            if (offset < 0 || offset + static_cast<qint64>(size) > maxBytes)
                throw ArchiveError(QStringLiteral("Archive entry \"%1\" holds more than it may").arg(name));
            // A hole before the block is filled with zeros: a block at offset 10, with 4 bytes
            // held so far, adds 6 zeros first.
            if (offset > bytes.size())
                bytes.append(QByteArray(static_cast<qsizetype>(offset) - bytes.size(), '\0'));
            // Replacing at the offset writes the block over bytes already held, or appends it at
            // the end.
            bytes.replace(static_cast<qsizetype>(offset), static_cast<qsizetype>(size),
                          QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(size)));
        }
        return bytes;
    }
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
    // No regular entry of that name: the archive simply has none.
    return std::nullopt;
}

void copySevenZipArchiveWith(const QString& archivePath, const QString& newArchivePath, const QString& name,
                             const QByteArray& bytes, const QDateTime& time) {
    // Reads the old archive and writes the new one at the same time, entry by entry.
    ArchivePtr reader = openReader(archivePath);
    SevenZipWriter writer(newArchivePath);
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString stored = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        // Folders and other kinds are dropped, and so is any entry that already has the given
        // name; that entry is written again at the end.
        if (archive_entry_filetype(entry) != AE_IFREG || stored == name) {
            archive_read_data_skip(reader.get());
            continue;
        }
        // An entry without a declared size counts as empty, so any data it holds raises below.
        const qint64 size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (size < 0 || size > kLargestArchivedFile)
            throw ArchiveError(
                QStringLiteral("Archive entry \"%1\" declares %2 bytes, more than a backup holds")
                    .arg(stored)
                    .arg(size));
        // The entry keeps its name and the whole seconds of its time; its permissions become 0644.
        writer.beginFile(stored, size, archive_entry_mtime(entry));
        const void* buffer = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        qint64 written = 0;
        for (;;) {
            const int read = archive_read_data_block(reader.get(), &buffer, &length, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK)
                fail(reader.get(), QStringLiteral("Cannot read \"%1\"").arg(stored));
            // Blocks must move forward and stay within the declared size, since the writer has
            // already been given that size.
            if (offset < written || offset + static_cast<qint64>(length) > size)
                throw ArchiveError(
                    QStringLiteral("Archive entry \"%1\" holds more than it declares").arg(stored));
            // A hole before the block is written as the zeros it stands for.
            const QByteArray zeros(static_cast<qsizetype>(std::min<qint64>(offset - written, kBlockSize)),
                                   '\0');
            // A 3 MiB gap is written from a 1 MiB buffer three times.
            while (written < offset) {
                const qint64 part = std::min<qint64>(offset - written, zeros.size());
                writer.writeData(zeros.constData(), part, stored);
                written += part;
            }
            writer.writeData(static_cast<const char*>(buffer), static_cast<qint64>(length), stored);
            written += static_cast<qint64>(length);
        }
        // A trailing hole is written as zeros too, so the entry holds exactly the size it
        // declared.
        const QByteArray zeros(static_cast<qsizetype>(std::min<qint64>(size - written, kBlockSize)), '\0');
        while (written < size) {
            const qint64 part = std::min<qint64>(size - written, zeros.size());
            writer.writeData(zeros.constData(), part, stored);
            written += part;
        }
    }
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
    // The given entry goes last, with its time in whole seconds.
    writer.beginFile(name, bytes.size(), time.toSecsSinceEpoch());
    writer.writeData(bytes.constData(), bytes.size(), name);
    // The new archive is complete only once close returns.
    writer.close();
}
