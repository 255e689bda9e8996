#pragma once

#include "engine/FileList.h"

#include <QString>
#include <functional>

struct AppState;

// Called with the relative path of each remote folder before it is listed; true skips that folder
// and everything below it.
using ListingProgress = std::function<bool(const QString& relativeFolder)>;

// How far one remote listing goes: a server-side link loop or a tree without end must neither
// hang the program nor fill its memory.
struct RemoteListingBounds {
    // Folders below the listed folder, the listed folder itself being at depth 0.
    int maxDepth = 64;
    // Entries of the whole tree.
    qsizetype maxEntries = 1000000;
};

// Replaces the list with the remote tree below the folder (the session's current folder when empty,
// else the session changes into it first and stays there), sorted. With notRecursive only that one
// folder is listed. A folder that cannot be listed adds one log line and is skipped; so does one
// deeper than the bounds allow, one that is a folder already on the path (a link back up the tree)
// and, once the tree holds the most entries allowed, every folder not listed yet. Each skipped
// folder is marked unlisted in the list; so is a folder whose listing has lines that could not be
// read (one log line names the first), whose entries that were read are kept all the same. A
// recursive listing follows each link whose listing does not say what it leads to: one to a folder
// is listed like a folder under its own name, one to a file stays a link (stores go through it), and
// one that leads nowhere, or nowhere the walk could learn, gets the kind ditSymbolicLinkUnresolved
// and its path is marked unlisted. Any other error leaves the list empty and is shown in an error
// box, except RunCancelled, which leaves it empty and goes on to the caller.
void loadRemoteFileList(AppState& state, TFileList& list, const QString& folder, bool notRecursive,
                        const ListingProgress& callback = ListingProgress(),
                        const RemoteListingBounds& bounds = RemoteListingBounds());

// Lists one folder, given by its path relative to the session's current folder, and, unless
// notRecursive, every folder below it, appending the entries to the list. False when the folder
// itself was skipped or could not be listed.
bool scanRemoteFolder(AppState& state, TFileList& list, const QString& relativeFolder, bool notRecursive,
                      const ListingProgress& callback,
                      const RemoteListingBounds& bounds = RemoteListingBounds());
