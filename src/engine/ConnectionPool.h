#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct AppState;
class TFTPNonThrd;

// The connections of one operation to the session's server: the session's own (index 0, used on the
// thread that runs the operation) and up to settings.FTPConnections - 1 more, each logged in with
// the session's settings and living on a thread of its own for as long as the pool lives. Listings
// and transfers spread their folders and files over them; on a link tens of milliseconds long the
// time goes into waiting for replies, and several connections wait at once.
//
// A pool is made by the operation that needs it and registers itself in the state
// (state.connectionPool), so that a step nested in the same operation (the reload after Upload All)
// uses the connections already open instead of logging in again; the outermost pool closes them.
class ConnectionPool {
public:
    // Nothing is opened yet. When the state has a pool already, this one only borrows it.
    explicit ConnectionPool(AppState& state);
    // Closes the extra connections this pool opened (after their work has returned).
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Opens the extra connections once (later calls do nothing): every login at the same time, each
    // on its connection's thread. A connection the server refuses (421, or 530 once others are in) or
    // that fails for any other reason is left out, and the run goes on with the ones it has, logging
    // one line; a certificate other than the one the session's connection presented is refused
    // without a question. The session's own connection must be logged in. Raises RunCancelled when
    // the run is cancelled meanwhile.
    void open();
    // Connections that can be used: the session's own and the extra ones open. It goes down when an
    // extra connection closes under a work (see startOnExtras).
    int size() const;

    using Work = std::function<void(TFTPNonThrd& session, int index)>;
    // Runs the work on every extra connection, each on its own thread, and returns at once. Index 0
    // is the session's own connection; the extras have the indexes 1 to size() - 1 that open() gave
    // them, for good (an index stays below the size open() left, also once others have left).
    // What callers can rely on: a work that raises keeps its exception for waitForExtras, except a
    // dropped control connection (isConnectionDrop), which is no error of the operation; an extra
    // whose control connection is closed when its work returns (dropped, or ended by the server)
    // leaves the pool for good, and later works do not run on it. The work itself must hand back
    // whatever it had taken on when its connection drops, since nobody else learns of it. A work
    // must end by itself (its queue running dry, or the cancel flag, which the extras' clients
    // watch): the pool's end waits for it.
    void startOnExtras(const Work& work);
    // Waits until the work started on the extras has returned on all of them; then rethrows the
    // first exception one of them raised, if any.
    void waitForExtras();
    // Runs the work on every connection at once, the session's own on this thread, and returns when
    // all have returned; then rethrows the first exception raised (this thread's first).
    void runOnAll(const Work& work);

private:
    struct Shared;
    AppState& state;
    // Null when this pool borrows the state's pool.
    std::shared_ptr<Shared> shared;
    ConnectionPool* borrowed = nullptr;
};
