#include "engine/RemoteListing.h"

#include "engine/AppState.h"
#include "engine/ConnectionPool.h"
#include "engine/FolderPrefetch.h"
#include "engine/RunScope.h"
#include "engine/SafeUpload.h"
#include "engine/WriteRule.h"
#include "remote/RemoteSession.h"
#include "util/ConsoleUserInterface.h"
#include "util/Errors.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace {

TFldList remoteEntry(const RemoteListItem& item, qint32 folderId) {
    TFldList entry;
    entry.FldID = folderId;
    entry.FName = item.FileName;
    entry.FSize = item.Size;
    entry.FDatePrecision = item.Precision;
    entry.FDate = item.Precision == TimePrecision::Unknown ? 0 : toTDateTime(item.ModifiedDate);
    entry.FsrcType = tRemote;
    entry.FTypeR = item.ItemType;
    entry.FModeR = item.Mode;
    return entry;
}

// A name holding "/" or NUL would name another place than the item; it is left out and said so.
void logRejectedNames(AppState& state, const QStringList& rejectedNames, const QString& relativeFolder) {
    for (QString name : rejectedNames) {
        name.replace(QChar(0), QStringLiteral("\\0"));
        state.ActivityLog.addLog(
            QStringLiteral("FTP List: skipped \"%1\" in \"%2\", not a valid name").arg(name, relativeFolder));
    }
}

// The server's line as one field of a log line: no control character reaches the log's reader, and
// a server cannot make the line as long as it likes.
QString shownListingLine(const QString& line) {
    constexpr qsizetype kMaxShown = 200;
    QString shown = escapeControlCharacters(line);
    if (shown.size() <= kMaxShown)
        return shown;
    shown.truncate(shown.at(kMaxShown - 1).isHighSurrogate() ? kMaxShown - 1 : kMaxShown);
    return shown + QStringLiteral("...");
}

// A line that could not be read may have been any entry: a file the local side would then take for
// new, or one it would compare with nothing. The folder is treated as one that could not be listed,
// while what was read stays in the list.
void noteUnreadLines(AppState& state, TFileList& list, const FolderListing& listing,
                     const QString& relativeFolder) {
    if (listing.unreadLines == 0)
        return;
    state.ActivityLog.addLog(QStringLiteral("FTP List: \"%1\" has %2 listing line(s) that could not be read, "
                                            "its content is not known; the first: \"%3\"")
                                 .arg(relativeFolder, QString::number(listing.unreadLines),
                                      shownListingLine(listing.firstUnreadLine)));
    list.markUnlisted(relativeFolder);
}

// The connections a recursive listing may use at once.
int listingConnections(const AppState& state, bool notRecursive) {
    return notRecursive ? 1 : std::clamp(state.settings.FTPConnections, 1, 10);
}

// One recursive listing. A folder's identity is the server's "unique" fact where the listing gives
// one (MLSD); a server that only has LIST is asked where a folder really is: the session changes
// into it and reads PWD, which resolves links on the servers that have them. A folder whose identity
// is already on the path is a link back up the tree and is not entered again.
//
// With several connections the walk stays the only one that adds entries, numbers folders, logs and
// asks the callback, in the order one connection would: it only takes each folder's listing from the
// extra connections when they made it ahead (FolderPrefetch), and lists a folder itself when none
// has taken it yet.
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

    bool scanAll(const QString& relativeFolder);
    bool scanOverPool(const QString& relativeFolder);
    bool scan(const QString& relativeFolder, const QString& unique, int depth);
    bool skip(const QString& relativeFolder, const QString& logLine);
    // The folder's listing from the extra connections, else made on the session's own connection;
    // in the latter case, when folders are identified by path, only entered so far (listed once it is
    // known not to lead back up the path).
    FolderListing obtain(const QString& relativeFolder, bool& prefetched);
    bool takeListing(const QString& relativeFolder, bool prefetched, FolderListing& listing);
    // With several connections a cancelled run ends the listing at the next folder the callback
    // lets through; the session's own connection watches the flag only where its caller set it.
    void stopIfCancelled() const;
    void queueSubFolders(const QList<SubFolder>& subFolders, const QString& ownIdentity, int depth);
    // What a link of the listing leads to, learnt on the walk's connection by going there: a folder
    // (ditSymbolicLinkDir), a file (ditSymbolicLink) or neither (ditSymbolicLinkUnresolved).
    TIdDirItemType resolveLink(const QString& linkPath);
    TIdDirItemType fileOrNowhere(const QString& linkPath);
    TIdDirItemType unresolved(const QString& linkPath, const QString& reason);
    void removeLeftovers(const QString& relativeFolder, const QStringList& names);

    AppState& state;
    RemoteSession& session;
    TFileList& list;
    bool notRecursive;
    const ListingProgress& callback;
    RemoteListingBounds bounds;
    // Where the folders are: the listed folder's absolute path, when folders are identified by PWD
    // or listed by several connections.
    ListingPlaces places;
    FolderPrefetch* prefetch = nullptr;
    bool movedAway = false;
    bool entriesExhausted = false;
    QStringList identitiesOnPath;
};

bool RemoteTreeWalk::scanTop(const QString& relativeFolder) {
    const bool overPool = listingConnections(state, notRecursive) > 1 && session.isConnected();
    places.identifyByPath = !session.listingIdentifiesFolders() && !notRecursive && session.isConnected();
    if (places.identifyByPath || overPool) {
        try {
            places.basePath = session.currentFolder();
        } catch (const KestruneError&) {
            // Without a starting point, only the depth bound keeps a loop finite, and the extra
            // connections could not name the folders.
            places.identifyByPath = false;
            places.basePath.clear();
        }
    }
    const bool listed = overPool && !places.basePath.isEmpty() ? scanOverPool(relativeFolder) : scanAll(relativeFolder);
    if (movedAway) {
        try {
            session.enterFolder(places.basePath);
        } catch (const KestruneError& error) {
            throw FtpError(listingStepLine(error, places.basePath));
        }
    }
    return listed;
}

bool RemoteTreeWalk::scanAll(const QString& relativeFolder) {
    return scan(relativeFolder, QString(), 0);
}

// The operation's pool when one is open (Upload All's reload), else one for this listing.
bool RemoteTreeWalk::scanOverPool(const QString& relativeFolder) {
    ConnectionPool pool(state);
    // The extra connections join as their logins end; the walk starts at once on its own.
    pool.open();
    // What a cancel does to a listing is the callback's to say, as with one connection.
    if (pool.size() <= 1 || state.cancel.requested())
        return scanAll(relativeFolder);
    FolderPrefetch folders(state, pool, places);
    prefetch = &folders;
    const bool listed = scanAll(relativeFolder);
    prefetch = nullptr;
    folders.finish();
    return listed;
}

bool RemoteTreeWalk::skip(const QString& relativeFolder, const QString& logLine) {
    if (prefetch)
        prefetch->discard(relativeFolder);
    if (!logLine.isEmpty())
        state.ActivityLog.addLog(logLine);
    list.markUnlisted(relativeFolder);
    return false;
}

void RemoteTreeWalk::stopIfCancelled() const {
    if (prefetch)
        throwIfCancelled(state);
}

FolderListing RemoteTreeWalk::obtain(const QString& relativeFolder, bool& prefetched) {
    if (prefetch) {
        if (std::optional<FolderListing> made = prefetch->take(relativeFolder)) {
            prefetched = true;
            return std::move(*made);
        }
    }
    prefetched = false;
    FolderListing listing;
    if (places.identifyByPath && !relativeFolder.isEmpty())
        movedAway = true;
    enterFolder(session, relativeFolder, places, listing);
    return listing;
}

// The listing of a folder the walk enters, its times in local time; false when it failed (the
// error lines are in the listing).
bool RemoteTreeWalk::takeListing(const QString& relativeFolder, bool prefetched, FolderListing& listing) {
    if (!prefetched) {
        listFolder(session, relativeFolder, places, listing);
        return listing.listed;
    }
    if (!listing.listed)
        return false;
    try {
        session.settleListingTimes(listing.items, places.listingPath(relativeFolder));
        return true;
    } catch (const KestruneError& error) {
        listing.errorText = listingStepLine(error, places.listingPath(relativeFolder));
        return false;
    }
}

// Temporary files of uploads that were cut off are never entries: the listing that finds them is
// the first moment anything learns of them (no extra command), and it removes them there, on the
// session's own connection.
void RemoteTreeWalk::removeLeftovers(const QString& relativeFolder, const QStringList& names) {
    QString folder = places.listingPath(relativeFolder);
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    // A listing has archived nothing: the rule that has seen nothing lets it remove only the run's
    // own temporary names, which is all a leftover may be.
    const WriteRule seenNothing;
    for (const QString& name : names) {
        try {
            seenNothing.check(folder + name);
            session.deleteFile(folder + name);
            state.ActivityLog.addLog(
                QStringLiteral("FTP DELE %1: left over from an upload that did not finish")
                    .arg(relativeFolder + name));
        } catch (const KestruneError& error) {
            state.ActivityLog.addLog(
                QStringLiteral("FTP DELE %1: the leftover of an unfinished upload stays: %2")
                    .arg(relativeFolder + name, error.message()));
        }
    }
}

// The subfolders the walk will enter go to the extra connections, ahead of the folders queued
// before: the walk needs the first of them next.
void RemoteTreeWalk::queueSubFolders(const QList<SubFolder>& subFolders, const QString& ownIdentity, int depth) {
    if (!prefetch || depth + 1 > bounds.maxDepth)
        return;
    QStringList folders;
    for (const SubFolder& subFolder : subFolders)
        if (subFolder.unique.isEmpty() ||
            (subFolder.unique != ownIdentity && !identitiesOnPath.contains(subFolder.unique)))
            folders.append(subFolder.path);
    prefetch->queueAhead(folders);
}

// A listing that only says "link" leaves open what an upload below or over that name would write
// into. Going there answers it: CWD succeeds into a folder; where it fails, SIZE tells a file from a
// target that is missing (or neither a file nor a folder). Two round trips at most for each link,
// and none for anything else.
TIdDirItemType RemoteTreeWalk::resolveLink(const QString& linkPath) {
    if (places.basePath.isEmpty()) {
        // Listings by relative path need the walk's connection back where it started afterwards.
        try {
            places.basePath = session.currentFolder();
        } catch (const RunCancelled&) {
            throw;
        } catch (const KestruneError& error) {
            return unresolved(linkPath, error.message());
        }
    }
    try {
        session.enterFolder(places.absolutePath(linkPath));
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply || error.replyCode() < 500)
            return unresolved(linkPath, error.message());
        return fileOrNowhere(linkPath);
    }
    if (places.identifyByPath)
        movedAway = true;
    else
        session.enterFolder(places.basePath);
    return ditSymbolicLinkDir;
}

TIdDirItemType RemoteTreeWalk::fileOrNowhere(const QString& linkPath) {
    try {
        session.fileSize(places.absolutePath(linkPath));
        return ditSymbolicLink;
    } catch (const FtpError& error) {
        // 55x: no such file; anything else says nothing about the target.
        if (error.kind() != FtpErrorKind::serverReply || error.replyCode() / 10 != 55)
            return unresolved(linkPath, error.message());
    }
    state.ActivityLog.addLog(
        QStringLiteral("FTP List: the link \"%1\" leads to no folder or file, left alone").arg(linkPath));
    return ditSymbolicLinkUnresolved;
}

TIdDirItemType RemoteTreeWalk::unresolved(const QString& linkPath, const QString& reason) {
    state.ActivityLog.addLog(
        QStringLiteral("FTP List: where the link \"%1\" leads is not known, left alone: %2")
            .arg(linkPath, reason));
    return ditSymbolicLinkUnresolved;
}

bool RemoteTreeWalk::scan(const QString& relativeFolder, const QString& unique, int depth) {
    if (entriesExhausted)
        return skip(relativeFolder, QString());
    if (callback && callback(relativeFolder))
        return skip(relativeFolder, QString());
    if (depth > bounds.maxDepth)
        return skip(relativeFolder, QStringLiteral("FTP List: \"%1\" lies more than %2 folders deep, not listed")
                                        .arg(relativeFolder, QString::number(bounds.maxDepth)));
    stopIfCancelled();
    bool prefetched = false;
    FolderListing listing = obtain(relativeFolder, prefetched);
    if (!listing.placeFailure.isEmpty())
        state.ActivityLog.addLog(listing.placeFailure);
    if (!listing.place)
        return skip(relativeFolder, listing.errorText);
    const QString identity = places.identifyByPath ? *listing.place : unique;
    if (!identity.isEmpty() && identitiesOnPath.contains(identity))
        return skip(relativeFolder,
                    QStringLiteral("FTP List: \"%1\" is a folder further up the path again, not listed")
                        .arg(relativeFolder));
    if (!takeListing(relativeFolder, prefetched, listing))
        return skip(relativeFolder, listing.errorText);
    const QList<RemoteListItem>& items = listing.items;
    if (list.count() + items.size() > bounds.maxEntries) {
        entriesExhausted = true;
        return skip(relativeFolder,
                     QStringLiteral("FTP List: more than %1 entries, \"%2\" and the folders after it not listed")
                         .arg(QString::number(bounds.maxEntries), relativeFolder));
    }
    logRejectedNames(state, listing.rejectedNames, relativeFolder);
    noteUnreadLines(state, list, listing, relativeFolder);
    const qint32 folderId = state.FolderTable.getFolderID(relativeFolder);
    QList<SubFolder> subFolders;
    QStringList leftovers;
    for (const RemoteListItem& item : items) {
        if (item.ItemType == ditFile && isSafeUploadName(item.FileName)) {
            leftovers.append(item.FileName);
            continue;
        }
        TFldList entry = remoteEntry(item, folderId);
        // A link is followed only where the tree below it is wanted: a single folder's listing shows
        // it as the server did.
        if (item.ItemType == ditSymbolicLink && !notRecursive)
            entry.FTypeR = resolveLink(relativeFolder + item.FileName);
        const TIdDirItemType kind = entry.FTypeR;
        list.append(std::move(entry));
        if (kind == ditDirectory || kind == ditSymbolicLinkDir)
            subFolders.append({relativeFolder + item.FileName + u'/', item.Unique});
        else if (kind == ditSymbolicLinkUnresolved)
            list.markUnlisted(relativeFolder + item.FileName + u'/');
    }
    const QString ownIdentity = identity.isEmpty() ? listing.listedFolderUnique : identity;
    if (!notRecursive)
        queueSubFolders(subFolders, ownIdentity, depth);
    removeLeftovers(relativeFolder, leftovers);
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
    const auto started = std::chrono::steady_clock::now();
    try {
        if (!folder.isEmpty())
            state.FTPSession->enterFolder(folder);
        const bool listed = scanRemoteFolder(state, list, QString(), notRecursive, callback, bounds);
        sortFileList(list, state.FolderTable);
        list.setListed(listed);
        list.setListedAt(started);
    } catch (const RunCancelled&) {
        list.clear();
        throw;
    } catch (const KestruneError&) {
        list.clear();
        state.translator.translatedMessageDlg(
            state.ui,
            QStringLiteral("Error occurred while loading content of remote FTP directory. \r\nPlease check "
                           "application settings."),
            mtError, mbOK, 0);
    }
}
