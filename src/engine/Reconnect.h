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

// Connects the session again when its control connection is gone (before the reload that ends a
// cancelled run); true when it is connected afterwards.
bool reconnectIfClosed(AppState& state);
