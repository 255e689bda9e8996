#include "engine/Upload.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/EntryPaths.h"
#include "engine/LocalScan.h"
#include "engine/ProgressReporter.h"
#include "engine/Reconnect.h"
#include "engine/RemoteFolders.h"
#include "engine/RemoteListing.h"
#include "engine/RunScope.h"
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

QString relativePathOf(const AppState& state, const TFldList& entry) {
    return relativeFolderOf(state, entry) + entry.FName;
}

// The size the server gave the file it is about to lose; 0 when the list does not have it.
qint64 remoteSizeOf(const AppState& state, const TFldList& entry) {
    const int index = findFileEntry(state.RemoteFileList, entry);
    return index < 0 || entry.isDirectory() ? 0 : state.RemoteFileList.at(index).FSize;
}

void fetchReplaced(AppState& state, const TFldList& entry, const QString& tempFolder) {
    const QString relativeFolder = relativeFolderOf(state, entry);
    // Not reported here: a missing folder makes the fetch fail, and that is reported.
    QDir().mkpath(tempFolder + relativeFolder);
    const QString tempPath = tempFolder + relativeFolder + entry.FName;
    if (!entry.isDirectory()) {
        const QString remoteFile =
            remotePath(state.settings, state.FolderTable, entry, state.FTPSession->loginFolder());
        state.FTPSession->iFTP().Get(remoteFile, tempPath);
        keepServerTime(state, entry, remoteFile, tempPath);
    }
    state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP GET %s -> %s"),
                                           {QString(relativeFolder + entry.FName), tempPath}));
}

void downloadReplaced(AppState& state, RemoteFolders& remote, const QString& tempFolder,
                      ProgressReporter& progress) {
    qint64 items = 0;
    qint64 bytes = 0;
    for (const TFldList& entry : std::as_const(state.LocalFileList)) {
        if (entry.Action == kActionLocalNewer) {
            ++items;
            bytes += remoteSizeOf(state, entry);
        }
    }
    progress.startPhase(RunPhase::fetching, items, bytes);
    remote.enter(remote.base());
    for (const TFldList& entry : std::as_const(state.LocalFileList)) {
        if (entry.Action != kActionLocalNewer)
            continue;
        throwIfCancelled(state);
        progress.startItem(relativePathOf(state, entry));
        runReconnecting(state, [&] { fetchReplaced(state, entry, tempFolder); }, [&] { remote.forgetPlace(); });
        progress.finishItem(remoteSizeOf(state, entry));
    }
}

void uploadEntry(AppState& state, RemoteFolders& remote, const TFldList& entry) {
    FtpClient& ftp = state.FTPSession->iFTP();
    const QString relativeFolder = relativeFolderOf(state, entry);
    if (entry.isDirectory()) {
        remote.ensureExists(relativeFolder + entry.FName + u'/');
        return;
    }
    remote.ensureExists(relativeFolder);
    remote.enter(remote.folderOf(relativeFolder));
    const QString local = localPath(state.settings, state.FolderTable, entry);
    ftp.Put(local, entry.FName);
    // As for a single upload: the remote file carries the local time, and the run ends with "=".
    ftp.SetModTime(entry.FName, fromTDateTime(entry.FDate));
    state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP PUT %s -> %s"), {local, entry.FName}));
}

// Counts the files sent in filesSent as it goes, so that a cancelled run knows what it did.
void uploadChanged(AppState& state, RemoteFolders& remote, ProgressReporter& progress, int* filesSent) {
    const TFileList& list = state.LocalFileList;
    qint64 items = 0;
    qint64 bytes = 0;
    for (const TFldList& entry : list) {
        if (isToBeUploaded(entry.Action)) {
            ++items;
            bytes += entry.isDirectory() ? 0 : entry.FSize;
        }
    }
    progress.startPhase(RunPhase::uploading, items, bytes);
    for (int index = 0; index < list.count(); ++index) {
        const TFldList& entry = list.at(index);
        if (!isToBeUploaded(entry.Action))
            continue;
        throwIfCancelled(state);
        progress.startItem(relativePathOf(state, entry));
        runReconnecting(state, [&] { uploadEntry(state, remote, entry); }, [&] { remote.forgetPlace(); });
        if (filesSent && !entry.isDirectory())
            ++*filesSent;
        progress.finishItem(entry.isDirectory() ? 0 : entry.FSize);
        state.ui.entryUploaded(index);
    }
}

void reloadRemoteList(AppState& state) {
    ProgressReporter progress(state.ui);
    progress.startPhase(RunPhase::reloading);
    loadRemoteFileList(state, state.RemoteFileList, remoteBaseFolder(state), false,
                       [&state, &progress](const QString& folder) {
                           progress.listing(folder, state.RemoteFileList.count());
                           return state.cancel.requested();
                       });
}

// A cancelled run keeps what it did; an archive written before anything was sent is removed, so that
// Roll Back still finds the run before. The lists show the server as it is now.
// A single upload: the file goes to its full remote path, the folders on the way made first.
void uploadSingle(AppState& state, RemoteFolders& remote, const TFldList& entry) {
    const QString relativeFolder = relativeFolderOf(state, entry);
    if (entry.isDirectory()) {
        // A folder has no content of its own to send: making it is its upload.
        remote.ensureExists(relativeFolder + entry.FName + u'/');
        return;
    }
    remote.ensureExists(relativeFolder);
    const QString target = remotePath(state.settings, state.FolderTable, entry, state.FTPSession->loginFolder());
    FtpClient& ftp = state.FTPSession->iFTP();
    ftp.Put(localPath(state.settings, state.FolderTable, entry), target);
    ftp.SetModTime(target, fromTDateTime(entry.FDate));
}

void endCancelledUpload(AppState& state, const QString& tempFolder, const QString& unusedArchive) {
    clearFolder(tempFolder);
    if (!unusedArchive.isEmpty())
        QFile::remove(unusedArchive);
    reloadAfterCancel(state);
}

} // namespace

void reloadBothLists(AppState& state) {
    reloadRemoteList(state);
    loadLocalFileList(state);
}

void reloadAfterCancel(AppState& state) {
    state.cancel.clear();
    try {
        reconnectIfClosed(state);
    } catch (const KestruneError&) {
        // The reload below says that the server cannot be listed.
    }
    reloadBothLists(state);
}

void uploadFile(AppState& state, int index) {
    const TFldList entry = state.LocalFileList.at(index);
    if (!isToBeUploaded(entry.Action))
        return;
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    RemoteFolders remote(state);
    progress.startPhase(RunPhase::uploading, 1, entry.isDirectory() ? 0 : entry.FSize);
    progress.startItem(relativePathOf(state, entry));
    runReconnecting(state, [&] { uploadSingle(state, remote, entry); }, [&] { remote.forgetPlace(); });
    progress.finishItem(entry.isDirectory() ? 0 : entry.FSize);
    state.ui.entryUploaded(index);
    reloadRemoteList(state);
}

void uploadAll(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    const QString tempFolder = tempFolderOf(state.settings);
    prepareTempFolder(tempFolder);
    RemoteFolders remote(state);
    QString archive;
    int filesSent = 0;
    try {
        downloadReplaced(state, remote, tempFolder, progress);
        throwIfCancelled(state);
        progress.startPhase(RunPhase::archiving);
        archive = createBackupArchive(state);
        clearFolder(tempFolder);
        throwIfCancelled(state);
        uploadChanged(state, remote, progress, &filesSent);
    } catch (const RunCancelled&) {
        const bool nothingSent = filesSent == 0 && remote.foldersMade() == 0;
        endCancelledUpload(state, tempFolder, nothingSent ? archive : QString());
        throw;
    }
    reloadBothLists(state);
}

void downloadReplacedFiles(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    RemoteFolders remote(state);
    downloadReplaced(state, remote, tempFolderOf(state.settings), progress);
}

void uploadChangedFiles(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    RemoteFolders remote(state);
    uploadChanged(state, remote, progress, nullptr);
}
