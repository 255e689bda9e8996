#pragma once

#include <QString>

struct AppSettings;

// The temp folder (lFldTemp ending with "/") that an upload run downloads into and a rollback
// extracts into. Both empty it, so it must be set and must not hold the local folder or the backup
// folder: raises FileError otherwise, before anything is touched.
QString tempFolderOf(const AppSettings& settings);

// The backup folder (lFldBck ending with "/"), or the empty text when it is not set.
QString backupFolderOf(const AppSettings& settings);

// Empties the temp folder when it exists, else creates it (its parent must exist). Raises FileError
// when it cannot be created.
void prepareTempFolder(const QString& folder);

// Deletes everything inside a local folder (which ends with "/"), hidden items included; what cannot
// be deleted stays, silently. The folder itself stays. A symbolic link is removed, never followed.
// An empty folder text names no folder and leaves everything alone.
void clearFolder(const QString& folder);
