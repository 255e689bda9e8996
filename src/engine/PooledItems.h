#pragma once

#include <functional>

class ConnectionPool;
class RemoteSession;

// The work on one item of a list, done on one of the run's connections: the session it uses, the
// connection's index in the pool (0 for the session's own) and the item's position in the list.
using PooledItemWork = std::function<void(RemoteSession& session, int connection, int item)>;

// Does the work for the items 0 .. count - 1 over every connection of the pool at once, each
// connection taking the next item when it is done with its last. An exception on one connection
// stops the others before their next item and goes on to the caller once all have returned; but an
// extra connection that drops for good (the work could not make it again) gives its item back, and
// the connections still there do it.
void forEachItemOnPool(ConnectionPool& pool, int count, const PooledItemWork& work);

// Opens the items before `upTo` to every connection (a number past the count opens them all).
using ReleaseItems = std::function<void(int upTo)>;
// A step that must go ahead of some items, run first on the session's own connection (0).
using PoolPreparation = std::function<void(RemoteSession& own, const ReleaseItems& release)>;

// As above, but an item is open to the connections only once the preparation has released it: the
// others wait for the next release instead of running ahead, and take up the work under way as soon
// as there is some, so that they need not wait for the whole preparation. Connection 0 takes items
// once its preparation has returned (which opens every item). A preparation that raises opens
// nothing further: the connections finish the item in hand and the exception reaches the caller.
void forEachItemOnPool(ConnectionPool& pool, int count, const PooledItemWork& work,
                       const PoolPreparation& prepare);
