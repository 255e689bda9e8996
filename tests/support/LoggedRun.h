#pragma once

#include <exception>
#include <functional>

class FtpTestServer;
struct AppState;

// Runs an operation on the state's session on a worker thread, as the program does, while this thread
// keeps reading the server's command log: a server that logs every command of a long run would
// otherwise fill the pipe it logs to and stop answering. The session's connection goes to the worker
// and comes back. What the operation raised is raised here once it has returned.
void runWhileReadingServerLog(FtpTestServer& server, AppState& state, const std::function<void()>& operation);
