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
