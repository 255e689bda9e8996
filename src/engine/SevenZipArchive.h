#pragma once

#include <QString>
#include <QStringList>

// 7z archives through libarchive: the backups of the files an upload run replaces, and the
// restoring of such a backup. Failures raise ArchiveError with libarchive's message.

// Packs every file below the folder into a new 7z archive at archivePath, each under its path
// relative to the folder ("sub/a.txt"). A folder without files gives an archive without entries.
void writeSevenZipArchive(const QString& sourceFolder, const QString& archivePath);

// Extracts every entry of the archive below destinationFolder, creating folders as needed.
// Entries that would land outside the destination (absolute paths, "..", through a symbolic
// link) and entries that are neither files nor folders are refused with ArchiveError.
void extractSevenZipArchive(const QString& archivePath, const QString& destinationFolder);

// The relative paths of the files stored in the archive, in stored order.
QStringList listSevenZipArchive(const QString& archivePath);
