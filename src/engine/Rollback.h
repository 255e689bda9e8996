#pragma once

#include <QString>

struct AppState;

// Restores the newest backup archive onto the server below the remote base folder and, when every
// step succeeded, renames it so that it is not taken again. Errors outside the tree upload go on
// to the caller.
void rollBackLastUpload(AppState& state);

// Uploads everything below a local folder (ending with "/") into the session's current folder,
// recreating its folders; a failed step is logged and skips the rest of its folder. True when every
// step succeeded.
bool uploadFolderTree(AppState& state, const QString& localFolder);
