#pragma once

#include <QDateTime>
#include <QString>

struct AppSettings;
struct AppState;

// The archive's file name for a moment in local time: YYYYMMDD_HHMMSS.7z.
QString backupArchiveName(const QDateTime& localTime);

// Packs the temp folder into a new archive in the backup folder (created when missing; its parent
// must exist), named after the current local time, logs "FTP Backup <path>" and returns the path.
// An existing archive is never replaced: when this second's name is taken, the next second's is
// used. Raises ArchiveError, logging nothing, when the archive cannot be written.
QString createBackupArchive(AppState& state);

// True when the backup folder holds at least one "*.7z" file.
bool hasBackupArchive(const AppSettings& settings);

// The full path of the "*.7z" file in the backup folder with the latest last-write time (of equal
// times, the first by name), or the empty text when there is none.
QString newestBackupArchive(const AppSettings& settings);
