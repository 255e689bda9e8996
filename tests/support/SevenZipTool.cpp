#include "SevenZipTool.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

QString sevenZipCommand() {
    const QString zz = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    return zz.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("7z")) : zz;
}

int run7z(const QStringList& arguments, QString* output, const QString& workingFolder) {
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(sevenZipCommand(), arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
}

QStringList filesListedBy7z(const QString& archivePath) {
    QString listing;
    if (run7z({QStringLiteral("l"), QStringLiteral("-slt"), archivePath}, &listing) != 0)
        return {};
    // -slt gives one block of "Key = value" lines per stored item, after a "----------" line.
    QStringList files;
    QString path;
    bool folder = false;
    const QStringList lines = listing.section(QStringLiteral("----------"), 1).split(u'\n');
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QStringLiteral("Path = "))) {
            path = line.mid(7);
            folder = false;
        } else if (line.startsWith(QStringLiteral("Folder = +")) ||
                   line.startsWith(QStringLiteral("Attributes = D"))) {
            folder = true;
        } else if (line.isEmpty() && !path.isEmpty()) {
            if (!folder)
                files.append(path);
            path.clear();
        }
    }
    if (!path.isEmpty() && !folder)
        files.append(path);
    files.sort();
    return files;
}

void writeCraftedArchive(const QString& path, const QList<CraftedEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    QVERIFY(archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK);
    for (const CraftedEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.linkTarget.constData());
        archive_entry_set_size(entry, e.type == AE_IFREG ? e.content.size() : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG)
            archive_write_data(a, e.content.constData(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}
