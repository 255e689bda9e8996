#include "engine/Upload.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/EntryPaths.h"
#include "engine/LocalScan.h"
#include "engine/RemoteFolders.h"
#include "engine/RemoteListing.h"
#include "engine/SafeUpload.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>

namespace {

QString relativeFolderOf(const AppState& state, const TFldList& entry) {
    return state.FolderTable.getFolderName(entry.FldID);
}

// The time the file has on the server: MDTM, else the listing's. Invalid when neither knows it.
QDateTime serverTimeOf(AppState& state, const TFldList& entry, const QString& remoteFile) {
    const QDateTime exact = state.FTPSession->iFTP().modificationTime(remoteFile);
    if (exact.isValid())
        return exact;
    const int index = findFileEntry(state.RemoteFileList, entry);
    return index < 0 ? QDateTime() : fromTDateTime(state.RemoteFileList.at(index).FDate);
}

// The backup keeps the server's time, so that a rollback can give it back and an edit made since
// stays newer than the restored file.
void keepServerTime(AppState& state, const TFldList& entry, const QString& remoteFile,
                    const QString& tempPath) {
    const QDateTime time = serverTimeOf(state, entry, remoteFile);
    if (!time.isValid())
        return;
    QFile file(tempPath);
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(time, QFileDevice::FileModificationTime))
        throw FileError(QStringLiteral("Cannot give \"%1\" the server's time: %2").arg(tempPath, file.errorString()));
}

void downloadReplaced(AppState& state, RemoteFolders& remote, const QString& tempFolder) {
    remote.enter(remote.base());
    FtpClient& ftp = state.FTPSession->iFTP();
    const QString loginFolder = state.FTPSession->loginFolder();
    for (const TFldList& entry : state.LocalFileList) {
        if (entry.Action != kActionLocalNewer)
            continue;
        const QString relativeFolder = relativeFolderOf(state, entry);
        // Not reported here: a missing folder makes the fetch fail, and that is reported.
        QDir().mkpath(tempFolder + relativeFolder);
        const QString tempPath = tempFolder + relativeFolder + entry.FName;
        if (!entry.isDirectory()) {
            const QString remoteFile = remotePath(state.settings, state.FolderTable, entry, loginFolder);
            ftp.Get(remoteFile, tempPath);
            keepServerTime(state, entry, remoteFile, tempPath);
        }
        state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP GET %s -> %s"),
                                               {QString(relativeFolder + entry.FName), tempPath}));
    }
}

void uploadChanged(AppState& state, RemoteFolders& remote) {
    FtpClient& ftp = state.FTPSession->iFTP();
    for (const TFldList& entry : state.LocalFileList) {
        if (!isToBeUploaded(entry.Action))
            continue;
        const QString relativeFolder = relativeFolderOf(state, entry);
        if (entry.isDirectory()) {
            remote.ensureExists(relativeFolder + entry.FName + u'/');
            continue;
        }
        remote.ensureExists(relativeFolder);
        remote.enter(remote.folderOf(relativeFolder));
        const QString local = localPath(state.settings, state.FolderTable, entry);
        // As for a single upload: the remote file carries the local time, and the run ends with "=".
        storeFile(ftp, state.ActivityLog, state.settings.lSafeUpload,
                  {local, entry.FName, listedTarget(state.RemoteFileList, entry), fromTDateTime(entry.FDate)});
        state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP PUT %s -> %s"), {local, entry.FName}));
    }
}

void reloadRemoteList(AppState& state) {
    loadRemoteFileList(state, state.RemoteFileList, remoteBaseFolder(state), false);
}

} // namespace

void reloadBothLists(AppState& state) {
    reloadRemoteList(state);
    loadLocalFileList(state);
}

void uploadFile(AppState& state, int index) {
    const TFldList entry = state.LocalFileList.at(index);
    if (!isToBeUploaded(entry.Action))
        return;
    RemoteFolders remote(state);
    const QString relativeFolder = relativeFolderOf(state, entry);
    if (entry.isDirectory()) {
        // A folder has no content of its own to send: making it is its upload.
        remote.ensureExists(relativeFolder + entry.FName + u'/');
    } else {
        remote.ensureExists(relativeFolder);
        const QString target =
            remotePath(state.settings, state.FolderTable, entry, state.FTPSession->loginFolder());
        storeFile(state.FTPSession->iFTP(), state.ActivityLog, state.settings.lSafeUpload,
                  {localPath(state.settings, state.FolderTable, entry), target,
                   listedTarget(state.RemoteFileList, entry), fromTDateTime(entry.FDate)});
    }
    reloadRemoteList(state);
}

void uploadAll(AppState& state) {
    const QString tempFolder = tempFolderOf(state.settings);
    prepareTempFolder(tempFolder);
    RemoteFolders remote(state);
    downloadReplaced(state, remote, tempFolder);
    createBackupArchive(state);
    clearFolder(tempFolder);
    uploadChanged(state, remote);
    reloadBothLists(state);
}

void downloadReplacedFiles(AppState& state) {
    RemoteFolders remote(state);
    downloadReplaced(state, remote, tempFolderOf(state.settings));
}

void uploadChangedFiles(AppState& state) {
    RemoteFolders remote(state);
    uploadChanged(state, remote);
}
