#include "engine/ConnectionPool.h"

#include "engine/AppState.h"
#include "engine/Reconnect.h"
#include "engine/RunScope.h"
#include "engine/TaskThread.h"
#include "remote/RemoteSession.h"
#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

constexpr int kMaxConnections = 10;
// How often a wait for the logins looks at the cancel flag.
constexpr auto kCancelCheck = std::chrono::milliseconds(20);

// An extra connection shows nothing and asks nobody: its login is one of several at once, on a
// thread that must not touch the window.
class SilentUserInterface : public UserInterface {
public:
    int showMessageDlg(const QString&, TMsgDlgType, TMsgDlgButtons, int) override { return mrCancel; }
    void showInfoMessage(const QString&, const QString&, const QString&) override {}
    void updateInfoMessage(const QString&, const QString&) override {}
    void closeInfoMessage() override {}
    bool isInfoMessageAborted() override { return false; }
    void processPendingEvents() override {}
};

// How an extra connection's login ended.
enum class LoginOutcome {
    loggedIn,
    // 421 at the greeting, 530, a refused certificate: the server will not have it.
    refused,
    // Nothing came within the greeting limit.
    unanswered,
    // Something the session's own connection meets as well (the remote folder is missing).
    failed,
    // The pool closed while it was under way.
    abandoned,
};

LoginOutcome outcomeOf(const RemoteSession& session, const CancelFlag& abandoned) {
    if (session.FTPConnectionState() == FCOK)
        return LoginOutcome::loggedIn;
    if (abandoned.requested())
        return LoginOutcome::abandoned;
    // Once the login was accepted, whatever failed is no refusal of the connection.
    if (session.failedStep() != FCConnecting && session.failedStep() != FCConnected)
        return LoginOutcome::failed;
    return session.failureKind() == FtpErrorKind::timedOut ? LoginOutcome::unanswered : LoginOutcome::refused;
}

// One extra connection and the thread it lives on.
struct ExtraConnection {
    Translator translator;
    SilentUserInterface ui;
    // Made on the operation's thread with a copy of the session's settings, then handed over whole:
    // from its login on, only tasks on this connection's thread use and destroy it.
    std::unique_ptr<RemoteSession> session;
    // Guarded by the pool's mutex: logged in and not gone since; the work under way is still to be
    // taken up here.
    bool inPool = false;
    bool owed = false;
    // Last, so that the thread ends before what its tasks use goes.
    TaskThread thread;
};

} // namespace

// Which thread touches what: `extras` and the settings are set up by the operation's thread in open()
// and only read afterwards; each ExtraConnection's session belongs to its own thread; everything
// below `mutex` is guarded by it.
struct ConnectionPool::Shared {
    explicit Shared(AppState& state) : state(state) {}
    ~Shared() { close(); }

    // Gives up the logins under way and waits until every extra connection's thread is done.
    void close();

    void serve(ExtraConnection& extra);
    LoginOutcome login(ExtraConnection& extra);
    void serveWorks(ExtraConnection& extra, int index);
    // False when the connection closed under the work: it leaves the pool.
    bool runWork(ExtraConnection& extra, const Work& work, int index);
    void logNotices();

    AppState& state;
    bool opened = false;
    std::chrono::milliseconds greetingLimit = kGreetingLimit;
    std::vector<std::unique_ptr<ExtraConnection>> extras;
    // The extras' cancel flag while they log in: set when the pool closes, so that a login still
    // waiting for its greeting gives up. Once logged in they watch the run's flag instead.
    CancelFlag loginsAbandoned;

    std::mutex mutex;
    std::condition_variable changed;
    bool closing = false;
    // The work the extras take up: owed to every extra in the pool when it starts, and to each one
    // whose login ends while it is open.
    Work work;
    bool workOpen = false;
    int owed = 0;
    std::exception_ptr firstFailure;
    int loggingIn = 0;
    // Extra connections logged in and not gone since.
    int active = 0;
    int working = 0;
    int nextIndex = 1;
    int refused = 0;
    int unanswered = 0;
    bool refusalLogged = false;
    bool silenceLogged = false;
    // The extras' notices wait here for the operation's thread, which translates and logs them.
    QStringList notices;
};

void ConnectionPool::Shared::close() {
    {
        const std::lock_guard lock(mutex);
        closing = true;
    }
    loginsAbandoned.request();
    changed.notify_all();
    for (const auto& extra : extras)
        extra->thread.wait();
}

void ConnectionPool::Shared::serve(ExtraConnection& extra) {
    // The connection is closed on the thread it was used on, whatever way the task ends.
    struct CloseHere {
        ExtraConnection& extra;
        ~CloseHere() { extra.session.reset(); }
    } closeHere{extra};
    const LoginOutcome outcome = login(extra);
    int index = 0;
    {
        const std::lock_guard lock(mutex);
        --loggingIn;
        if (outcome == LoginOutcome::loggedIn) {
            index = nextIndex++;
            ++active;
            extra.inPool = true;
            extra.owed = workOpen;
            owed += workOpen ? 1 : 0;
        }
        refused += outcome == LoginOutcome::refused ? 1 : 0;
        unanswered += outcome == LoginOutcome::unanswered ? 1 : 0;
    }
    changed.notify_all();
    if (outcome == LoginOutcome::loggedIn)
        serveWorks(extra, index);
}

LoginOutcome ConnectionPool::Shared::login(ExtraConnection& extra) {
    RemoteSession& session = *extra.session;
    session.setCancelFlag(&loginsAbandoned);
    session.setGreetingLimit(static_cast<int>(greetingLimit.count()));
    session.Execute();
    const LoginOutcome outcome = outcomeOf(session, loginsAbandoned);
    // A reconnection under a work is a login of the run: it waits for a greeting as long as the
    // session's own would, and the run's Cancel stops it.
    session.setGreetingLimit(0);
    session.setCancelFlag(&state.cancel);
    return outcome;
}

void ConnectionPool::Shared::serveWorks(ExtraConnection& extra, int index) {
    for (;;) {
        Work next;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return closing || extra.owed; });
            if (closing)
                return;
            next = work;
            extra.owed = false;
            --owed;
            ++working;
        }
        std::exception_ptr raised;
        bool stays = true;
        try {
            stays = runWork(extra, next, index);
        } catch (...) {
            raised = std::current_exception();
            stays = extra.session->isConnected();
        }
        {
            const std::lock_guard lock(mutex);
            --working;
            if (raised && !firstFailure)
                firstFailure = raised;
            active -= stays ? 0 : 1;
            extra.inPool = stays;
        }
        changed.notify_all();
        if (!stays)
            return;
    }
}

// A connection that closed under the work (it dropped, or the server ended it) leaves the pool; the
// drop itself is no error of the operation, which goes on with the connections it has.
bool ConnectionPool::Shared::runWork(ExtraConnection& extra, const Work& work, int index) {
    try {
        work(*extra.session, index);
    } catch (const FtpError& error) {
        if (!isConnectionDrop(error, *extra.session))
            throw;
    }
    return extra.session->isConnected();
}

void ConnectionPool::Shared::logNotices() {
    QStringList lines;
    int turnedAway = 0;
    int silent = 0;
    int accepted = 0;
    int taking = 0;
    {
        const std::lock_guard lock(mutex);
        lines.swap(notices);
        // Said once the logins are over: until then more may come, or fail.
        if (loggingIn == 0) {
            if (!refusalLogged && refused > 0) {
                refusalLogged = true;
                turnedAway = refused;
            }
            if (!silenceLogged && unanswered > 0) {
                silenceLogged = true;
                silent = unanswered;
            }
        }
        // The connections the server accepted: those logged in, whatever became of them since.
        accepted = nextIndex;
        taking = 1 + active;
    }
    for (const QString& line : std::as_const(lines))
        state.ActivityLog.addLog(state.translator.translateText(line));
    if (turnedAway > 0)
        state.ActivityLog.addLog(state.translator.formatTranslated(
            QStringLiteral("The FTP server accepted only %d simultaneous connections; going on with them"),
            {accepted}));
    if (silent > 0)
        state.ActivityLog.addLog(state.translator.formatTranslated(
            QStringLiteral(
                "The FTP server did not answer %d further connections within 10 s; going on with %d"),
            {silent, taking}));
}

ConnectionPool::ConnectionPool(AppState& state) : state(state) {
    if (state.connectionPool) {
        borrowed = state.connectionPool;
        return;
    }
    shared = std::make_unique<Shared>(state);
    state.connectionPool = this;
}

ConnectionPool::~ConnectionPool() {
    if (borrowed)
        return;
    shared->close();
    // The logins that ended before the pool closed still have their say; those given up have none.
    shared->logNotices();
    shared.reset();
    state.connectionPool = nullptr;
}

void ConnectionPool::setGreetingLimit(std::chrono::milliseconds limit) {
    if (borrowed) {
        borrowed->setGreetingLimit(limit);
        return;
    }
    shared->greetingLimit = limit;
}

void ConnectionPool::open() {
    if (borrowed) {
        borrowed->open();
        return;
    }
    if (shared->opened)
        return;
    shared->opened = true;
    const int wanted = std::clamp(state.settings.FTPConnections, 1, kMaxConnections);
    if (wanted <= 1 || !state.FTPSession || !state.FTPSession->isConnected())
        return;
    RemoteSession& own = *state.FTPSession;
    Shared* pool = shared.get();
    for (int count = 1; count < wanted; ++count) {
        auto extra = std::make_unique<ExtraConnection>();
        // The sibling takes only the certificate the session's connection was shown, without a question.
        extra->session = own.makeSibling(extra->translator, extra->ui);
        extra->session->setNotice([pool](const QString& line) {
            const std::lock_guard lock(pool->mutex);
            pool->notices.append(line);
        });
        // The session's own connection answered already: there is nothing to find out by a ping.
        extra->session->setEchoRequest([](const QString&) { return false; });
        extra->session->handOverToThread(extra->thread.qThread());
        shared->extras.push_back(std::move(extra));
    }
    {
        const std::lock_guard lock(shared->mutex);
        shared->loggingIn = static_cast<int>(shared->extras.size());
    }
    for (const auto& extra : shared->extras)
        extra->thread.start([pool, connection = extra.get()] { pool->serve(*connection); });
}

int ConnectionPool::size() const {
    if (borrowed)
        return borrowed->size();
    const std::lock_guard lock(shared->mutex);
    return 1 + shared->active + shared->loggingIn;
}

void ConnectionPool::waitForLogins() {
    if (borrowed) {
        borrowed->waitForLogins();
        return;
    }
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            if (shared->changed.wait_for(lock, kCancelCheck, [this] { return shared->loggingIn == 0; }))
                break;
        }
        throwIfCancelled(state);
    }
    shared->logNotices();
}

void ConnectionPool::startOnExtras(const Work& work) {
    if (borrowed) {
        borrowed->startOnExtras(work);
        return;
    }
    {
        const std::lock_guard lock(shared->mutex);
        shared->work = work;
        shared->workOpen = true;
        for (const auto& extra : shared->extras) {
            if (extra->inPool && !extra->owed) {
                extra->owed = true;
                ++shared->owed;
            }
        }
    }
    shared->changed.notify_all();
}

void ConnectionPool::waitForExtras() {
    if (borrowed) {
        borrowed->waitForExtras();
        return;
    }
    std::exception_ptr first;
    {
        std::unique_lock lock(shared->mutex);
        shared->workOpen = false;
        // An extra the work was owed to takes it up even now: startOnExtras promised it.
        shared->changed.wait(lock, [this] { return shared->working == 0 && shared->owed == 0; });
        // What the work holds on to goes with it.
        shared->work = nullptr;
        first = std::exchange(shared->firstFailure, nullptr);
    }
    shared->logNotices();
    if (first)
        std::rethrow_exception(first);
}

void ConnectionPool::runOnAll(const Work& work) {
    startOnExtras(work);
    std::exception_ptr own;
    try {
        work(*state.FTPSession, 0);
    } catch (...) {
        own = std::current_exception();
    }
    std::exception_ptr theirs;
    try {
        waitForExtras();
    } catch (...) {
        theirs = std::current_exception();
    }
    if (own)
        std::rethrow_exception(own);
    if (theirs)
        std::rethrow_exception(theirs);
}
