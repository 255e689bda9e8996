#include "engine/SevenZipArchive.h"

#include "util/Errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

constexpr qint64 kBlockSize = 1 << 20;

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

[[noreturn]] void fail(archive* a, const QString& what) {
    const char* reason = a ? archive_error_string(a) : nullptr;
    throw ArchiveError(reason ? what + QStringLiteral(": ") + QString::fromLocal8Bit(reason) : what);
}

// Makes a folder the working folder for as long as it lives.
class WorkingFolderChange {
public:
    explicit WorkingFolderChange(const QString& folder) : previous(QDir::currentPath()) {
        if (!QDir::setCurrent(folder))
            throw ArchiveError(QStringLiteral("Cannot enter folder \"%1\"").arg(folder));
    }
    ~WorkingFolderChange() { QDir::setCurrent(previous); }
    WorkingFolderChange(const WorkingFolderChange&) = delete;
    WorkingFolderChange& operator=(const WorkingFolderChange&) = delete;

private:
    QString previous;
};

ArchivePtr openReader(const QString& archivePath) {
    ArchivePtr reader(archive_read_new());
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), kBlockSize) !=
        ARCHIVE_OK)
        fail(reader.get(), QStringLiteral("Cannot open archive \"%1\"").arg(archivePath));
    return reader;
}

void copyData(archive* reader, archive* writer, const QString& entryName) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK)
            fail(reader, QStringLiteral("Cannot extract \"%1\"").arg(entryName));
        if (archive_write_data_block(writer, buffer, size, offset) != ARCHIVE_OK)
            fail(writer, QStringLiteral("Cannot extract \"%1\"").arg(entryName));
    }
}

// The sizes the archive's index declares, checked before anything is unpacked: a damaged or
// crafted index can declare files far larger than the archive, and unpacking them would fill the
// disk. Reading only the headers does not unpack the data.
void checkDeclaredSizes(const QString& archivePath, const QString& destinationFolder) {
    ArchivePtr reader = openReader(archivePath);
    const qint64 available = QStorageInfo(destinationFolder).bytesAvailable();
    qint64 total = 0;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG || !archive_entry_size_is_set(entry))
            continue;
        const la_int64_t size = archive_entry_size(entry);
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        if (size < 0 || size > kLargestArchivedFile)
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" declares %2 bytes, more than a backup holds")
                                   .arg(name)
                                   .arg(size));
        total += size;
        if (available >= 0 && total > available)
            throw ArchiveError(QStringLiteral("Archive \"%1\" declares %2 bytes or more, more than the %3 bytes free in \"%4\"")
                                   .arg(archivePath)
                                   .arg(total)
                                   .arg(available)
                                   .arg(destinationFolder));
    }
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
}

} // namespace

const char* const kBackupCompression = "compression=lzma2,compression-level=1";

void SevenZipWriter::Free::operator()(archive* a) const {
    if (a)
        archive_write_free(a);
}

SevenZipWriter::SevenZipWriter(const QString& archivePath, const char* options)
    : writer(archive_write_new()), path(archivePath) {
    if (archive_write_set_format_7zip(writer.get()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("The 7z format is not available"));
    if (archive_write_set_options(writer.get(), options) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("The 7z writer does not take \"%1\"").arg(QLatin1String(options)));
    if (archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("Cannot create archive \"%1\"").arg(archivePath));
}

SevenZipWriter::~SevenZipWriter() = default;

void SevenZipWriter::addFile(const QString& absolutePath, const QString& relativePath) {
    QFile file(absolutePath);
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveError(QStringLiteral("Cannot read \"%1\": %2").arg(absolutePath, file.errorString()));
    const QFileInfo info(file);
    EntryPtr entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), relativePath.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), info.size());
    archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("Cannot add \"%1\" to the archive").arg(relativePath));
    QByteArray block;
    while (!(block = file.read(kBlockSize)).isEmpty()) {
        if (archive_write_data(writer.get(), block.constData(), static_cast<size_t>(block.size())) < 0)
            fail(writer.get(), QStringLiteral("Cannot add \"%1\" to the archive").arg(relativePath));
    }
    if (file.error() != QFileDevice::NoError)
        throw ArchiveError(QStringLiteral("Cannot read \"%1\": %2").arg(absolutePath, file.errorString()));
}

void SevenZipWriter::close() {
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail(writer.get(), QStringLiteral("Cannot write archive \"%1\"").arg(path));
}

QStringList filesBelowFolder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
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
    if (!QDir().mkpath(destinationFolder))
        throw ArchiveError(QStringLiteral("Cannot create folder \"%1\"").arg(destinationFolder));
    checkDeclaredSizes(archivePath, destinationFolder);
    ArchivePtr reader = openReader(archivePath);
    ArchivePtr disk(archive_write_disk_new());
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    const QDir destination(destinationFolder);
    // libarchive writes relative to the working folder and, secured, refuses absolute paths.
    const WorkingFolderChange intoDestination(destination.absolutePath());
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        const mode_t type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr)
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" is not a file or a folder").arg(name));
        // Checked here as well as by libarchive: the entry must stay below the destination.
        const QString target = QDir::cleanPath(destination.absoluteFilePath(name));
        if (type == AE_IFDIR && target == QDir::cleanPath(destination.absolutePath()))
            continue;
        if (QDir::isAbsolutePath(name) || name.split(u'/').contains(QStringLiteral("..")) ||
            !target.startsWith(QDir::cleanPath(destination.absolutePath()) + u'/'))
            throw ArchiveError(QStringLiteral("Archive entry \"%1\" lies outside the folder").arg(name));
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            fail(disk.get(), QStringLiteral("Cannot extract \"%1\"").arg(name));
        if (type == AE_IFREG)
            copyData(reader.get(), disk.get(), name);
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            fail(disk.get(), QStringLiteral("Cannot extract \"%1\"").arg(name));
    }
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        fail(disk.get(), QStringLiteral("Cannot extract archive \"%1\"").arg(archivePath));
}

QStringList listSevenZipArchive(const QString& archivePath) {
    ArchivePtr reader = openReader(archivePath);
    QStringList names;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) == AE_IFREG)
            names.append(QString::fromUtf8(archive_entry_pathname_utf8(entry)));
        archive_read_data_skip(reader.get());
    }
    if (status != ARCHIVE_EOF)
        fail(reader.get(), QStringLiteral("Cannot read archive \"%1\"").arg(archivePath));
    return names;
}
