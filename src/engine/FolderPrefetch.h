#pragma once

#include "remote/RemoteSession.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

struct AppState;
class ConnectionPool;
class KestruneError;
class RemoteSession;

// One folder's listing as the tree walk takes it in, made on whichever connection listed it: the
// walk's own or an extra one. Everything the walk logs or keeps comes from here, so that the tree it
// builds is the same whichever connection listed a folder.
struct FolderListing {
    // Where the folder really is (PWD) when folders are identified by path, empty when not; none
    // when the connection could not go there.
    std::optional<QString> place = QString();
    // The line of a PWD that failed, logged before the folder is skipped.
    QString placeFailure;
    bool listed = false;
    // A listing an extra connection made keeps a LIST listing's times as the server's clock reads
    // them: the walk's connection turns them into local time as it would its own listing.
    QList<RemoteListItem> items;
    QStringList rejectedNames;
    QString listedFolderUnique;
    // Lines of the listing that could not be read, and the first of them: the folder's content is
    // then not fully known.
    qsizetype unreadLines = 0;
    QString firstUnreadLine;
    // The connection's error lines when the folder could not be entered or listed.
    QString errorText;
};

// Where the folders of one walk are: a folder is named by its path relative to basePath, or by its
// absolute path when the server only tells a folder's identity by going there.
struct ListingPlaces {
    QString basePath;
    bool identifyByPath = false;

    QString absolutePath(const QString& relativeFolder) const;
    // The name the listing command gets: what a failure's line shows as well.
    QString listingPath(const QString& relativeFolder) const {
        return identifyByPath ? absolutePath(relativeFolder) : relativeFolder;
    }
};

// The line a failed step on a folder of the walk leaves in the log.
QString listingStepLine(const KestruneError& error, const QString& listingPath);

// Goes into the folder when its identity is learnt by going there; a failure is in the listing.
void enterFolder(RemoteSession& session, const QString& relativeFolder, const ListingPlaces& places,
                 FolderListing& listing);
// Lists the folder; a failure is in the listing.
void listFolder(RemoteSession& session, const QString& relativeFolder, const ListingPlaces& places,
                FolderListing& listing, ListingTimes times = ListingTimes::local);

// Lists folders ahead of a tree walk on the extra connections of a pool. The walk queues the
// folders it will enter, the one it needs next at the front; each extra connection takes the next
// queued folder and lists it. When the walk comes to a folder it takes the finished listing, waits
// for the connection at work on it (listing the next queued folder on its own connection meanwhile),
// or, when none has taken it yet, lists it itself. The listings
// waiting for the walk are bounded, so that connections running ahead cannot fill the memory.
class FolderPrefetch {
public:
    // Sets the pool's extra connections to work; the state gives the run's cancel flag.
    FolderPrefetch(AppState& state, ConnectionPool& pool, const ListingPlaces& places);
    // Stops the extra connections and waits for them, whatever they raised.
    ~FolderPrefetch();
    FolderPrefetch(const FolderPrefetch&) = delete;
    FolderPrefetch& operator=(const FolderPrefetch&) = delete;

    // Puts the folders, in their order, ahead of every folder queued so far.
    void queueAhead(const QStringList& folders);
    // The folder's listing made by an extra connection, waiting for it when one is at work on it;
    // none when no connection took it (it leaves the queue): the walk lists it itself. Raises
    // RunCancelled when the run is cancelled during the wait.
    std::optional<FolderListing> take(const QString& folder);
    // The walk will not enter the folder: its listing, made or to come, is dropped.
    void discard(const QString& folder);
    // Stops the extra connections at their next folder and waits until they are idle; then raises
    // what one of them raised, if anything.
    void finish();

private:
    void listOnExtra(RemoteSession& session);
    bool listAheadOnWalkConnection(std::unique_lock<std::mutex>& lock);
    bool prepareExtra(RemoteSession& session);
    void stop();
    void eraseQueued(const QString& folder);

    AppState& state;
    ConnectionPool& pool;
    const ListingPlaces places;
    bool finished = false;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QString> queue;
    QSet<QString> inProgress;
    QSet<QString> unwanted;
    QHash<QString, FolderListing> done;
    qsizetype doneItems = 0;
    bool stopping = false;
};
