#pragma once

#include <QString>

struct AppState;

// How a rollback ended.
enum class RollbackResult {
    // No "*.7z" file in the backup folder: nothing was done.
    nothingToRestore,
    // Every step succeeded; the archive has its new name unless "File rename failed" was shown.
    restored,
    // A step of the tree upload failed (and was logged); the archive keeps its name.
    incomplete,
};

// Restores the newest backup archive onto the server below the remote base folder, each file with
// the time it has in the archive, and, when every step succeeded, renames it so that it is not taken
// again; then reloads both lists. An archive without files is said so in the log. An archive entry that would land outside
// the temp folder is refused with ArchiveError before anything is uploaded. Errors outside the tree
// upload go on to the caller. A dropped connection is made again and the file in flight sent again;
// cancelled, the rollback keeps what it put back, leaves the archive its name, reloads both lists
// and raises RunCancelled.
RollbackResult rollBackLastUpload(AppState& state);

// Uploads everything below a local folder (ending with "/") into the session's current folder,
// recreating its folders and giving each file its local modification time; a failed step is logged
// and skips the rest of its folder. True when every
// step succeeded.
bool uploadFolderTree(AppState& state, const QString& localFolder);
