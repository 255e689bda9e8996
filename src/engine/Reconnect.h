#pragma once

#include <functional>

class FtpError;
class RemoteSession;
struct AppState;

// A run goes on across a dropped control connection: the session connects again with its own
// settings, trust gate and TLS record, and the step that was under way is done again from its start.
constexpr int kReconnectAttempts = 3;

// True when the error is the control connection breaking off or going silent (it is closed by
// then), as opposed to a server's refusal or a failed data connection on a working one.
bool isConnectionDrop(const FtpError& error, const RemoteSession& session);

// Runs the step; when the control connection drops under it, reconnects (up to kReconnectAttempts
// times, with a growing pause that Cancel cuts short), logs each reconnection, calls afterReconnect
// and runs the step again. When no attempt succeeds the step's error goes on. Raises RunCancelled
// when the run is cancelled during a pause or an attempt.
void runReconnecting(AppState& state, const std::function<void()>& step,
                     const std::function<void()>& afterReconnect = {});
// The same on another connection of the run (one of a ConnectionPool's), from its own thread.
void runReconnecting(AppState& state, RemoteSession& session, const std::function<void()>& step,
                     const std::function<void()>& afterReconnect = {});

// A connection the server has not spoken on for this long is asked (NOOP) whether it still answers
// before a command uses it; one used more recently is taken as it is, so that a busy connection pays
// no extra round trip. Servers close idle connections after minutes, restarts are rarer still.
constexpr int kIdleBeforeProbeMs = 15000;
// A server that answers at all answers a NOOP at once; one that takes longer is treated as gone.
constexpr int kProbeReplyMs = 5000;

// Before a command that talks to the server, on the operation's thread: when the session's control
// connection is closed, or has been idle for idleBeforeProbeMs and does not answer a NOOP within
// kProbeReplyMs, the session logs in again with its own settings (reconnecting is called first, on
// this thread, so that the window can say so) and a log line says so. Does nothing for a session that
// never got into its remote folder: only a new connection check helps there. Raises KestruneError,
// with the session's reason, when the new login fails, and RunCancelled when the operation is
// cancelled meanwhile.
void reconnectBeforeCommand(AppState& state, const std::function<void()>& reconnecting = {},
                            int idleBeforeProbeMs = kIdleBeforeProbeMs);

// True when reconnectBeforeCommand would ask the server or log in again; reads only the session's own
// state, so a caller can spare a connection that answers the trip to a worker.
bool commandWouldReconnect(AppState& state, int idleBeforeProbeMs = kIdleBeforeProbeMs);

// Connects the session again when its control connection is gone (before the reload that ends a
// cancelled run); true when it is connected afterwards.
bool reconnectIfClosed(AppState& state);
