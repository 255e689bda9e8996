/*
 * Builds the local and remote paths of list entries: a root folder, then the entry's folder name
 * looked up by FldID, then its file name.
 */
#include "engine/EntryPaths.h"

#include "engine/AppState.h"
#include "engine/FolderTable.h"

QString localRootFolder(const AppSettings& settings) {
    const QString& folder = settings.lfolder;
    // An empty folder stays empty, so a relative name is used as is; "/data" becomes "/data/".
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

QString localFolder(const AppSettings& settings, const QString& relativeFolder) {
    return localRootFolder(settings) + relativeFolder;
}

QString localPath(const AppSettings& settings, const TFolderTable& folders, const TFldList& entry) {
    // FName is appended with no separator of its own.
    return localFolder(settings, folders.getFolderName(entry.FldID)) + entry.FName;
}

QString remoteBaseFolder(const AppSettings& settings, const QString& loginFolder) {
    const QString& folder = settings.FTPParams.RemoteFolder;
    // An empty RemoteFolder setting means the login folder.
    return folder.isEmpty() ? loginFolder : folder;
}

QString remoteBaseFolder(const AppState& state) {
    return remoteBaseFolder(state.settings, state.FTPSession->loginFolder());
}

QString remotePath(const AppSettings& settings, const TFolderTable& folders, const TFldList& entry,
                   const QString& loginFolder) {
    return remotePathBelow(remoteBaseFolder(settings, loginFolder), folders, entry);
}

QString remotePathBelow(const QString& base, const TFolderTable& folders, const TFldList& entry) {
    // With base "/srv", folder "a/" and name "f" this gives "/srv/a/f"; with base "/" no second
    // slash is added.
    const QString separator = base.endsWith(u'/') ? QString() : QStringLiteral("/");
    return base + separator + folders.getFolderName(entry.FldID) + entry.FName;
}
