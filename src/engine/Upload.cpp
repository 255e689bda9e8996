#include "engine/Upload.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/ConnectionPool.h"
#include "engine/EntryPaths.h"
#include "engine/LocalScan.h"
#include "engine/PooledItems.h"
#include "engine/ProgressReporter.h"
#include "engine/Reconnect.h"
#include "engine/RemoteFolders.h"
#include "engine/RemoteListing.h"
#include "engine/RunScope.h"
#include "engine/SafeUpload.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>

namespace {

QString relativeFolderOf(const AppState& state, const TFldList& entry) {
    return state.FolderTable.getFolderName(entry.FldID);
}

// The number of connections a run of several files may use.
int connectionsWanted(const AppState& state) {
    return std::clamp(state.settings.FTPConnections, 1, 10);
}

// The time the file has on the server: the listing's when it gives the second (MLSD), else MDTM,
// else the listing's all the same. Invalid when neither knows it. Asking MDTM costs a round trip per
// file, which the exact listing makes needless.
QDateTime serverTimeOf(const AppState& state, FtpClient& ftp, const TFldList& entry, const QString& remoteFile) {
    const int index = findFileEntry(state.RemoteFileList, entry);
    const TFldList* listed = index < 0 ? nullptr : &state.RemoteFileList.at(index);
    if (listed && listed->FDatePrecision <= TimePrecision::Second)
        return fromTDateTime(listed->FDate);
    const QDateTime exact = ftp.modificationTime(remoteFile);
    if (exact.isValid())
        return exact;
    return listed && listed->FDatePrecision != TimePrecision::Unknown ? fromTDateTime(listed->FDate)
                                                                      : QDateTime();
}

// The backup keeps the server's time, so that a rollback can give it back and an edit made since
// stays newer than the restored file.
void keepServerTime(const AppState& state, FtpClient& ftp, const TFldList& entry, const QString& remoteFile,
                    const QString& tempPath) {
    const QDateTime time = serverTimeOf(state, ftp, entry, remoteFile);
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

// backup, when given, receives the file as soon as it is complete.
void fetchReplaced(AppState& state, TFTPNonThrd& session, const TFldList& entry, const QString& tempFolder,
                   BackupArchiveWriter* backup) {
    const QString relativeFolder = relativeFolderOf(state, entry);
    // Not reported here: a missing folder makes the fetch fail, and that is reported.
    QDir().mkpath(tempFolder + relativeFolder);
    const QString tempPath = tempFolder + relativeFolder + entry.FName;
    if (!entry.isDirectory()) {
        const QString remoteFile =
            remotePath(state.settings, state.FolderTable, entry, state.FTPSession->loginFolder());
        session.iFTP().Get(remoteFile, tempPath);
        keepServerTime(state, session.iFTP(), entry, remoteFile, tempPath);
        if (backup)
            backup->add(tempPath, relativeFolder + entry.FName);
    }
    state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP GET %s -> %s"),
                                           {QString(relativeFolder + entry.FName), tempPath}));
}

// While a connection other than the session's own works, the bytes of its transfers count too.
class ExtraConnectionProgress {
public:
    ExtraConnectionProgress(TFTPNonThrd& session, int connection, ProgressReporter& progress)
        : ftp(session.iFTP()), extra(connection > 0) {
        if (extra)
            ftp.setTransferProgress([&progress, connection](qint64 bytes) { progress.itemBytes(bytes, connection); });
    }
    ~ExtraConnectionProgress() {
        if (extra)
            ftp.setTransferProgress({});
    }
    ExtraConnectionProgress(const ExtraConnectionProgress&) = delete;
    ExtraConnectionProgress& operator=(const ExtraConnectionProgress&) = delete;

private:
    FtpClient& ftp;
    bool extra;
};

// Does the work for each of the LocalFileList indexes: on the session's own connection in their
// order without a pool (or with a pool of one), else spread over the pool's connections.
void forEachIndex(AppState& state, ConnectionPool* pool, ProgressReporter& progress, const QList<int>& indexes,
                  const std::function<void(TFTPNonThrd&, int connection, int index)>& work) {
    if (!pool || pool->size() <= 1) {
        for (const int index : indexes)
            work(*state.FTPSession, 0, index);
        return;
    }
    forEachItemOnPool(*pool, static_cast<int>(indexes.size()), [&](TFTPNonThrd& session, int connection, int item) {
        const ExtraConnectionProgress reporting(session, connection, progress);
        work(session, connection, indexes.at(item));
    });
}

void downloadReplaced(AppState& state, ConnectionPool* pool, RemoteFolders& remote, const QString& tempFolder,
                      ProgressReporter& progress, BackupArchiveWriter* backup) {
    QList<int> replaced;
    qint64 bytes = 0;
    for (int index = 0; index < state.LocalFileList.count(); ++index) {
        const TFldList& entry = state.LocalFileList.at(index);
        if (entry.Action == kActionLocalNewer) {
            replaced.append(index);
            bytes += remoteSizeOf(state, entry);
        }
    }
    progress.startPhase(RunPhase::fetching, replaced.size(), bytes);
    remote.enter(remote.base());
    forEachIndex(state, pool, progress, replaced, [&](TFTPNonThrd& session, int connection, int index) {
        const TFldList& entry = state.LocalFileList.at(index);
        throwIfCancelled(state);
        progress.startItem(relativePathOf(state, entry), connection);
        runReconnecting(
            state, session, [&] { fetchReplaced(state, session, entry, tempFolder, backup); },
            [&] {
                if (connection == 0)
                    remote.forgetPlace();
            });
        progress.finishItem(remoteSizeOf(state, entry), connection);
    });
}

// Stores the entry's file under its full remote path, so that no connection has to change folder for
// it, and with the local file's time, so that the run ends with "=". shownName: see StoredFile.
void storeEntry(AppState& state, FtpClient& ftp, const TFldList& entry, const QString& shownName) {
    const QString target = remotePath(state.settings, state.FolderTable, entry, state.FTPSession->loginFolder());
    storeFile(ftp, state.ActivityLog, state.settings.lSafeUpload,
              {localPath(state.settings, state.FolderTable, entry), target,
               listedTarget(state.RemoteFileList, entry), fromTDateTime(entry.FDate), shownName});
}

// The file of a file entry whose remote folder exists, on the session given.
void uploadEntryFile(AppState& state, TFTPNonThrd& session, const TFldList& entry) {
    storeEntry(state, session.iFTP(), entry, entry.FName);
    state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP PUT %s -> %s"),
                                           {localPath(state.settings, state.FolderTable, entry), entry.FName}));
}

// A folder entry has its folder made; a file entry its remote folder first, when missing.
void makeEntryFolder(AppState& state, RemoteFolders& remote, const TFldList& entry) {
    const QString relativeFolder = relativeFolderOf(state, entry);
    remote.ensureExists(entry.isDirectory() ? relativeFolder + entry.FName + u'/' : relativeFolder);
}

// What a cancelled run has to know of the uploads it did.
struct UploadCounts {
    std::atomic<int> filesSent{0};
};

// One entry of the upload phase on the session given. The session's own connection (0) makes the
// remote folder first when it is missing; on another connection it must exist already, since only
// the thread of connection 0 may use the RemoteFolders.
void uploadListedEntry(AppState& state, RemoteFolders& remote, ProgressReporter& progress, UploadCounts* counts,
                       TFTPNonThrd& session, int connection, int index) {
    const TFldList& entry = state.LocalFileList.at(index);
    throwIfCancelled(state);
    progress.startItem(relativePathOf(state, entry), connection);
    runReconnecting(
        state, session,
        [&] {
            if (connection == 0)
                makeEntryFolder(state, remote, entry);
            if (!entry.isDirectory())
                uploadEntryFile(state, session, entry);
        },
        [&] {
            if (connection == 0)
                remote.forgetPlace();
        });
    if (counts && !entry.isDirectory())
        ++counts->filesSent;
    progress.finishItem(entry.isDirectory() ? 0 : entry.FSize, connection);
    progress.entryUploaded(index);
}

// Over several connections, the folders come first, each made once on the session's own connection
// in list order (a folder entry is uploaded then); then the files go over all connections.
void uploadOverPool(AppState& state, ConnectionPool& pool, RemoteFolders& remote, ProgressReporter& progress,
                    UploadCounts* counts, const QList<int>& indexes) {
    QList<int> files;
    for (const int index : indexes) {
        const TFldList& entry = state.LocalFileList.at(index);
        if (!entry.isDirectory()) {
            files.append(index);
            runReconnecting(state, [&] { makeEntryFolder(state, remote, entry); }, [&] { remote.forgetPlace(); });
            continue;
        }
        uploadListedEntry(state, remote, progress, counts, *state.FTPSession, 0, index);
    }
    forEachIndex(state, &pool, progress, files, [&](TFTPNonThrd& session, int connection, int index) {
        uploadListedEntry(state, remote, progress, counts, session, connection, index);
    });
}

// Counts the files sent as it goes, so that a cancelled run knows what it did.
void uploadChanged(AppState& state, ConnectionPool* pool, RemoteFolders& remote, ProgressReporter& progress,
                   UploadCounts* counts) {
    const TFileList& list = state.LocalFileList;
    QList<int> indexes;
    qint64 bytes = 0;
    for (int index = 0; index < list.count(); ++index) {
        const TFldList& entry = list.at(index);
        if (isToBeUploaded(entry.Action)) {
            indexes.append(index);
            bytes += entry.isDirectory() ? 0 : entry.FSize;
        }
    }
    progress.startPhase(RunPhase::uploading, indexes.size(), bytes);
    if (pool && pool->size() > 1) {
        uploadOverPool(state, *pool, remote, progress, counts, indexes);
        return;
    }
    for (const int index : std::as_const(indexes))
        uploadListedEntry(state, remote, progress, counts, *state.FTPSession, 0, index);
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

// A single upload: the file goes to its full remote path, the folders on the way made first.
void uploadSingle(AppState& state, RemoteFolders& remote, const TFldList& entry) {
    // A folder has no content of its own to send: making it is its upload.
    makeEntryFolder(state, remote, entry);
    if (!entry.isDirectory())
        storeEntry(state, state.FTPSession->iFTP(), entry, QString());
}

// A cancelled run keeps what it did; an archive written before anything was sent is removed, so that
// Roll Back still finds the run before. The lists show the server as it is now.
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
    // Lives until the lists are reloaded, which list over the same connections.
    ConnectionPool pool(state);
    QString archive;
    UploadCounts counts;
    try {
        if (connectionsWanted(state) > 1)
            pool.open();
        // The archive is written while the files arrive; a run that stops before it is finished
        // leaves none behind.
        BackupArchiveWriter backup(state.settings);
        downloadReplaced(state, &pool, remote, tempFolder, progress, &backup);
        throwIfCancelled(state);
        progress.startPhase(RunPhase::archiving);
        archive = backup.finish(state.ActivityLog);
        clearFolder(tempFolder);
        throwIfCancelled(state);
        uploadChanged(state, &pool, remote, progress, &counts);
    } catch (const RunCancelled&) {
        const bool nothingSent = counts.filesSent.load() == 0 && remote.foldersMade() == 0;
        endCancelledUpload(state, tempFolder, nothingSent ? archive : QString());
        throw;
    }
    reloadBothLists(state);
}

void downloadReplacedFiles(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    RemoteFolders remote(state);
    downloadReplaced(state, nullptr, remote, tempFolderOf(state.settings), progress, nullptr);
}

void uploadChangedFiles(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    RemoteFolders remote(state);
    uploadChanged(state, nullptr, remote, progress, nullptr);
}
