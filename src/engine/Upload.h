#pragma once

#include "engine/WorkFolders.h"

#include <QString>
#include <QStringList>

struct AppState;

// Uploads the LocalFileList entry at the index when its verdict is ">" or "N", gives the remote file
// the local file's time, and reads the folders it changed again on both sides (reloadFolders), the
// rest of both lists staying as it was. Missing remote folders on the way are created; a folder
// entry only has its folder created. A dropped connection is made again and the file sent again.
// An entry with any other verdict sends nothing and has the local list loaded again. Errors go on to
// the caller; cancelled, it reads the same folders again and raises RunCancelled.
void uploadFile(AppState& state, int index);

// The upload run: every remote file it will replace is fetched into the temp folder and archived,
// then every new and changed entry is uploaded, and both lists are reloaded. The user interface hears
// of each phase, file and block, and of each entry uploaded. A dropped connection is made again and
// the entry in flight done again. Errors go on to the caller; what was done stays done. Cancelled,
// the run keeps what it did, removes its archive when nothing was uploaded yet (so that Roll Back
// still finds the run before), reloads both lists and raises RunCancelled. With removeRemoteOnly the
// run also removes every entry only on the server (RemovalPlan): their files are fetched into the
// same archive with the replaced ones, and they go after the uploads. confirmedRemovals, when given,
// are the paths the user agreed to remove (removalPaths): a run that finds others to remove (the
// server changed since the question) raises KestruneError before it changes anything.
void uploadAll(AppState& state, bool removeRemoteOnly = false,
               const QStringList* confirmedRemovals = nullptr);

// Reloads RemoteFileList from the remote base folder, then LocalFileList, which gives every entry its
// verdict.
void reloadBothLists(AppState& state);

// The end of a cancelled operation, reported as the reloading phase: the cancel flag is cleared, a
// control connection that is gone is made again, and both lists are reloaded, so that they show what
// the operation got done. A second cancel skips the rest of it: the remote list is then left empty
// and not listed (every local entry "?") until the next listing, and a line in the log says so.
void reloadAfterCancel(AppState& state);

// The remote grid's "Refresh": RemoteFileList listed again from the remote base folder, each folder
// reported in the listing phase. Cancel stops it within a second and raises RunCancelled; the list
// then holds what was listed before, with the rest marked unlisted (or nothing, not listed, when a
// folder's listing was cut).
void refreshRemoteList(AppState& state);

// Fetches the remote file of every ">" entry into the temp folder under its relative path, with the
// server's time of the file (MDTM, else the listing's) as its modification time.
void downloadReplacedFiles(AppState& state);

// Creates every new folder and uploads every new and changed file, in list order, each with the local
// file's time. A file whose
// remote folder is missing (its folder entry sorts after it, or is excluded) has that folder
// created first; no folder is created twice.
void uploadChangedFiles(AppState& state);
