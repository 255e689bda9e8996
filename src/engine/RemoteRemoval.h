#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

struct AppState;
class BackupArchiveWriter;
class ProgressReporter;
class RunManifest;
class WriteRule;

// What a removal of entries only on the server will do, worked out from the lists before anything is
// touched. Indexes are RemoteFileList's.
//
// A file goes when it is only on the server, is a plain file, its folder's listing was complete and
// no folder above it is a link. A folder goes after everything in it, and only when everything in it
// goes and its own listing was complete. Links, what is reached through them and items of any other
// kind are left alone; so is every folder that holds one.
struct RemovalPlan {
    // Files in list order.
    QList<int> files;
    // Folders, the deepest first.
    QList<int> folders;
    // Entries asked for (or lying below a folder asked for) that stay, with the reason.
    QStringList leftAlone;

    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
    int size() const { return static_cast<int>(files.size() + folders.size()); }
};

// The plan for the given entries (RemoteFileList indexes; a folder takes everything below it along).
// An index that is not only on the server is left out, with a line in leftAlone.
RemovalPlan planRemoval(const AppState& state, const QList<int>& remoteIndexes);
// The plan for every entry only on the server.
RemovalPlan planRemovalOfAll(const AppState& state);

// The paths of the plan relative to the remote folder (folders ending with "/"), files first, as the
// question before a removal lists them.
QStringList removalPaths(const AppState& state, const RemovalPlan& plan);

// Fetches every file of the plan into the temp folder (under its relative path) with the server's
// time and queues it for the archive, logging "FTP GET" as the fetch of a replaced file does. The
// rule then lets the run delete each of them, and each folder of the plan, whose whole content is in
// the archive. Runs on the session's own connection.
void archiveForRemoval(AppState& state, const RemovalPlan& plan, const QString& tempFolder,
                       BackupArchiveWriter& backup, WriteRule& rule, ProgressReporter& progress);

// Once the archive holding them is finished: deletes the plan's files, then its folders, each
// checked against the rule and logged ("FTP Delete <path>", "FTP RemoveDir <path>"); removed counts
// what went, and the run's record (when there is one) each entry that went. Errors go on to the caller.
void removePlanned(AppState& state, const RemovalPlan& plan, const WriteRule& rule,
                   ProgressReporter& progress, std::atomic<int>& removed, RunManifest* manifest = nullptr);

// "Remove from server": archives and removes the plan of the given entries (remoteIndexes as for
// planRemoval), then reloads both lists. Cancelled before anything went, the archive is removed;
// either way a cancelled run reloads the lists and raises RunCancelled. Returns how many entries
// were removed.
int removeFromServer(AppState& state, const QList<int>& remoteIndexes);
