#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct AppState;
class RemoteSession;

// The connections of one operation to the session's server: the session's own (index 0, used on the
// thread that runs the operation) and up to settings.FTPConnections - 1 more, each logged in with
// the session's settings and living on a thread of its own for as long as the pool lives. Listings
// and transfers spread their folders and files over them; on a link tens of milliseconds long the
// time goes into waiting for replies, and several connections wait at once.
//
// Nothing waits for the extra connections' logins: the operation starts at once on the session's
// own connection, and each extra connection joins the work under way as soon as its login is done.
// A server that accepts connections but does not greet them (as an overloaded one may) therefore
// costs the operation nothing but the connections it did not get.
//
// A pool is made by the operation that needs it and registers itself in the state
// (state.connectionPool), so that a step nested in the same operation (the reload after Upload All)
// uses the connections already open instead of logging in again; the outermost pool closes them.
class ConnectionPool {
public:
    // How long the server has to greet an extra connection before the pool gives up on it.
    static constexpr std::chrono::milliseconds kGreetingLimit{10000};

    // Nothing is opened yet. When the state has a pool already, this one only borrows it.
    explicit ConnectionPool(AppState& state);
    // Gives up the logins still under way (within a second), waits for the extra connections' threads
    // (whose work has returned by then), closes them and logs what the logins left to say.
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The greeting limit of the logins open() starts; kGreetingLimit unless set before open().
    void setGreetingLimit(std::chrono::milliseconds limit);

    // Starts the logins of the extra connections once (later calls do nothing), each on its
    // connection's thread, and returns without waiting for them. Each extra connection gets a copy of
    // the session's settings, made here: no extra thread reads the session. A connection the server
    // refuses (421, 530, a failed login, a certificate other than the one the session's connection
    // presented, which is refused without a question) or does not greet within the greeting limit
    // is left out, and the run goes on with the ones it has; one log line says so for each of the
    // two kinds, once every login has ended. A connection that fails for a reason of the run's own
    // (a remote folder that does not exist) is left out without a word: the session's connection
    // meets the same failure, and that is what the user must see. The session's own connection must
    // be logged in.
    void open();
    // Connections that take part: the session's own, the extra ones open and those still logging
    // in. It goes down when a login fails and when an extra connection closes under a work (see
    // startOnExtras); 1 means that everything runs on the session's own connection.
    int size() const;
    // Waits until no login is under way any more, then logs what the logins left to say. Raises
    // RunCancelled when the run is cancelled meanwhile.
    void waitForLogins();

    using Work = std::function<void(RemoteSession& session, int index)>;
    // Runs the work on every extra connection, each on its own thread, and returns at once: on the
    // connections logged in now and on each one whose login ends while the work is under way (until
    // waitForExtras). Index 0 is the session's own connection; the extras have the indexes 1 to
    // size() - 1 in the order their logins ended, for good (an index stays below the largest size
    // the pool had, also once others have left).
    // What callers can rely on: a work that raises keeps its exception for waitForExtras, except a
    // dropped control connection (isConnectionDrop), which is no error of the operation; an extra
    // whose control connection is closed when its work returns (dropped, or ended by the server)
    // leaves the pool for good, and later works do not run on it. The work itself must hand back
    // whatever it had taken on when its connection drops, since nobody else learns of it. A work
    // must end by itself (its queue running dry, or the cancel flag, which the extras' clients
    // watch once logged in): waitForExtras waits for it. One work at a time.
    void startOnExtras(const Work& work);
    // Closes the work to connections still logging in, waits until it has returned on every extra
    // connection that took it up, logs what the logins left to say, and then rethrows the first
    // exception one of them raised, if any.
    void waitForExtras();
    // Runs the work on every connection at once, the session's own on this thread, and returns when
    // all have returned; then rethrows the first exception raised (this thread's first).
    void runOnAll(const Work& work);

private:
    struct Shared;
    AppState& state;
    // Null when this pool borrows the state's pool.
    std::unique_ptr<Shared> shared;
    ConnectionPool* borrowed = nullptr;
};
