#include "engine/RemoteListing.h"

#include "engine/AppState.h"
#include "ftp/FtpSession.h"
#include "util/Errors.h"

#include <QStringList>
#include <optional>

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

QString withoutTrailingSlash(QString path) {
    if (path.endsWith(u'/') && path.size() > 1)
        path.chop(1);
    return path;
}

// One recursive listing. A folder's identity is the server's "unique" fact where the listing gives
// one (MLSD); a server that only has LIST is asked where a folder really is: the session changes
// into it and reads PWD, which resolves links on the servers that have them. A folder whose identity
// is already on the path is a link back up the tree and is not entered again.
class RemoteTreeWalk {
public:
    RemoteTreeWalk(AppState& state, TFileList& list, bool notRecursive, const ListingProgress& callback,
                   const RemoteListingBounds& bounds)
        : state(state), session(*state.FTPSession), list(list), notRecursive(notRecursive),
          callback(callback), bounds(bounds) {}

    bool scanTop(const QString& relativeFolder);

private:
    struct SubFolder {
        QString path;
        QString unique;
    };

    bool scan(const QString& relativeFolder, const QString& unique, int depth);
    bool skip(const QString& relativeFolder, const QString& logLine);
    // Where the folder is on the server when the session has to find out by going there; empty when
    // identities come from the listing. Raises nothing: a failure is recorded in the session.
    std::optional<QString> enterForIdentity(const QString& relativeFolder);
    bool listFolder(const QString& relativeFolder);
    QString absolutePath(const QString& relativeFolder) const;

    AppState& state;
    TFTPNonThrd& session;
    TFileList& list;
    bool notRecursive;
    const ListingProgress& callback;
    RemoteListingBounds bounds;
    // The listed folder's absolute path, when folders are identified by PWD.
    QString basePath;
    bool identifyByPath = false;
    bool movedAway = false;
    bool entriesExhausted = false;
    QStringList identitiesOnPath;
};

bool RemoteTreeWalk::scanTop(const QString& relativeFolder) {
    identifyByPath = !session.iFTP().features().mlst && !notRecursive && session.iFTP().isConnected();
    if (identifyByPath) {
        try {
            basePath = session.iFTP().currentDir();
        } catch (const KestruneError&) {
            // Without a starting point, only the depth bound keeps a loop finite.
            identifyByPath = false;
        }
    }
    const bool listed = scan(relativeFolder, QString(), 0);
    if (movedAway && !session.ChangeDir(basePath))
        throw FtpError(session.getErrorMessage());
    return listed;
}

bool RemoteTreeWalk::skip(const QString& relativeFolder, const QString& logLine) {
    if (!logLine.isEmpty())
        state.ActivityLog.addLog(logLine);
    list.markUnlisted(relativeFolder);
    return false;
}

std::optional<QString> RemoteTreeWalk::enterForIdentity(const QString& relativeFolder) {
    if (!identifyByPath)
        return QString();
    if (relativeFolder.isEmpty())
        return basePath;
    movedAway = true;
    if (!session.ChangeDir(absolutePath(relativeFolder)))
        return std::nullopt;
    try {
        return session.iFTP().currentDir();
    } catch (const KestruneError& error) {
        state.ActivityLog.addLog(error.message());
        return std::nullopt;
    }
}

bool RemoteTreeWalk::listFolder(const QString& relativeFolder) {
    // The session has moved to identify the folder: only an absolute path still names it, and the
    // log line of a failure says which folder it was.
    return session.getFTPList(identifyByPath ? absolutePath(relativeFolder) : relativeFolder);
}

QString RemoteTreeWalk::absolutePath(const QString& relativeFolder) const {
    if (relativeFolder.isEmpty())
        return basePath;
    const QString separator = basePath.endsWith(u'/') ? QString() : QStringLiteral("/");
    return basePath + separator + withoutTrailingSlash(relativeFolder);
}

bool RemoteTreeWalk::scan(const QString& relativeFolder, const QString& unique, int depth) {
    if (entriesExhausted)
        return skip(relativeFolder, QString());
    if (callback && callback(relativeFolder))
        return skip(relativeFolder, QString());
    if (depth > bounds.maxDepth)
        return skip(relativeFolder, QStringLiteral("FTP List: \"%1\" lies more than %2 folders deep, not listed")
                                        .arg(relativeFolder, QString::number(bounds.maxDepth)));
    const std::optional<QString> place = enterForIdentity(relativeFolder);
    if (!place)
        return skip(relativeFolder, session.getErrorMessage());
    const QString identity = identifyByPath ? *place : unique;
    if (!identity.isEmpty() && identitiesOnPath.contains(identity))
        return skip(relativeFolder,
                    QStringLiteral("FTP List: \"%1\" is a folder further up the path again, not listed")
                        .arg(relativeFolder));
    if (!listFolder(relativeFolder))
        return skip(relativeFolder, session.getErrorMessage());
    const QList<FtpListItem>& items = session.iFTP().DirectoryListing();
    if (list.count() + items.size() > bounds.maxEntries) {
        entriesExhausted = true;
        return skip(relativeFolder,
                     QStringLiteral("FTP List: more than %1 entries, \"%2\" and the folders after it not listed")
                         .arg(QString::number(bounds.maxEntries), relativeFolder));
    }
    logRejectedNames(state, relativeFolder);
    const qint32 folderId = state.FolderTable.getFolderID(relativeFolder);
    QList<SubFolder> subFolders;
    // The next listing replaces this one in the client, so the folders are descended into only once
    // the whole listing has been read.
    for (const FtpListItem& item : items) {
        list.append(remoteEntry(item, folderId));
        if (item.ItemType == ditDirectory)
            subFolders.append({relativeFolder + item.FileName + u'/', item.Unique});
    }
    const QString ownIdentity = identity.isEmpty() ? session.iFTP().listedFolderUnique() : identity;
    if (!notRecursive) {
        identitiesOnPath.append(ownIdentity);
        for (const SubFolder& subFolder : std::as_const(subFolders))
            scan(subFolder.path, subFolder.unique, depth + 1);
        identitiesOnPath.removeLast();
    }
    return true;
}

} // namespace

bool scanRemoteFolder(AppState& state, TFileList& list, const QString& relativeFolder, bool notRecursive,
                      const ListingProgress& callback, const RemoteListingBounds& bounds) {
    return RemoteTreeWalk(state, list, notRecursive, callback, bounds).scanTop(relativeFolder);
}

void loadRemoteFileList(AppState& state, TFileList& list, const QString& folder, bool notRecursive,
                        const ListingProgress& callback, const RemoteListingBounds& bounds) {
    state.ActivityLog.addLog(QStringLiteral("FTP List"));
    list.clear();
    try {
        if (!folder.isEmpty())
            state.FTPSession->iFTP().ChangeDir(folder);
        const bool listed = scanRemoteFolder(state, list, QString(), notRecursive, callback, bounds);
        sortFileList(list, state.FolderTable);
        list.setListed(listed);
    } catch (const RunCancelled&) {
        list.clear();
        throw;
    } catch (const KestruneError&) {
        list.clear();
        state.translator.translatedMessageDlg(
            state.ui,
            QStringLiteral("Error occured while loading content of remote FTP directory. \r\nPlease check "
                           "application settings."),
            mtError, mbOK, 0);
    }
}
