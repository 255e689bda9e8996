#pragma once

#include "engine/FileList.h"

#include <QString>
#include <functional>

struct AppState;

// Called with the relative path of each remote folder before it is listed; true skips that folder
// and everything below it.
using ListingProgress = std::function<bool(const QString& relativeFolder)>;

// Replaces the list with the remote tree below the folder (the session's current folder when empty,
// else the session changes into it first and stays there), sorted. With notRecursive only that one
// folder is listed. A folder that cannot be listed adds one log line and is skipped; any other error
// leaves the list empty and is shown in an error box.
void loadRemoteFileList(AppState& state, TFileList& list, const QString& folder, bool notRecursive,
                        const ListingProgress& callback = ListingProgress());

// Lists one folder, given by its path relative to the session's current folder, and, unless
// notRecursive, every folder below it, appending the entries to the list. False when the folder
// itself was skipped or could not be listed.
bool scanRemoteFolder(AppState& state, TFileList& list, const QString& relativeFolder, bool notRecursive,
                      const ListingProgress& callback);
