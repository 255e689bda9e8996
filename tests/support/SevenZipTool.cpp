/*
 * Helps archive tests. It runs the 7-Zip command-line tool and reads its technical listing. It
 * writes 7z archives through libarchive with any entry types and paths a test chooses. It also
 * assembles by hand a minimal 7z file whose index declares a size that differs from its stored
 * data. withRunRecord adds the run manifest's name to an expected file list.
 */
#include "SevenZipTool.h"

#include "engine/RunManifest.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

QString sevenZipCommand() {
    const QString zz = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    // Prefers 7zz and falls back to 7z; the result is empty when neither is on PATH.
    return zz.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("7z")) : zz;
}

int run7z(const QStringList& arguments, QString* output, const QString& workingFolder) {
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(sevenZipCommand(), arguments);
    // Returns -1 when the process fails to start or runs past 60 seconds; output is read only
    // after a normal finish.
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
}

QStringList filesListedBy7z(const QString& archivePath) {
    QString listing;
    // A failed listing, from a missing tool, an unreadable archive or a nonzero exit, gives an
    // empty list.
    if (run7z({QStringLiteral("l"), QStringLiteral("-slt"), archivePath}, &listing) != 0)
        return {};
    // -slt gives one block of "Key = value" lines per stored item, after a "----------" line.
    QStringList files;
    QString path;
    bool folder = false;
    // Everything before the first dashed line describes the archive itself and is dropped.
    const QStringList lines = listing.section(QStringLiteral("----------"), 1).split(u'\n');
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QStringLiteral("Path = "))) {
            path = line.mid(7);
            folder = false;
        } else if (line.startsWith(QStringLiteral("Folder = +")) ||
                   line.startsWith(QStringLiteral("Attributes = D"))) {
            // Either field marks the item as a folder, whichever of them the listing uses.
            folder = true;
        } else if (line.isEmpty() && !path.isEmpty()) {
            if (!folder)
                files.append(path);
            path.clear();
        }
    }
    // The last block may end without a blank line, so it is flushed here.
    if (!path.isEmpty() && !folder)
        files.append(path);
    files.sort();
    return files;
}

void writeCraftedArchive(const QString& path, const QList<CraftedEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    // On failure QVERIFY records the test failure and returns from this function at once.
    QVERIFY(archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK);
    for (const CraftedEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.linkTarget.constData());
        // Links and folders carry no data, so their size is zero and no data is written for them.
        archive_entry_set_size(entry, e.type == AE_IFREG ? e.content.size() : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG)
            archive_write_data(a, e.content.constData(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

namespace {

quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray littleEndian(quint64 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The 7z index's variable-length number, in its longest form (a 0xFF byte and eight more), which
// holds any value.
QByteArray sevenZipNumber(quint64 value) {
    // For example, 5 becomes the single byte 0x05, while 200 takes nine bytes: 0xFF followed by
    // 200 in eight little-endian bytes.
    return value < 0x80 ? littleEndian(value, 1) : QByteArray(1, char(0xFF)) + littleEndian(value, 8);
}

} // namespace

QByteArray sevenZipDeclaringSize(const QByteArray& name, quint64 declaredSize, const QByteArray& data) {
    QByteArray utf16;
    for (const char c : name)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    // The name is ASCII widened to UTF-16 little-endian, followed by a two-byte zero terminator.
    utf16 += QByteArray(2, '\0');
    // Header, main streams: one packed stream of the data, one folder with the copy coder whose
    // output is the declared size, the data's checksum (libarchive wants one); then the file's name.
    const QByteArray header = QByteArray("\x01\x04\x06\x00\x01\x09", 6) + sevenZipNumber(quint64(data.size())) +
                              QByteArray("\x00\x07\x0B\x01\x00\x01\x01\x00\x0C", 9) +
                              sevenZipNumber(declaredSize) + QByteArray("\x00\x08\x0A\x01", 4) +
                              littleEndian(crc32Of(data), 4) + QByteArray("\x00\x00\x05\x01\x11", 5) +
                              sevenZipNumber(quint64(utf16.size() + 1)) + QByteArray(1, '\0') + utf16 +
                              QByteArray("\x00\x00", 2);
    // The start header gives the index's offset after the data (the data's size), the index's
    // length and the index's CRC.
    const QByteArray startHeader = littleEndian(quint64(data.size()), 8) + littleEndian(quint64(header.size()), 8) +
                                   littleEndian(crc32Of(header), 4);
    // The signature comes first, then the CRC of the start header, then the start header, the data
    // and finally the index.
    return QByteArray("7z\xBC\xAF\x27\x1C\x00\x04", 8) + littleEndian(crc32Of(startHeader), 4) + startHeader +
           data + header;
}

QStringList withRunRecord(QStringList files) {
    files.append(QLatin1String(kRunManifestName));
    // Sorted, so the result compares directly with the sorted list from filesListedBy7z.
    files.sort();
    return files;
}
