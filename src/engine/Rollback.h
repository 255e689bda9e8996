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
// again; then reloads both lists. An archive without files is said so in the log. An archive entry
// that would land outside the temp folder is refused with ArchiveError before anything is uploaded.
//
// Roll Back writes only what it has seen: it lists the remote tree first, and before it puts a file
// back over one on the server, it fetches the server's version, with its time, into an archive of its
// own in the "before-rollback" folder below the backup folder (logged as "FTP Backup <path>"), which
// neither the next Roll Back nor the check for an archive takes. A file whose folder the listing
// could not show completely, or whose version on the server could not be archived, is not written:
// its step fails as any failed step does. Errors outside the tree upload go on to the caller, before
// anything is written when they come from the listing or the archiving. A dropped connection is made
// again and the file in flight fetched or sent again; cancelled, the rollback keeps what it put back,
// leaves the archive its name, reloads both lists and raises RunCancelled.
RollbackResult rollBackLastUpload(AppState& state);

// Uploads everything below a local folder (ending with "/") into the session's current folder,
// recreating its folders and giving each file its local modification time; a failed step is logged
// and skips the rest of its folder. The current folder's tree is listed first, and only files it
// shows absent (or that go into folders this call makes) are written: a file there already is in no
// archive and is not replaced, and its step fails. True when every step succeeded.
bool uploadFolderTree(AppState& state, const QString& localFolder);
