#include "engine/Upload.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/ConnectionPool.h"
#include "engine/EntryPaths.h"
#include "engine/FolderReload.h"
#include "engine/LocalScan.h"
#include "engine/PooledItems.h"
#include "engine/ProgressReporter.h"
#include "engine/Reconnect.h"
#include "engine/RemoteFolders.h"
#include "engine/RemoteListing.h"
#include "engine/RemoteRemoval.h"
#include "engine/RunManifest.h"
#include "engine/RunScope.h"
#include "engine/SafeUpload.h"
#include "engine/ServerCopy.h"
#include "engine/WriteRule.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

// A remote list older than this may well miss what someone else put on the server since.
constexpr std::chrono::seconds kRemoteListMaxAge{60};

QString relativeFolderOf(const AppState& state, const TFldList& entry) {
    return state.FolderTable.getFolderName(entry.FldID);
}

// The number of connections a run of several files may use.
int connectionsWanted(const AppState& state) {
    return std::clamp(state.settings.FTPConnections, 1, 10);
}

QString relativePathOf(const AppState& state, const TFldList& entry) {
    return relativeFolderOf(state, entry) + entry.FName;
}

// The size the server gave the file it is about to lose; 0 when the list does not have it.
qint64 remoteSizeOf(const AppState& state, const TFldList& entry) {
    const int index = findFileEntry(state.RemoteFileList, entry);
    return index < 0 || entry.isDirectory() ? 0 : state.RemoteFileList.at(index).FSize;
}

// backup, when given, receives the file as soon as it is complete; from then on the run's write rule
// lets the upload replace it. loginFolder: the session's, as the run took it before its connections
// started (see loginFolderOf).
void fetchReplaced(AppState& state, RemoteSession& session, const TFldList& entry, const QString& tempFolder,
                   const QString& loginFolder, BackupArchiveWriter* backup, WriteRule& rule) {
    const QString relativeFolder = relativeFolderOf(state, entry);
    // Not reported here: a missing folder makes the fetch fail, and that is reported.
    QDir().mkpath(tempFolder + relativeFolder);
    const QString tempPath = tempFolder + relativeFolder + entry.FName;
    if (!entry.isDirectory()) {
        const QString remoteFile = remotePath(state.settings, state.FolderTable, entry, loginFolder);
        // The backup keeps the server's time, so that a rollback can give it back. Run again after a
        // reconnection, this starts afresh: a copy cut short between its bytes and its time is gone.
        fetchWithServerTime(session, state.RemoteFileList, entry, remoteFile, tempPath);
        if (backup) {
            backup->add(tempPath, relativeFolder + entry.FName);
            rule.noteArchived(remoteFile);
        }
    }
    state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP GET %s -> %s"),
                                           {QString(relativeFolder + entry.FName), tempPath}));
}

// The session's login folder, copied once on the run's own thread for every connection of a phase:
// the session rewrites it when its connection is made again, which may happen on the run's thread
// while the other connections build their paths from it.
QString loginFolderOf(const AppState& state) {
    return state.FTPSession->loginFolder();
}

// While a connection other than the session's own works, the bytes of its transfers count too.
class ExtraConnectionProgress {
public:
    ExtraConnectionProgress(RemoteSession& session, int connection, ProgressReporter& progress)
        : session(session), extra(connection > 0) {
        if (extra)
            session.setTransferProgress(
                [&progress, connection](qint64 bytes) { progress.itemBytes(bytes, connection); });
    }
    ~ExtraConnectionProgress() {
        if (extra)
            session.setTransferProgress({});
    }
    ExtraConnectionProgress(const ExtraConnectionProgress&) = delete;
    ExtraConnectionProgress& operator=(const ExtraConnectionProgress&) = delete;

private:
    RemoteSession& session;
    bool extra;
};

// Does the work for each of the LocalFileList indexes: on the session's own connection in their
// order without a pool (or with a pool of one), else spread over the pool's connections.
void forEachIndex(AppState& state, ConnectionPool* pool, ProgressReporter& progress,
                  const QList<int>& indexes,
                  const std::function<void(RemoteSession&, int connection, int index)>& work) {
    if (!pool || pool->size() <= 1) {
        for (const int index : indexes)
            work(*state.FTPSession, 0, index);
        return;
    }
    forEachItemOnPool(*pool, static_cast<int>(indexes.size()),
                      [&](RemoteSession& session, int connection, int item) {
                          const ExtraConnectionProgress reporting(session, connection, progress);
                          work(session, connection, indexes.at(item));
                      });
}

void downloadReplaced(AppState& state, ConnectionPool* pool, RemoteFolders& remote, const QString& tempFolder,
                      ProgressReporter& progress, BackupArchiveWriter* backup, WriteRule& rule) {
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
    const QString loginFolder = loginFolderOf(state);
    forEachIndex(state, pool, progress, replaced, [&](RemoteSession& session, int connection, int index) {
        const TFldList& entry = state.LocalFileList.at(index);
        throwIfCancelled(state);
        progress.startItem(relativePathOf(state, entry), connection);
        runReconnecting(
            state, session, [&] { fetchReplaced(state, session, entry, tempFolder, loginFolder, backup, rule); },
            [&] {
                if (connection == 0)
                    remote.forgetPlace();
            });
        progress.finishItem(remoteSizeOf(state, entry), connection);
    });
}

// Stores the entry's file under its full remote path, so that no connection has to change folder for
// it, and with the local file's time, so that the run ends with "=". The log lines name it by its name.
void storeEntry(AppState& state, RemoteSession& session, const WriteRule& rule, const TFldList& entry,
                const QString& loginFolder, TargetChanges* changes) {
    const QString target = remotePath(state.settings, state.FolderTable, entry, loginFolder);
    storeFile(session, state.ActivityLog, state.settings.lSafeUpload, rule,
              {localPath(state.settings, state.FolderTable, entry), target,
               listedTarget(state.RemoteFileList, entry), fromTDateTime(entry.FDate), entry.FName},
              changes);
}

// The file of a file entry whose remote folder exists, on the session given.
void uploadEntryFile(AppState& state, RemoteSession& session, const WriteRule& rule, const TFldList& entry,
                     const QString& loginFolder, TargetChanges* changes) {
    storeEntry(state, session, rule, entry, loginFolder, changes);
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
    std::atomic<int> entriesRemoved{0};
    TargetChanges targets;
};

// What every connection of the upload phase works with. The login folder is a copy taken on the
// run's thread before the connections start (loginFolderOf); the rest is used as the comments of
// uploadListedEntry say.
struct UploadPhase {
    AppState& state;
    RemoteFolders& remote;
    const WriteRule& rule;
    ProgressReporter& progress;
    UploadCounts* counts;
    const QString loginFolder;
    // Where Upload All records what each store did; null for the steps run on their own.
    RunManifest* manifest = nullptr;
};

// A file the remote list showed was replaced; any other was added, with the size and time the run
// gave it, so that Roll Back can tell it from a file changed on the server since.
void recordStore(const AppState& state, RunManifest& manifest, const TFldList& entry) {
    const QString path = relativePathOf(state, entry);
    if (listedTarget(state.RemoteFileList, entry).exists)
        manifest.noteReplaced(path);
    else
        manifest.noteAdded(path, entry.FSize, fromTDateTime(entry.FDate));
}

// One entry of the upload phase on the session given. The session's own connection (0) makes the
// remote folder first when it is missing; on another connection it must exist already, since only
// the thread of connection 0 may use the RemoteFolders.
void uploadListedEntry(UploadPhase& phase, RemoteSession& session, int connection, int index) {
    AppState& state = phase.state;
    const TFldList& entry = state.LocalFileList.at(index);
    throwIfCancelled(state);
    phase.progress.startItem(relativePathOf(state, entry), connection);
    runReconnecting(
        state, session,
        [&] {
            if (connection == 0)
                makeEntryFolder(state, phase.remote, entry);
            if (!entry.isDirectory())
                uploadEntryFile(state, session, phase.rule, entry, phase.loginFolder,
                                phase.counts ? &phase.counts->targets : nullptr);
        },
        [&] {
            if (connection == 0)
                phase.remote.forgetPlace();
        });
    if (phase.manifest && !entry.isDirectory())
        recordStore(state, *phase.manifest, entry);
    if (phase.counts && !entry.isDirectory())
        ++phase.counts->filesSent;
    phase.progress.finishItem(entry.isDirectory() ? 0 : entry.FSize, connection);
    phase.progress.entryUploaded(index);
}

// Over several connections, the session's own connection makes the folders, each once (a folder
// entry is uploaded then), while the others store the files whose folder is there already: the files
// go to them in list order, each once its folder exists, so that the folders made cost the others no
// wait. Once it is done with the folders, the session's own takes files too.
void uploadOverPool(UploadPhase& phase, ConnectionPool& pool, const QList<int>& indexes) {
    AppState& state = phase.state;
    QList<int> files;
    for (const int index : indexes) {
        if (!state.LocalFileList.at(index).isDirectory())
            files.append(index);
    }
    const auto makeFolders = [&](RemoteSession& own, const ReleaseItems& release) {
        qsizetype filesReady = 0;
        const auto releaseReady = [&] {
            while (filesReady < files.size() &&
                   phase.remote.exists(relativeFolderOf(state, state.LocalFileList.at(files.at(filesReady)))))
                ++filesReady;
            release(static_cast<int>(filesReady));
        };
        releaseReady();
        for (const int index : indexes) {
            if (!state.LocalFileList.at(index).isDirectory())
                continue;
            throwIfCancelled(state);
            uploadListedEntry(phase, own, 0, index);
            releaseReady();
        }
        while (filesReady < files.size()) {
            throwIfCancelled(state);
            const TFldList& entry = state.LocalFileList.at(files.at(filesReady));
            runReconnecting(
                state, [&] { makeEntryFolder(state, phase.remote, entry); },
                [&] { phase.remote.forgetPlace(); });
            ++filesReady;
            releaseReady();
        }
    };
    forEachItemOnPool(
        pool, static_cast<int>(files.size()),
        [&](RemoteSession& session, int connection, int item) {
            const ExtraConnectionProgress reporting(session, connection, phase.progress);
            uploadListedEntry(phase, session, connection, files.at(item));
        },
        makeFolders);
}

// Counts the files sent as it goes, so that a cancelled run knows what it did.
void uploadChanged(AppState& state, ConnectionPool* pool, RemoteFolders& remote, const WriteRule& rule,
                   ProgressReporter& progress, UploadCounts* counts, RunManifest* manifest = nullptr) {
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
    UploadPhase phase{state, remote, rule, progress, counts, loginFolderOf(state), manifest};
    if (pool && pool->size() > 1) {
        uploadOverPool(phase, *pool, indexes);
        return;
    }
    for (const int index : std::as_const(indexes))
        uploadListedEntry(phase, *state.FTPSession, 0, index);
}

// What the remote list shows completely, taken before any connection's thread starts.
WriteRule runWriteRule(AppState& state) {
    WriteRule rule = WriteRule::fromListing(state.RemoteFileList, state.FolderTable, remoteBaseFolder(state));
    rule.setTranslator(&state.translator);
    return rule;
}

// Lists the remote tree into RemoteFileList, reporting each folder under the phase already started.
// A cancel skips the folders not listed yet (they are marked unlisted) or, in the middle of one,
// raises RunCancelled with the list emptied.
void listRemoteTree(AppState& state, ProgressReporter& progress) {
    loadRemoteFileList(state, state.RemoteFileList, remoteBaseFolder(state), false,
                       [&state, &progress](const QString& folder) {
                           progress.listing(folder, state.RemoteFileList.count());
                           return state.cancel.requested();
                       });
}

void reloadRemoteList(AppState& state, RunPhase phase = RunPhase::reloading) {
    ProgressReporter progress(state.ui);
    progress.startPhase(phase);
    listRemoteTree(state, progress);
}

// A remote list that was not read again does not show the server: empty and not listed, it gives
// every local entry "?" until the next listing, so that nothing is taken for the server's state.
void markRemoteListUnread(AppState& state) {
    state.RemoteFileList.clear();
    state.RemoteFileList.setListed(false);
    state.ActivityLog.addLog(
        QStringLiteral("FTP List: not reloaded after the cancel; refresh to see the server"));
}

// Upload All works from the lists it is given; one read long ago would have it replace what others
// uploaded since without a backup, or miss what they changed. The verdicts follow the new list.
void relistWhenStale(AppState& state) {
    const TFileList& list = state.RemoteFileList;
    if (!list.isListed() || std::chrono::steady_clock::now() - list.listedAt() <= kRemoteListMaxAge)
        return;
    reloadRemoteList(state, RunPhase::relisting);
    loadLocalFileList(state);
}

// Lists the folder (relative, known to exist) alone again, as it is now, into RemoteFileList in place
// of what the list had of it; a complete listing tells the rule what is absent there. A folder that
// cannot be listed stays as the list had it, and the rule learns nothing of it.
void relistFolder(AppState& state, RemoteFolders& remote, const QString& relativeFolder, WriteRule& rule) {
    remote.enter(remote.base());
    TFileList fresh;
    const bool listed = scanRemoteFolder(state, fresh, relativeFolder, true, ListingProgress());
    throwIfCancelled(state);
    if (!listed && !state.FTPSession->isConnected())
        throw FtpError(
            QStringLiteral("The connection to the server was lost while listing \"%1\"").arg(relativeFolder),
            0, QString(), FtpErrorKind::connectionLost);
    if (!listed)
        return;
    rule.noteCompleteListing(remote.folderOf(relativeFolder),
                             replaceRemoteFolder(state, relativeFolder, fresh));
}

// What Upload file does with a file entry whose remote folder exists: a file the folder holds now is
// fetched into an archive of its own first, like Upload All's, so that Roll Back can bring it back;
// a new file replaces nothing and writes no archive. archive receives the archive's path.
void uploadSingleFile(AppState& state, RemoteFolders& remote, WriteRule& rule, ProgressReporter& progress,
                      const TFldList& entry, TargetChanges& changes, QString& archive) {
    const auto afterReconnect = [&remote] { remote.forgetPlace(); };
    runReconnecting(
        state, [&] { relistFolder(state, remote, relativeFolderOf(state, entry), rule); }, afterReconnect);
    if (listedTarget(state.RemoteFileList, entry).exists) {
        const QString tempFolder = tempFolderOf(state.settings);
        prepareTempFolder(tempFolder);
        const qint64 oldSize = remoteSizeOf(state, entry);
        BackupArchiveWriter backup(state.settings);
        progress.startPhase(RunPhase::fetching, 1, oldSize);
        progress.startItem(relativePathOf(state, entry));
        runReconnecting(
            state, [&] { fetchReplaced(state, *state.FTPSession, entry, tempFolder, loginFolderOf(state), &backup, rule); },
            afterReconnect);
        progress.finishItem(oldSize);
        progress.startPhase(RunPhase::archiving);
        archive = backup.finish(state.ActivityLog);
        clearFolder(tempFolder);
        throwIfCancelled(state);
    }
    progress.startPhase(RunPhase::uploading, 1, entry.FSize);
    progress.startItem(relativePathOf(state, entry));
    runReconnecting(
        state, [&] { uploadEntryFile(state, *state.FTPSession, rule, entry, loginFolderOf(state), &changes); }, afterReconnect);
    progress.finishItem(entry.FSize);
}

// A cancelled run keeps what it did; an archive that holds no file it replaced is removed, so that
// Roll Back still finds the run before. The lists show the server as it is now.
void endCancelledUpload(AppState& state, const QString& tempFolder, const QString& unusedArchive) {
    clearFolder(tempFolder);
    if (!unusedArchive.isEmpty())
        QFile::remove(unusedArchive);
    reloadAfterCancel(state);
}

// The run's record goes into its archive however the run ended, once the archive exists. After an
// error or a cancel a failure to add it is logged rather than put in place of what ended the run.
void addManifestToArchive(AppState& state, const QString& archive, const RunManifest& manifest,
                          bool runEndedEarly) {
    if (archive.isEmpty() || !QFileInfo::exists(archive))
        return;
    try {
        addRunManifest(archive, manifest.contents());
    } catch (const KestruneError& error) {
        if (!runEndedEarly)
            throw;
        state.ActivityLog.addLog(formatMessage(
            QStringLiteral("The run's record could not be added to %s: %s"), {archive, error.message()}));
    }
}

// Upload file touched only these folders: they alone are read again, on both sides, under the
// reloading phase. After a cancel the flag is cleared first and a connection that is gone made
// again; a second cancel leaves the folders not yet listed marked unlisted.
void reloadChangedFolders(AppState& state, const QStringList& folders, bool afterCancel) {
    if (afterCancel)
        state.cancel.clear();
    ProgressReporter progress(state.ui);
    progress.startPhase(RunPhase::reloading);
    if (afterCancel) {
        try {
            reconnectIfClosed(state);
        } catch (const KestruneError&) {
            // Each folder's listing then says that it could not be read.
        }
    }
    reloadFolders(state, folders);
}

} // namespace

void reloadBothLists(AppState& state) {
    reloadRemoteList(state);
    loadLocalFileList(state);
}

void reloadAfterCancel(AppState& state) {
    state.cancel.clear();
    // The phase is shown before the reconnection, which may take as long as the listing.
    ProgressReporter progress(state.ui);
    progress.startPhase(RunPhase::reloading);
    try {
        try {
            reconnectIfClosed(state);
        } catch (const RunCancelled&) {
            throw;
        } catch (const KestruneError&) {
            // The listing below says that the server cannot be listed.
        }
        throwIfCancelled(state);
        listRemoteTree(state, progress);
        if (state.cancel.requested())
            markRemoteListUnread(state);
    } catch (const RunCancelled&) {
        markRemoteListUnread(state);
    }
    loadLocalFileList(state);
}

void refreshRemoteList(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    progress.startPhase(RunPhase::listing);
    try {
        listRemoteTree(state, progress);
    } catch (const RunCancelled&) {
        state.RemoteFileList.setListed(false);
        throw;
    }
    throwIfCancelled(state);
}

void uploadFile(AppState& state, int index) {
    const TFldList entry = state.LocalFileList.at(index);
    if (!isToBeUploaded(entry.Action)) {
        loadLocalFileList(state);
        return;
    }
    const QStringList changedFolders = foldersChangedByUpload(state, entry);
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    // The remote list may be old: the target's folder is listed again, and only that listing (or the
    // folder being made now) lets the file be written.
    WriteRule rule;
    rule.setTranslator(&state.translator);
    RemoteFolders remote(state, &rule);
    TargetChanges changes;
    QString archive;
    try {
        if (entry.isDirectory()) {
            // A folder has no content of its own to send: making it is its upload.
            progress.startPhase(RunPhase::uploading, 1, 0);
            progress.startItem(relativePathOf(state, entry));
            runReconnecting(
                state, [&] { makeEntryFolder(state, remote, entry); }, [&] { remote.forgetPlace(); });
            progress.finishItem(0);
        } else {
            runReconnecting(
                state, [&] { makeEntryFolder(state, remote, entry); }, [&] { remote.forgetPlace(); });
            uploadSingleFile(state, remote, rule, progress, entry, changes, archive);
        }
    } catch (const RunCancelled&) {
        clearFolder(tempFolderOf(state.settings));
        // A store cancelled in the middle of the file took the server's copy with it: the archive
        // then holds the only one left.
        if (!changes.any() && !archive.isEmpty())
            QFile::remove(archive);
        reloadChangedFolders(state, changedFolders, true);
        throw;
    }
    state.ui.entryUploaded(index);
    reloadChangedFolders(state, changedFolders, false);
}

void uploadAll(AppState& state, bool removeRemoteOnly, const QStringList* confirmedRemovals) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    const QString tempFolder = tempFolderOf(state.settings);
    prepareTempFolder(tempFolder);
    try {
        relistWhenStale(state);
    } catch (const RunCancelled&) {
        endCancelledUpload(state, tempFolder, QString());
        throw;
    }
    WriteRule rule = runWriteRule(state);
    RemoteFolders remote(state, &rule);
    // Taken from the lists the verdicts came from, before the upload changes the server.
    const RemovalPlan removal = removeRemoteOnly ? planRemovalOfAll(state) : RemovalPlan();
    if (confirmedRemovals && removalPaths(state, removal) != *confirmedRemovals) {
        clearFolder(tempFolder);
        throw KestruneError(state.translator.translateText(
            QStringLiteral("What is only on the server changed since the question; nothing was done. Start "
                           "Upload All again to see what it would remove.")));
    }
    RunManifest manifest(runServerOf(*state.FTPSession), remote.base(), QDateTime::currentDateTimeUtc());
    remote.setManifest(&manifest);
    // Lives until the lists are reloaded, which list over the same connections.
    ConnectionPool pool(state);
    QString archive;
    UploadCounts counts;
    try {
        if (connectionsWanted(state) > 1)
            pool.open();
        // The archive is written while the files arrive; a run that stops before it is finished
        // leaves none behind.
        BackupArchiveWriter backup(state.settings, state.backupTimes);
        downloadReplaced(state, &pool, remote, tempFolder, progress, &backup, rule);
        archiveForRemoval(state, removal, tempFolder, backup, rule, progress);
        throwIfCancelled(state);
        progress.startPhase(RunPhase::archiving);
        archive = backup.finish(state.ActivityLog);
        clearFolder(tempFolder);
        throwIfCancelled(state);
        uploadChanged(state, &pool, remote, rule, progress, &counts, &manifest);
        // Last, so that a run that fails on the way has taken nothing away that it has not replaced.
        removePlanned(state, removal, rule, progress, counts.entriesRemoved, &manifest);
    } catch (const RunCancelled&) {
        // A direct store cancelled in the middle of a file took the server's copy with it: the archive
        // holds the only one left.
        const bool nothingSent = counts.filesSent.load() == 0 && counts.entriesRemoved.load() == 0 &&
                                 remote.foldersMade() == 0 && !counts.targets.any();
        if (!nothingSent)
            addManifestToArchive(state, archive, manifest, true);
        endCancelledUpload(state, tempFolder, nothingSent ? archive : QString());
        throw;
    } catch (const KestruneError&) {
        addManifestToArchive(state, archive, manifest, true);
        throw;
    }
    addManifestToArchive(state, archive, manifest, false);
    reloadBothLists(state);
}

void downloadReplacedFiles(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    RemoteFolders remote(state);
    // Fetching writes nothing on the server; the rule only learns what an archive would hold.
    WriteRule rule;
    downloadReplaced(state, nullptr, remote, tempFolderOf(state.settings), progress, nullptr, rule);
}

void uploadChangedFiles(AppState& state) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    // Without an archive of this run, only what a complete listing showed absent may be written.
    WriteRule rule = runWriteRule(state);
    RemoteFolders remote(state, &rule);
    uploadChanged(state, nullptr, remote, rule, progress, nullptr);
}
