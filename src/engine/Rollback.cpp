#include "engine/Rollback.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/ConnectionPool.h"
#include "engine/EntryPaths.h"
#include "engine/PooledItems.h"
#include "engine/ProgressReporter.h"
#include "engine/Reconnect.h"
#include "engine/RemoteFolders.h"
#include "engine/RemoteListing.h"
#include "engine/RunManifest.h"
#include "engine/RunScope.h"
#include "engine/SafeUpload.h"
#include "engine/ServerCopy.h"
#include "engine/SevenZipArchive.h"
#include "engine/Upload.h"
#include "engine/WorkFolders.h"
#include "engine/WriteRule.h"
#include "translation/MessageFormat.h"
#include "translation/Translator.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Where Roll Back keeps what it puts a file back over: a folder of its own below the backup folder,
// so that neither the next Roll Back nor the window's check for an archive takes it (they look at
// the "*.7z" files of the backup folder itself), while the archives are 7z files like the others,
// for recovery by hand.
const QString kReplacedByRollbackFolder = QStringLiteral("before-rollback/");

// Enters the folder of that name in the current folder, making it first when it is not there; true
// when it was made.
bool enterOrMakeFolder(RemoteSession& session, const QString& name) {
    try {
        session.enterFolder(name);
        return false;
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
    }
    session.makeFolder(name);
    session.enterFolder(name);
    return true;
}

QString remoteFileOf(const QString& remoteRoot, const QString& relativeFolder, const QString& name) {
    const QString folder = remoteFolderOf(remoteRoot, relativeFolder);
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// The relative folder path (as in the folder table: "" or "sub/") of an item of the tree below the
// local root; the remote path is made of it, so an item that is not below the root is refused.
QString relativeFolderOf(const QString& localRoot, const QFileInfo& item) {
    const QString relative = QDir(localRoot).relativeFilePath(item.path());
    if (relative == u".")
        return QString();
    if (relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative))
        throw FileError(QStringLiteral("\"%1\" lies outside %2").arg(item.filePath(), localRoot));
    return relative + u'/';
}

// The remote list's view of a file below the remote root, by its relative folder and name.
TFldList remoteFileEntry(AppState& state, const QString& relativeFolder, const QString& name) {
    TFldList entry;
    entry.FldID = state.FolderTable.getFolderID(relativeFolder);
    entry.FName = name;
    entry.FsrcType = tRemote;
    entry.FTypeR = ditFile;
    return entry;
}

QString stepTextOf(const QFileInfo& item) {
    if (item.isDir())
        return formatMessage(QStringLiteral("FTP MakeDir (%s)"), {item.fileName()});
    return formatMessage(QStringLiteral("FTP PUT (%s) -> (%s)"), {item.filePath(), item.fileName()});
}

void logFailedStep(AppState& state, const QString& stepText, const KestruneError& error) {
    state.ActivityLog.addLog(
        formatMessage(QStringLiteral("Step \"%s\" failed, message %s"), {stepText, error.message()}));
}

void renameRestoredArchive(AppState& state, const QString& archivePath) {
    const QFileInfo archive(archivePath);
    const QString restoredName = u'_' + archive.fileName() + u'_';
    if (!QFile::rename(archivePath, archive.dir().filePath(restoredName)))
        state.translator.translatedMessageDlg(state.ui, QStringLiteral("File rename failed"), mtError, mbOK,
                                              0);
}

QFileInfoList itemsOf(const QString& localFolder) {
    // Links are left out: the tree is what an archive held, and extraction makes none.
    return QDir(localFolder)
        .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot |
                           QDir::NoSymLinks,
                       QDir::Name);
}

// Every file below a folder, depth first in the order the tree upload takes them.
void collectFiles(const QString& localFolder, QFileInfoList& files) {
    for (const QFileInfo& item : itemsOf(localFolder)) {
        if (item.isDir())
            collectFiles(item.filePath() + u'/', files);
        else
            files.append(item);
    }
}

qint64 bytesOf(const QFileInfoList& files) {
    qint64 bytes = 0;
    for (const QFileInfo& file : files)
        bytes += file.size();
    return bytes;
}

// A file of the archive that a version on the server is to make way for.
struct ReplacedFile {
    QString relativePath;
    QString remoteFile;
    TFldList entry;
    qint64 size = 0;
};

// The folder the server's versions are fetched into until they are archived: emptied first (a
// rollback cut short may have left it), and removed with what it holds once the archive is done or
// given up. It must outlive the archive's writer, which reads the files it was given until then.
struct FetchedCopies {
    explicit FetchedCopies(const QString& folder) : folder(folder) { prepareTempFolder(folder); }
    ~FetchedCopies() {
        clearFolder(folder);
        QDir().rmdir(folder);
    }
    FetchedCopies(const FetchedCopies&) = delete;
    FetchedCopies& operator=(const FetchedCopies&) = delete;

    const QString folder;
};

// Before Roll Back puts a file back over one on the server, the server's current version goes into
// an archive of Roll Back's own, with its time; once that archive is complete, the rule lets those
// paths be written. A version the server refuses to give is a failed step: it is logged, stays
// unarchived, and the rule then keeps the restored file from replacing it. Nothing is written on the
// server here, so any other error ends the rollback with the server untouched.
class ReplacedVersionsBackup {
public:
    // pool: the run's connections the fetches are spread over, when given.
    ReplacedVersionsBackup(AppState& state, const QString& localRoot, const QString& remoteRoot,
                           WriteRule& rule, ProgressReporter& progress, ConnectionPool* pool = nullptr)
        : state(state), localRoot(localRoot), remoteRoot(remoteRoot), rule(rule), progress(progress),
          pool(pool) {}

    void run(const QFileInfoList& files);

private:
    QList<ReplacedFile> replacedBy(const QFileInfoList& files);
    bool fetch(RemoteSession& session, const ReplacedFile& file, const QString& copy);

    AppState& state;
    QString localRoot;
    QString remoteRoot;
    WriteRule& rule;
    ProgressReporter& progress;
    ConnectionPool* pool;
};

// Does the work for the items 0 .. count - 1 on the session's own connection, or over the pool's
// connections when there is a pool of more than one.
void forEachItem(AppState& state, ConnectionPool* pool, int count, const PooledItemWork& work) {
    if (!pool || pool->size() <= 1) {
        for (int item = 0; item < count; ++item)
            work(*state.FTPSession, 0, item);
        return;
    }
    forEachItemOnPool(*pool, count, work);
}

// Only what a complete listing showed: in a folder the listing could not see into, nothing is known
// to be replaced, and the rule refuses to write there at all.
QList<ReplacedFile> ReplacedVersionsBackup::replacedBy(const QFileInfoList& files) {
    QList<ReplacedFile> replaced;
    for (const QFileInfo& item : files) {
        const QString relativeFolder = relativeFolderOf(localRoot, item);
        const TFldList entry = remoteFileEntry(state, relativeFolder, item.fileName());
        const int index = findFileEntry(state.RemoteFileList, entry);
        if (index < 0)
            continue;
        replaced.append({relativeFolder + item.fileName(),
                         remoteFileOf(remoteRoot, relativeFolder, item.fileName()), entry,
                         state.RemoteFileList.at(index).FSize});
    }
    return replaced;
}

void ReplacedVersionsBackup::run(const QFileInfoList& files) {
    const QList<ReplacedFile> replaced = replacedBy(files);
    if (replaced.isEmpty())
        return;
    const QString folder = backupFolderOf(state.settings) + kReplacedByRollbackFolder;
    // Not reported by itself: when it is missing, the archive cannot be written, and that is.
    QDir().mkdir(folder);
    const FetchedCopies copies(folder + QStringLiteral(".fetching/"));
    BackupArchiveWriter backup(folder);
    qint64 bytes = 0;
    for (const ReplacedFile& file : replaced)
        bytes += file.size;
    progress.startPhase(RunPhase::fetching, replaced.size(), bytes);
    // Filled by every connection of the pool.
    std::mutex archivedMutex;
    QStringList archived;
    forEachItem(state, pool, static_cast<int>(replaced.size()),
                [&](RemoteSession& session, int connection, int item) {
                    const ReplacedFile& file = replaced.at(item);
                    throwIfCancelled(state);
                    progress.startItem(file.relativePath, connection);
                    const QString copy = copies.folder + file.relativePath;
                    if (fetch(session, file, copy)) {
                        backup.add(copy, file.relativePath);
                        const std::lock_guard lock(archivedMutex);
                        archived.append(file.remoteFile);
                    }
                    progress.finishItem(file.size, connection);
                });
    throwIfCancelled(state);
    progress.startPhase(RunPhase::archiving);
    if (archived.isEmpty())
        return;
    backup.finish(state.ActivityLog);
    for (const QString& remoteFile : std::as_const(archived))
        rule.noteArchived(remoteFile);
}

bool ReplacedVersionsBackup::fetch(RemoteSession& session, const ReplacedFile& file, const QString& copy) {
    const QString stepText = formatMessage(QStringLiteral("FTP GET %s -> %s"), {file.relativePath, copy});
    // Not reported here: a missing folder makes the fetch fail, and that is reported.
    QDir().mkpath(QFileInfo(copy).path());
    try {
        runReconnecting(state, session, [&] {
            fetchWithServerTime(session, state.RemoteFileList, file.entry, file.remoteFile, copy);
        });
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
        logFailedStep(state, stepText, error);
        return false;
    }
    state.ActivityLog.addLog(stepText);
    return true;
}

// Uploads a local tree into the remote folder of the tree's top, where the session is when it
// starts, walking the folders with the session. Every file goes to its absolute remote path, which
// the write rule judges; a folder the walk makes is noted in the rule, as what goes into it is the
// run's own. A dropped connection is reconnected and the item in flight sent again.
class TreeUpload {
public:
    TreeUpload(AppState& state, const QString& localRoot, const QString& remoteRoot,
               const TFileList& remoteList, WriteRule& rule, ProgressReporter& progress)
        : state(state), localRoot(localRoot), remoteRoot(remoteRoot), remoteList(remoteList), rule(rule),
          progress(progress) {}

    bool run() { return uploadFolder(localRoot); }

private:
    bool uploadFolder(const QString& localFolder);
    bool uploadItem(const QFileInfo& item, const QString& stepText);
    void sendFile(const QFileInfo& item, const QString& stepText);
    // Back in the folder of the item after a new login, which starts in the remote folder setting.
    void returnTo(const QFileInfo& item);

    AppState& state;
    QString localRoot;
    QString remoteRoot;
    const TFileList& remoteList;
    WriteRule& rule;
    ProgressReporter& progress;
};

bool TreeUpload::uploadFolder(const QString& localFolder) {
    bool ok = true;
    for (const QFileInfo& item : itemsOf(localFolder)) {
        const QString stepText = stepTextOf(item);
        throwIfCancelled(state);
        try {
            ok = uploadItem(item, stepText) && ok;
        } catch (const RunCancelled&) {
            throw;
        } catch (const KestruneError& error) {
            logFailedStep(state, stepText, error);
            return false;
        }
    }
    return ok;
}

// One item of the tree; raises the error of a failed step, having logged what succeeded.
bool TreeUpload::uploadItem(const QFileInfo& item, const QString& stepText) {
    RemoteSession& session = *state.FTPSession;
    if (item.isDir()) {
        if (enterOrMakeFolder(session, item.fileName()))
            rule.noteFolderMade(
                remoteFolderOf(remoteRoot, relativeFolderOf(localRoot, item) + item.fileName() + u'/'));
        state.ActivityLog.addLog(stepText);
        const bool ok = uploadFolder(item.filePath() + u'/');
        session.enterParentFolder();
        return ok;
    }
    progress.startItem(item.filePath().mid(localRoot.size()));
    runReconnecting(
        state, [&] { sendFile(item, stepText); }, [&] { returnTo(item); });
    progress.finishItem(item.size());
    return true;
}

void TreeUpload::sendFile(const QFileInfo& item, const QString& stepText) {
    const QString relativeFolder = relativeFolderOf(localRoot, item);
    // The archive kept the time the file had on the server; giving it back keeps a local edit made
    // since newer than the restored file.
    storeFile(*state.FTPSession, state.ActivityLog, state.settings.lSafeUpload, rule,
              {item.filePath(), remoteFileOf(remoteRoot, relativeFolder, item.fileName()),
               listedTarget(remoteList, remoteFileEntry(state, relativeFolder, item.fileName())),
               item.lastModified(), item.fileName()});
    state.ActivityLog.addLog(stepText);
}

void TreeUpload::returnTo(const QFileInfo& item) {
    state.FTPSession->enterFolder(remoteFolderOf(remoteRoot, relativeFolderOf(localRoot, item)));
}

// The listing the write rule is made from: taken afresh, since what the server holds now, not what
// it held when the lists were last loaded, is what a restored file would replace.
void listRemoteTree(AppState& state, TFileList& list, const QString& folder, ProgressReporter& progress) {
    progress.startPhase(RunPhase::listing);
    loadRemoteFileList(state, list, folder, false, [&state, &list, &progress](const QString& listed) {
        progress.listing(listed, list.count());
        return state.cancel.requested();
    });
    throwIfCancelled(state);
}

// --- Undoing a run from its manifest ------------------------------------------------------------

// A folder as the manifest and the settings name it, without a trailing "/" (the root aside), so that
// "/www" and "/www/" are one folder.
QString comparableFolder(const QString& folder) {
    QString comparable = folder;
    while (comparable.size() > 1 && comparable.endsWith(u'/'))
        comparable.chop(1);
    return comparable;
}

// A run on another server or in another folder is no run of this site: its paths would name other
// files here.
void checkSameSite(AppState& state, const RunManifestContents& manifest, const QString& archive) {
    const RunServer server = runServerOf(*state.FTPSession);
    const QString folder = remoteBaseFolder(state);
    const bool sameServer = manifest.server.protocol == server.protocol &&
                            manifest.server.port == server.port &&
                            manifest.server.host.compare(server.host, Qt::CaseInsensitive) == 0;
    if (sameServer && comparableFolder(manifest.remoteFolder) == comparableFolder(folder))
        return;
    throw ArchiveError(state.translator.formatTranslated(
        QStringLiteral("%s holds a run on %s in %s, not on this site's %s in %s: it is not rolled back."),
        {archive, manifest.server.shown(), manifest.remoteFolder, server.shown(), folder}));
}

// The relative folder ("" or "sub/") and the name of a path of the manifest.
std::pair<QString, QString> splitPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return {path.left(slash + 1), path.mid(slash + 1)};
}

// Whether a file on the server is still as the run left it: the size it was given, and the time it
// was given as finely as the listing tells it. A listing without the time cannot tell: the file is
// taken as changed and left.
bool asTheRunLeftIt(const RemoteListItem& item, const RunRecord& record) {
    if (item.Size != record.size || item.Precision == TimePrecision::Unknown || !item.ModifiedDate.isValid())
        return false;
    const TDateTime given = truncateToPrecision(toTDateTime(record.time.toLocalTime()), item.Precision);
    const TDateTime listed = truncateToPrecision(toTDateTime(item.ModifiedDate), item.Precision);
    // Within a second: a listing to the second may round where the run's time has milliseconds.
    return std::abs(given - listed) < 1.0 / 86400.0;
}

// Undoes what the manifest says a run did, on the run's connections and transfer path: the files
// of the archive (replaced and removed ones) go back with their times, then the files the run added
// are removed unless they changed since, then the folders it made, once empty.
class RunUndo {
public:
    RunUndo(AppState& state, const QString& localRoot, const QString& remoteRoot, WriteRule& rule,
            ProgressReporter& progress, ConnectionPool& pool)
        : state(state), localRoot(localRoot), remoteRoot(remoteRoot), rule(rule), progress(progress),
          pool(pool) {}

    // Each returns true when every step succeeded; a failed step is logged and the rest goes on.
    bool putBack(const QFileInfoList& files);
    bool removeAdded(const RunManifestContents& manifest);
    bool removeFoldersMade(const RunManifestContents& manifest);

private:
    void removeAddedIn(RemoteSession& session, const QString& relativeFolder, const QList<RunRecord>& added);
    bool logIfStepFailed(const QString& stepText, const std::function<void()>& step);

    AppState& state;
    QString localRoot;
    QString remoteRoot;
    WriteRule& rule;
    ProgressReporter& progress;
    ConnectionPool& pool;
    std::atomic<bool> allDone{true};
};

// A step refused by the server, the rule or the local side is logged and the rest goes on; a dropped
// connection that could not be made again, a cancel and anything else end the rollback.
bool RunUndo::logIfStepFailed(const QString& stepText, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const RunCancelled&) {
        throw;
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply && error.kind() != FtpErrorKind::localFile)
            throw;
        logFailedStep(state, stepText, error);
    } catch (const KestruneError& error) {
        logFailedStep(state, stepText, error);
    }
    allDone = false;
    return false;
}

bool RunUndo::putBack(const QFileInfoList& files) {
    // The folders first, on the session's own connection, which alone may use the RemoteFolders.
    RemoteFolders remote(state, &rule);
    QSet<QString> missingFolders;
    for (const QFileInfo& file : files) {
        const QString relativeFolder = relativeFolderOf(localRoot, file);
        if (missingFolders.contains(relativeFolder))
            continue;
        throwIfCancelled(state);
        const QString stepText = formatMessage(QStringLiteral("FTP MakeDir (%s)"), {relativeFolder});
        if (!logIfStepFailed(stepText, [&] {
                runReconnecting(
                    state, [&] { remote.ensureExists(relativeFolder); }, [&] { remote.forgetPlace(); });
            }))
            missingFolders.insert(relativeFolder);
    }
    // Worked out on this thread: the folder table is not for the pool's threads.
    QList<StoredFile> stored;
    for (const QFileInfo& file : files) {
        const QString relativeFolder = relativeFolderOf(localRoot, file);
        // The archive kept the time the file had on the server; it gets it back.
        stored.append(
            {file.filePath(), remoteFileOf(remoteRoot, relativeFolder, file.fileName()),
             listedTarget(state.RemoteFileList, remoteFileEntry(state, relativeFolder, file.fileName())),
             file.lastModified(), file.fileName()});
    }
    forEachItem(
        state, &pool, static_cast<int>(files.size()), [&](RemoteSession& session, int connection, int item) {
            const QFileInfo& file = files.at(item);
            const QString relativeFolder = relativeFolderOf(localRoot, file);
            throwIfCancelled(state);
            if (missingFolders.contains(relativeFolder)) {
                allDone = false;
                return;
            }
            progress.startItem(relativeFolder + file.fileName(), connection);
            const QString stepText = stepTextOf(file);
            logIfStepFailed(stepText, [&] {
                runReconnecting(state, session, [&] {
                    storeFile(session, state.ActivityLog, state.settings.lSafeUpload, rule, stored.at(item));
                });
                state.ActivityLog.addLog(stepText);
            });
            progress.finishItem(file.size(), connection);
        });
    return allDone;
}

bool RunUndo::removeAdded(const RunManifestContents& manifest) {
    // By folder: one listing right before its files are removed tells which are still as the run
    // left them.
    QMap<QString, QList<RunRecord>> byFolder;
    for (const RunRecord& record : manifest.records) {
        if (record.action == RunAction::added)
            byFolder[splitPath(record.path).first].append(record);
    }
    const QStringList folders = byFolder.keys();
    forEachItem(state, &pool, static_cast<int>(folders.size()), [&](RemoteSession& session, int, int item) {
        throwIfCancelled(state);
        removeAddedIn(session, folders.at(item), byFolder.value(folders.at(item)));
    });
    return allDone;
}

void RunUndo::removeAddedIn(RemoteSession& session, const QString& relativeFolder,
                            const QList<RunRecord>& added) {
    const QString folder = remoteFolderOf(remoteRoot, relativeFolder);
    FolderContents listed;
    try {
        runReconnecting(state, session, [&] { listed = session.listFolder(folder); });
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
        // The folder is gone, and the files with it.
        return;
    }
    QHash<QString, RemoteListItem> files;
    for (const RemoteListItem& listedItem : std::as_const(listed.items)) {
        if (listedItem.ItemType == ditFile)
            files.insert(listedItem.FileName, listedItem);
    }
    for (const RunRecord& record : added) {
        throwIfCancelled(state);
        const QString name = splitPath(record.path).second;
        const QString remoteFile = remoteFileOf(remoteRoot, relativeFolder, name);
        if (!listed.complete) {
            state.ActivityLog.addLog(formatMessage(
                QStringLiteral("Left on the server, its folder could not be listed completely: %s"),
                {record.path}));
            continue;
        }
        const auto found = files.constFind(name);
        if (found == files.constEnd())
            continue;
        if (!asTheRunLeftIt(*found, record)) {
            state.ActivityLog.addLog(formatMessage(
                QStringLiteral("Left on the server, changed since the run: %s"), {record.path}));
            continue;
        }
        rule.noteListedAsAdded(remoteFile);
        const QString stepText = formatMessage(QStringLiteral("FTP Delete %s"), {record.path});
        logIfStepFailed(stepText, [&] {
            rule.check(remoteFile);
            runReconnecting(state, session, [&] { session.deleteFile(remoteFile); });
            state.ActivityLog.addLog(stepText);
        });
    }
}

// Deepest first, on the session's own connection: a folder goes only when a listing right before
// shows it empty; one that holds anything (a file changed since, or someone else's) stays.
bool RunUndo::removeFoldersMade(const RunManifestContents& manifest) {
    QStringList folders = manifest.pathsOf(RunAction::folderMade);
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        const auto depthA = a.count(u'/');
        const auto depthB = b.count(u'/');
        return depthA != depthB ? depthA > depthB : a > b;
    });
    RemoteSession& session = *state.FTPSession;
    for (const QString& relative : std::as_const(folders)) {
        throwIfCancelled(state);
        const QString folder = remoteFolderOf(remoteRoot, relative + u'/');
        FolderContents listed;
        try {
            runReconnecting(state, [&] { listed = session.listFolder(folder); });
        } catch (const FtpError& error) {
            if (error.kind() != FtpErrorKind::serverReply)
                throw;
            continue;
        }
        if (!listed.complete || !listed.items.isEmpty()) {
            state.ActivityLog.addLog(
                formatMessage(QStringLiteral("Folder left on the server, not empty: %s"), {relative}));
            continue;
        }
        rule.noteListedAsAdded(folder);
        const QString stepText = formatMessage(QStringLiteral("FTP RemoveDir %s"), {relative});
        logIfStepFailed(stepText, [&] {
            rule.check(folder);
            runReconnecting(state, [&] { session.deleteFolder(folder); });
            state.ActivityLog.addLog(stepText);
        });
    }
    return allDone;
}

RollbackResult undoRun(AppState& state, const QString& archive, const RunManifestContents& manifest) {
    checkSameSite(state, manifest, archive);
    const QString tempFolder = tempFolderOf(state.settings);
    prepareTempFolder(tempFolder);
    extractSevenZipArchive(archive, tempFolder);
    // The record is what is undone, not a file of the site.
    QFile::remove(tempFolder + QLatin1String(kRunManifestName));
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    QFileInfoList files;
    collectFiles(tempFolder, files);
    const QString remoteRoot = remoteBaseFolder(state);
    // Lives until the lists are reloaded, which list over the same connections.
    ConnectionPool pool(state);
    bool ok = false;
    try {
        if (std::clamp(state.settings.FTPConnections, 1, 10) > 1)
            pool.open();
        listRemoteTree(state, state.RemoteFileList, remoteRoot, progress);
        WriteRule rule = WriteRule::fromListing(state.RemoteFileList, state.FolderTable, remoteRoot);
        rule.setTranslator(&state.translator);
        ReplacedVersionsBackup(state, tempFolder, remoteRoot, rule, progress, &pool).run(files);
        RunUndo undo(state, tempFolder, remoteRoot, rule, progress, pool);
        progress.startPhase(RunPhase::restoring, files.size(), bytesOf(files));
        ok = undo.putBack(files);
        ok = undo.removeAdded(manifest) && ok;
        ok = undo.removeFoldersMade(manifest) && ok;
    } catch (const RunCancelled&) {
        clearFolder(tempFolder);
        reloadAfterCancel(state);
        throw;
    }
    if (ok)
        renameRestoredArchive(state, archive);
    clearFolder(tempFolder);
    reloadBothLists(state);
    return ok ? RollbackResult::restored : RollbackResult::incomplete;
}

} // namespace

bool uploadFolderTree(AppState& state, const QString& localFolder) {
    ProgressReporter progress(state.ui);
    const QString remoteRoot = state.FTPSession->currentFolder();
    TFileList remoteList;
    listRemoteTree(state, remoteList, QString(), progress);
    WriteRule rule = WriteRule::fromListing(remoteList, state.FolderTable, remoteRoot);
    return TreeUpload(state, localFolder, remoteRoot, remoteList, rule, progress).run();
}

RollbackResult rollBackLastUpload(AppState& state) {
    const QString archive = newestBackupArchive(state.settings);
    if (archive.isEmpty())
        return RollbackResult::nothingToRestore;
    // A temp folder that would take the site with it is refused before the archive is even read.
    const QString tempFolder = tempFolderOf(state.settings);
    // A run that recorded what it did is undone whole; an archive from before runs kept a record is
    // put back as it always was.
    if (const std::optional<RunManifestContents> manifest = readRunManifest(archive))
        return undoRun(state, archive, *manifest);
    // Whatever an earlier run left behind must not be restored along with this archive.
    prepareTempFolder(tempFolder);
    if (listSevenZipArchive(archive).isEmpty())
        state.ActivityLog.addLog(
            formatMessage(QStringLiteral("Backup %s holds no file, nothing to restore"), {archive}));
    extractSevenZipArchive(archive, tempFolder);
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    QFileInfoList files;
    collectFiles(tempFolder, files);
    const QString remoteRoot = remoteBaseFolder(state);
    bool ok = false;
    try {
        listRemoteTree(state, state.RemoteFileList, remoteRoot, progress);
        WriteRule rule = WriteRule::fromListing(state.RemoteFileList, state.FolderTable, remoteRoot);
        // A refusal reads in the user's language, as it does in an upload.
        rule.setTranslator(&state.translator);
        ReplacedVersionsBackup(state, tempFolder, remoteRoot, rule, progress).run(files);
        progress.startPhase(RunPhase::restoring, files.size(), bytesOf(files));
        state.FTPSession->enterFolder(remoteRoot);
        ok = TreeUpload(state, tempFolder, remoteRoot, state.RemoteFileList, rule, progress).run();
    } catch (const RunCancelled&) {
        // What was put back stays; the archive keeps its name, so the next Roll Back takes it again.
        clearFolder(tempFolder);
        reloadAfterCancel(state);
        throw;
    }
    if (ok)
        renameRestoredArchive(state, archive);
    clearFolder(tempFolder);
    // What is on the server now decides every verdict, the user's edits since the run included.
    reloadBothLists(state);
    return ok ? RollbackResult::restored : RollbackResult::incomplete;
}
