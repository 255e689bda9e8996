#pragma once

#include <QList>
#include <QString>

struct AppSettings;
class TFileList;
class TFolderTable;

// Which entries of the remote list have no local counterpart: no local entry of the same name and
// kind in the same folder (as the verdicts match them), in a folder the local scan looked into, and
// neither the entry nor a folder above it excluded. Nothing is only on the server while either side
// is unknown: the local list must come from a scan that succeeded, the remote one from a listing.
//
// A folder the local scan lists without entering (a name beginning with ".") says nothing about
// what the server holds below it. A remote folder without a local counterpart takes everything
// below it along. Folders below an excluded folder count as excluded whatever lExcludeBelow says:
// what the user set aside is never offered for removal.
//
// Computed once over both lists (the grid, status and removal ask it after every load); the result
// is a plain value.
class RemoteOnlyEntries {
public:
    RemoteOnlyEntries() = default;
    RemoteOnlyEntries(const AppSettings& settings, const TFolderTable& folders, const TFileList& localList,
                      const TFileList& remoteList);

    bool contains(int remoteIndex) const {
        return remoteIndex >= 0 && remoteIndex < marks.size() && marks.at(remoteIndex);
    }
    // The RemoteFileList indexes, ascending.
    QList<int> indexes() const;
    int count() const { return total; }

private:
    QList<bool> marks;
    int total = 0;
};

// The path of a remote entry relative to the remote folder, as kestrune-sync prints it: a folder
// ends with "/".
QString remoteRelativePath(const TFolderTable& folders, const TFileList& remoteList, int remoteIndex);
