#include "engine/Rollback.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/EntryPaths.h"
#include "engine/SafeUpload.h"
#include "engine/SevenZipArchive.h"
#include "engine/Upload.h"
#include "engine/WorkFolders.h"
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

// One item of the tree; raises the error of a failed step, having logged what succeeded.
bool uploadTreeItem(AppState& state, const QFileInfo& item, const QString& stepText) {
    FtpClient& ftp = state.FTPSession->iFTP();
    if (item.isDir()) {
        enterOrMakeFolder(ftp, item.fileName());
        state.ActivityLog.addLog(stepText);
        const bool ok = uploadFolderTree(state, item.filePath() + u'/');
        ftp.ChangeDirUp();
        return ok;
    }
    // The archive kept the time the file had on the server; giving it back keeps a local edit made
    // since newer than the restored file.
    storeFile(ftp, state.ActivityLog, state.settings.lSafeUpload,
              {item.filePath(), item.fileName(), restoredTarget(state, item), item.lastModified()});
    state.ActivityLog.addLog(stepText);
    return true;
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

} // namespace

bool uploadFolderTree(AppState& state, const QString& localFolder) {
    bool ok = true;
    // Links are left out: the tree is what an archive held, and extraction makes none.
    const QFileInfoList items = QDir(localFolder)
                                    .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                       QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                   QDir::Name);
    for (const QFileInfo& item : items) {
        const QString stepText = stepTextOf(item);
        try {
            ok = uploadTreeItem(state, item, stepText) && ok;
        } catch (const KestruneError& error) {
            state.ActivityLog.addLog(
                formatMessage(QStringLiteral("Step \"%s\" failed, message %s"), {stepText, error.message()}));
            return false;
        }
    }
    return ok;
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
    state.FTPSession->iFTP().ChangeDir(remoteBaseFolder(state));
    const bool ok = uploadFolderTree(state, tempFolder);
    if (ok)
        renameRestoredArchive(state, archive);
    clearFolder(tempFolder);
    // What is on the server now decides every verdict, the user's edits since the run included.
    reloadBothLists(state);
    return ok ? RollbackResult::restored : RollbackResult::incomplete;
}
