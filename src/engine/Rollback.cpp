#include "engine/Rollback.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/EntryPaths.h"
#include "engine/ProgressReporter.h"
#include "engine/Reconnect.h"
#include "engine/RemoteFolders.h"
#include "engine/RunScope.h"
#include "engine/SafeUpload.h"
#include "engine/SevenZipArchive.h"
#include "engine/Upload.h"
#include "engine/WorkFolders.h"
#include "engine/WriteRule.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Enters the folder of that name in the current folder, making it first when it is not there.
void enterOrMakeFolder(FtpClient& ftp, const QString& name) {
    try {
        ftp.ChangeDir(name);
        return;
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
    }
    ftp.MakeDir(name);
    ftp.ChangeDir(name);
}

// What the listing shows of the file a restored item replaces; the extracted tree mirrors the remote
// folder below the temp folder.
ListedTarget restoredTarget(AppState& state, const QFileInfo& item) {
    const QString relative = QDir(tempFolderOf(state.settings)).relativeFilePath(item.path());
    if (relative.startsWith(QStringLiteral("..")))
        return {};
    TFldList entry;
    entry.FldID = state.FolderTable.getFolderID(relative == u"." ? QString() : relative + u'/');
    entry.FName = item.fileName();
    entry.FsrcType = tRemote;
    return listedTarget(state.RemoteFileList, entry);
}

QString stepTextOf(const QFileInfo& item) {
    if (item.isDir())
        return formatMessage(QStringLiteral("FTP MakeDir (%s)"), {item.fileName()});
    return formatMessage(QStringLiteral("FTP PUT (%s) -> (%s)"), {item.filePath(), item.fileName()});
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
    return QDir(localFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot |
                                               QDir::NoSymLinks,
                                           QDir::Name);
}

// The files below a folder and their bytes, the totals of the restoring phase.
void countTree(const QString& localFolder, qint64& files, qint64& bytes) {
    for (const QFileInfo& item : itemsOf(localFolder)) {
        if (item.isDir()) {
            countTree(item.filePath() + u'/', files, bytes);
        } else {
            ++files;
            bytes += item.size();
        }
    }
}

// Uploads a local tree into the session's current folder. With the remote folder of the tree's top
// known, a dropped connection is reconnected and the item in flight sent again; without it, where
// the session was cannot be found again, and the drop ends the tree as any failed step does.
class TreeUpload {
public:
    TreeUpload(AppState& state, const QString& localRoot, const QString& remoteRoot, const WriteRule& rule,
               ProgressReporter& progress)
        : state(state), localRoot(localRoot), remoteRoot(remoteRoot), rule(rule), progress(progress) {}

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
    const WriteRule& rule;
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
            state.ActivityLog.addLog(
                formatMessage(QStringLiteral("Step \"%s\" failed, message %s"), {stepText, error.message()}));
            return false;
        }
    }
    return ok;
}

// One item of the tree; raises the error of a failed step, having logged what succeeded.
bool TreeUpload::uploadItem(const QFileInfo& item, const QString& stepText) {
    FtpClient& ftp = state.FTPSession->iFTP();
    if (item.isDir()) {
        enterOrMakeFolder(ftp, item.fileName());
        state.ActivityLog.addLog(stepText);
        const bool ok = uploadFolder(item.filePath() + u'/');
        ftp.ChangeDirUp();
        return ok;
    }
    progress.startItem(item.filePath().mid(localRoot.size()));
    if (remoteRoot.isEmpty())
        sendFile(item, stepText);
    else
        runReconnecting(state, [&] { sendFile(item, stepText); }, [&] { returnTo(item); });
    progress.finishItem(item.size());
    return true;
}

void TreeUpload::sendFile(const QFileInfo& item, const QString& stepText) {
    // The archive kept the time the file had on the server; giving it back keeps a local edit made
    // since newer than the restored file.
    storeFile(state.FTPSession->iFTP(), state.ActivityLog, state.settings.lSafeUpload, rule,
              {item.filePath(), item.fileName(), restoredTarget(state, item), item.lastModified()});
    state.ActivityLog.addLog(stepText);
}

void TreeUpload::returnTo(const QFileInfo& item) {
    const QString relativeFolder = item.path().mid(localRoot.size()) + u'/';
    state.FTPSession->iFTP().ChangeDir(remoteFolderOf(remoteRoot, relativeFolder == u"/" ? QString() : relativeFolder));
}

} // namespace

bool uploadFolderTree(AppState& state, const QString& localFolder) {
    ProgressReporter progress(state.ui);
    const WriteRule rule = WriteRule::fromListing(state.RemoteFileList, state.FolderTable, remoteBaseFolder(state));
    return TreeUpload(state, localFolder, QString(), rule, progress).run();
}

RollbackResult rollBackLastUpload(AppState& state) {
    const QString archive = newestBackupArchive(state.settings);
    if (archive.isEmpty())
        return RollbackResult::nothingToRestore;
    const QString tempFolder = tempFolderOf(state.settings);
    // Whatever an earlier run left behind must not be restored along with this archive.
    prepareTempFolder(tempFolder);
    if (listSevenZipArchive(archive).isEmpty())
        state.ActivityLog.addLog(
            formatMessage(QStringLiteral("Backup %s holds no file, nothing to restore"), {archive}));
    extractSevenZipArchive(archive, tempFolder);
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    qint64 files = 0;
    qint64 bytes = 0;
    countTree(tempFolder, files, bytes);
    progress.startPhase(RunPhase::restoring, files, bytes);
    const QString remoteRoot = remoteBaseFolder(state);
    const WriteRule rule = WriteRule::fromListing(state.RemoteFileList, state.FolderTable, remoteRoot);
    bool ok = false;
    try {
        state.FTPSession->iFTP().ChangeDir(remoteRoot);
        ok = TreeUpload(state, tempFolder, remoteRoot, rule, progress).run();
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
