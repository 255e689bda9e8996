#include "engine/FolderPrefetch.h"

#include "engine/AppState.h"
#include "engine/ConnectionPool.h"
#include "engine/RunScope.h"
#include "remote/RemoteSession.h"
#include "util/Errors.h"

#include <algorithm>
#include <chrono>

namespace {

// Listings made ahead and not yet taken by the walk: enough to keep every connection busy, few
// enough that connections running far ahead of a slow walk do not fill the memory.
constexpr qsizetype kMaxWaitingListings = 64;
constexpr qsizetype kMaxWaitingItems = 500000;
// How often a walk waiting for a folder looks at the cancel flag.
constexpr auto kCancelCheck = std::chrono::milliseconds(20);

QString withoutTrailingSlash(QString path) {
    if (path.endsWith(u'/') && path.size() > 1)
        path.chop(1);
    return path;
}

} // namespace

QString ListingPlaces::absolutePath(const QString& relativeFolder) const {
    if (relativeFolder.isEmpty())
        return basePath;
    const QString separator = basePath.endsWith(u'/') ? QString() : QStringLiteral("/");
    return basePath + separator + withoutTrailingSlash(relativeFolder);
}

QString listingStepLine(const KestruneError& error, const QString& listingPath) {
    return failedStepLine(error, u"iFTP.list (" + listingPath + u')');
}

void enterFolder(RemoteSession& session, const QString& relativeFolder, const ListingPlaces& places,
                 FolderListing& listing) {
    if (!places.identifyByPath) {
        listing.place = QString();
        return;
    }
    if (relativeFolder.isEmpty()) {
        listing.place = places.basePath;
        return;
    }
    listing.place.reset();
    const QString path = places.absolutePath(relativeFolder);
    try {
        session.enterFolder(path);
    } catch (const KestruneError& error) {
        listing.errorText = listingStepLine(error, path);
        return;
    }
    try {
        listing.place = session.currentFolder();
    } catch (const KestruneError& error) {
        listing.placeFailure = error.message();
    }
}

void listFolder(RemoteSession& session, const QString& relativeFolder, const ListingPlaces& places,
                FolderListing& listing, ListingTimes times) {
    const QString path = places.listingPath(relativeFolder);
    FolderContents contents;
    try {
        contents = session.listFolder(path, times);
    } catch (const KestruneError& error) {
        listing.errorText = listingStepLine(error, path);
        return;
    }
    listing.listed = true;
    listing.items = std::move(contents.items);
    listing.rejectedNames = std::move(contents.rejectedNames);
    listing.listedFolderUnique = std::move(contents.folderUnique);
    listing.unreadLines = contents.unreadLines;
    listing.firstUnreadLine = std::move(contents.firstUnreadLine);
}

FolderPrefetch::FolderPrefetch(AppState& state, ConnectionPool& pool, const ListingPlaces& places)
    : state(state), pool(pool), places(places) {
    pool.startOnExtras([this](RemoteSession& session, int) { listOnExtra(session); });
}

FolderPrefetch::~FolderPrefetch() {
    if (finished)
        return;
    stop();
    try {
        pool.waitForExtras();
    } catch (...) {
        // The walk is ending by an error of its own already; that one goes on.
    }
}

void FolderPrefetch::queueAhead(const QStringList& folders) {
    if (folders.isEmpty())
        return;
    {
        const std::lock_guard lock(mutex);
        if (stopping)
            return;
        queue.insert(queue.begin(), folders.begin(), folders.end());
    }
    changed.notify_all();
}

std::optional<FolderListing> FolderPrefetch::take(const QString& folder) {
    std::unique_lock lock(mutex);
    for (;;) {
        if (const auto found = done.find(folder); found != done.end()) {
            FolderListing listing = std::move(*found);
            done.erase(found);
            doneItems -= listing.items.size();
            changed.notify_all();
            return listing;
        }
        if (!inProgress.contains(folder)) {
            eraseQueued(folder);
            return std::nullopt;
        }
        throwIfCancelled(state);
        if (!listAheadOnWalkConnection(lock))
            changed.wait_for(lock, kCancelCheck);
    }
}

// While another connection lists the folder the walk waits for, the walk's own connection lists the
// next queued folder instead of standing idle; false when there is none to take. Not when folders
// are identified by going there, which would move the walk's connection away from where it lists.
bool FolderPrefetch::listAheadOnWalkConnection(std::unique_lock<std::mutex>& lock) {
    if (places.identifyByPath || queue.empty() || done.size() >= kMaxWaitingListings ||
        doneItems >= kMaxWaitingItems)
        return false;
    const QString folder = queue.front();
    queue.pop_front();
    inProgress.insert(folder);
    lock.unlock();
    FolderListing listing;
    std::exception_ptr raised;
    try {
        // Kept as read, as an extra connection's listing is: the walk turns the times when it takes it.
        enterFolder(*state.FTPSession, folder, places, listing);
        listFolder(*state.FTPSession, folder, places, listing, ListingTimes::asServerReads);
    } catch (...) {
        raised = std::current_exception();
    }
    lock.lock();
    inProgress.remove(folder);
    if (!unwanted.remove(folder) && !raised) {
        doneItems += listing.items.size();
        done.insert(folder, std::move(listing));
    }
    changed.notify_all();
    if (raised)
        std::rethrow_exception(raised);
    return true;
}

void FolderPrefetch::discard(const QString& folder) {
    {
        const std::lock_guard lock(mutex);
        eraseQueued(folder);
        if (const auto found = done.find(folder); found != done.end()) {
            doneItems -= found->items.size();
            done.erase(found);
        } else if (inProgress.contains(folder)) {
            unwanted.insert(folder);
        }
    }
    changed.notify_all();
}

void FolderPrefetch::finish() {
    stop();
    finished = true;
    pool.waitForExtras();
}

void FolderPrefetch::stop() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        queue.clear();
    }
    changed.notify_all();
}

void FolderPrefetch::eraseQueued(const QString& folder) {
    // The folder the walk needs is at the front but for the few the connections took meanwhile.
    const auto queued = std::find(queue.begin(), queue.end(), folder);
    if (queued != queue.end())
        queue.erase(queued);
}

// An extra connection lists from the folder the walk lists from, by the same names, so that a
// failure reads as it would on the walk's connection.
bool FolderPrefetch::prepareExtra(RemoteSession& session) {
    if (places.identifyByPath)
        return true;
    try {
        session.enterFolder(places.basePath);
        return true;
    } catch (const KestruneError&) {
        return false;
    }
}

void FolderPrefetch::listOnExtra(RemoteSession& session) {
    if (!prepareExtra(session))
        return;
    for (;;) {
        QString folder;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] {
                return stopping ||
                       (!queue.empty() && done.size() < kMaxWaitingListings && doneItems < kMaxWaitingItems);
            });
            if (stopping)
                return;
            folder = queue.front();
            queue.pop_front();
            inProgress.insert(folder);
        }
        FolderListing listing;
        bool handBack = true;
        try {
            enterFolder(session, folder, places, listing);
            if (listing.place)
                listFolder(session, folder, places, listing, ListingTimes::asServerReads);
            // A dropped connection or a cancelled run is no fault of the folder: the walk lists it
            // on its own connection (or stops), and this connection takes nothing more.
            handBack = !session.isConnected() || state.cancel.requested();
        } catch (...) {
            const std::lock_guard lock(mutex);
            inProgress.remove(folder);
            unwanted.remove(folder);
            changed.notify_all();
            throw;
        }
        const std::lock_guard lock(mutex);
        inProgress.remove(folder);
        const bool wanted = !unwanted.remove(folder);
        if (!handBack && wanted) {
            doneItems += listing.items.size();
            done.insert(folder, std::move(listing));
        }
        changed.notify_all();
        if (handBack)
            return;
    }
}
