#pragma once

#include <QDateTime>
#include <QString>

struct AppSettings;
struct AppState;

// The archive's file name for a moment in local time: YYYYMMDD_HHMMSS.7z.
QString backupArchiveName(const QDateTime& localTime);

// Packs the temp folder into a new archive in the backup folder, named after the current local time,
// logs "FTP Backup <path>" and returns the path. Raises ArchiveError when it cannot be written.
QString createBackupArchive(AppState& state);

// True when the backup folder holds at least one "*.7z" file.
bool hasBackupArchive(const AppSettings& settings);
