#include "engine/RemoteListing.h"

#include "engine/AppState.h"
#include "ftp/FtpSession.h"
#include "util/Errors.h"

#include <QStringList>

namespace {

TFldList remoteEntry(const FtpListItem& item, qint32 folderId) {
    TFldList entry;
    entry.FldID = folderId;
    entry.FName = item.FileName;
    entry.FSize = item.Size;
    entry.FDate = toTDateTime(item.ModifiedDate);
    entry.FDatePrecision = item.Precision;
    entry.FsrcType = tRemote;
    entry.FTypeR = item.ItemType;
    return entry;
}

// A name holding "/" or NUL would name another place than the item; it is left out and said so.
void logRejectedNames(AppState& state, const QString& relativeFolder) {
    for (QString name : state.FTPSession->iFTP().rejectedNames()) {
        name.replace(QChar(0), QStringLiteral("\\0"));
        state.ActivityLog.addLog(
            QStringLiteral("FTP List: skipped \"%1\" in \"%2\", not a valid name").arg(name, relativeFolder));
    }
}

} // namespace

bool scanRemoteFolder(AppState& state, TFileList& list, const QString& relativeFolder, bool notRecursive,
                      const ListingProgress& callback) {
    if (callback && callback(relativeFolder))
        return false;
    TFTPNonThrd& session = *state.FTPSession;
    if (!session.getFTPList(relativeFolder)) {
        state.ActivityLog.addLog(session.getErrorMessage());
        return false;
    }
    logRejectedNames(state, relativeFolder);
    const qint32 folderId = state.FolderTable.getFolderID(relativeFolder);
    QStringList subFolders;
    // The next listing replaces this one in the client, so the folders are descended into only once
    // the whole listing has been read.
    for (const FtpListItem& item : session.iFTP().DirectoryListing()) {
        list.append(remoteEntry(item, folderId));
        if (item.ItemType == ditDirectory)
            subFolders.append(relativeFolder + item.FileName + u'/');
    }
    if (!notRecursive) {
        for (const QString& subFolder : std::as_const(subFolders))
            scanRemoteFolder(state, list, subFolder, notRecursive, callback);
    }
    return true;
}

void loadRemoteFileList(AppState& state, TFileList& list, const QString& folder, bool notRecursive,
                        const ListingProgress& callback) {
    state.ActivityLog.addLog(QStringLiteral("FTP List"));
    list.clear();
    try {
        if (!folder.isEmpty())
            state.FTPSession->iFTP().ChangeDir(folder);
        const bool listed = scanRemoteFolder(state, list, QString(), notRecursive, callback);
        sortFileList(list, state.FolderTable);
        list.setListed(listed);
    } catch (const KestruneError&) {
        list.clear();
        state.translator.translatedMessageDlg(
            state.ui,
            QStringLiteral("Error occured while loading content of remote FTP directory. \r\nPlease check "
                           "application settings."),
            mtError, mbOK, 0);
    }
}
