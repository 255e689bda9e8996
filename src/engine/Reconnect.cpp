/*
 * Keeps a run going across a dropped control connection. runReconnecting retries a step after
 * logging the same session in again, with pauses that Cancel cuts short. reconnectBeforeCommand
 * checks a session before a command and logs it in again when its connection is closed or does not
 * answer. Both go through connectAgain on the one RemoteSession, so references to it stay valid.
 */
#include "engine/Reconnect.h"

#include "engine/AppState.h"
#include "engine/ProgressReporter.h"
#include "engine/RunScope.h"
#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// The pause before each attempt: a server restarting needs a moment, and a busy one is not hammered.
int pauseBeforeAttemptMs(int attempt) {
    // Doubles from 500 ms: attempt 1 waits 500, attempt 2 waits 1000, attempt 3 waits 2000.
    return 500 << (attempt - 1);
}

void pauseUnlessCancelled(const AppState& state, int milliseconds) {
    constexpr int kCheckMs = 20;
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        throwIfCancelled(state);
        // Sleeps in 20 ms slices so that a cancel is noticed within one slice; the last slice is
        // cut to what remains before the deadline.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kCheckMs, deadline.remainingTime())));
    }
    throwIfCancelled(state);
}

// A fresh login of the same session, so that every reference to its client stays valid.
bool connectAgain(AppState& state, RemoteSession& session) {
    session.Execute();
    throwIfCancelled(state);
    return session.FTPConnectionState() == FCOK;
}

void logReconnected(AppState& state, int attempt) {
    state.ActivityLog.addLog(state.translator.formatTranslated(
        QStringLiteral("The connection to the FTP server was lost; reconnected (attempt %d of 3)"), {attempt}));
}

} // namespace

bool isConnectionDrop(const FtpError& error, const RemoteSession& session) {
    const bool dropKind = error.kind() == FtpErrorKind::connectionLost || error.kind() == FtpErrorKind::timedOut;
    return dropKind && !session.isConnected();
}

void runReconnecting(AppState& state, const std::function<void()>& step,
                     const std::function<void()>& afterReconnect) {
    runReconnecting(state, *state.FTPSession, step, afterReconnect);
}

void runReconnecting(AppState& state, RemoteSession& session, const std::function<void()>& step,
                     const std::function<void()>& afterReconnect) {
    // Declared outside the loop: the attempts are shared by every drop within one call and are not
    // renewed after a successful reconnection.
    int attempt = 0;
    for (;;) {
        try {
            step();
            return;
        } catch (const FtpError& error) {
            if (!isConnectionDrop(error, session))
                throw;
            bool connected = false;
            while (!connected && attempt < kReconnectAttempts) {
                ++attempt;
                pauseUnlessCancelled(state, pauseBeforeAttemptMs(attempt));
                connected = connectAgain(state, session);
            }
            // Rethrows the step's own error, not a failure of the login.
            if (!connected)
                throw;
            logReconnected(state, attempt);
        }
        // Reached only after a reconnection, since a step that succeeds returns above; the step
        // then runs again from its start.
        if (afterReconnect)
            afterReconnect();
    }
}

void reconnectBeforeCommand(AppState& state, const std::function<void()>& reconnecting,
                            int idleBeforeProbeMs) {
    RemoteSession& session = *state.FTPSession;
    if (session.FTPConnectionState() != FCOK)
        return;
    // The flag is the operation's: a Cancel pressed during the probe or the login ends both.
    const CancelFlag* previousFlag = session.cancelFlag();
    session.setCancelFlag(&state.cancel);
    // Puts the session's previous flag back on every exit, the early returns and exceptions
    // included.
    struct FlagBack {
        RemoteSession& session;
        const CancelFlag* flag;
        ~FlagBack() { session.setCancelFlag(flag); }
    } flagBack{session, previousFlag};
    // Short-circuit evaluation means answers() sends a probe only once the idle time has reached
    // the threshold.
    if (session.isConnected() &&
        (session.idleMilliseconds() < idleBeforeProbeMs || session.answers(kProbeReplyMs)))
        return;
    throwIfCancelled(state);
    if (reconnecting)
        reconnecting();
    ProgressReporter(state.ui).startPhase(RunPhase::connecting);
    if (!connectAgain(state, session)) {
        // The server's message may span lines; each CRLF becomes a space and simplified()
        // collapses runs of whitespace, so the error reads as one line.
        const QString reason =
            QString(session.FTErrorMessage()).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        throw KestruneError(state.translator.formatTranslated(
            QStringLiteral("The FTP server closed the connection, and connecting again failed: %s"),
            {reason.simplified()}));
    }
    state.ActivityLog.addLog(state.translator.translateText(
        QStringLiteral("The FTP server had closed the connection; connected again")));
}

bool commandWouldReconnect(AppState& state, int idleBeforeProbeMs) {
    if (state.FTPSession->FTPConnectionState() != FCOK)
        return false;
    const RemoteSession& session = *state.FTPSession;
    return !session.isConnected() || session.idleMilliseconds() >= idleBeforeProbeMs;
}

bool reconnectIfClosed(AppState& state) {
    if (state.FTPSession->isConnected())
        return true;
    return connectAgain(state, *state.FTPSession);
}
