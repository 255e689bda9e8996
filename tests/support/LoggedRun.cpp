/*
 * Hands the session's connection to a worker thread and runs the operation there. Meanwhile this
 * thread drains the server log every 50 ms until the worker ends, then rethrows whatever the
 * operation threw.
 */
#include "LoggedRun.h"

#include "FtpTestServer.h"
#include "engine/AppState.h"

#include <QThread>
#include <memory>

void runWhileReadingServerLog(FtpTestServer& server, AppState& state, const std::function<void()>& operation) {
    QThread* home = QThread::currentThread();
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&state, &operation, &failure, home] {
        try {
            operation();
        } catch (...) {
            failure = std::current_exception();
        }
        // This runs even after a throw, because the catch above captures the exception, so the
        // connection always comes back to the calling thread.
        state.FTPSession->handOverToThread(home);
    }));
    state.FTPSession->handOverToThread(worker.get());
    worker->start();
    while (!worker->wait(50))
        server.commandLog();
    if (failure)
        std::rethrow_exception(failure);
}
