#include "engine/ConnectionPool.h"

#include "engine/AppState.h"
#include "engine/Reconnect.h"
#include "engine/RunScope.h"
#include "engine/TaskThread.h"
#include "ftp/FtpSession.h"
#include "util/Errors.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace {

constexpr int kMaxConnections = 10;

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

// The certificate of an extra connection was decided on when the session's connection presented
// it: the same one is taken without a question, any other is refused (the run record refuses one
// that differs before the gate is asked; this refuses one the run has not seen at all).
class RecordedCertificateGate : public CertificateGate {
public:
    explicit RecordedCertificateGate(const TlsRunRecord& record) : record(record) {}
    bool accept(const PresentedCertificate& presented) override {
        const std::optional<QSslCertificate> known =
            record.certificateOf(TlsRunRecord::endpoint(presented.host, presented.port));
        return known && *known == presented.certificate;
    }

private:
    const TlsRunRecord& record;
};

// One extra connection and the thread it lives on. The session is made, used and destroyed only by
// tasks on that thread.
struct ExtraConnection {
    explicit ExtraConnection(int index) : index(index) {}
    int index;
    Translator translator;
    SilentUserInterface ui;
    std::unique_ptr<TFTPNonThrd> session;
    // Logged in and not dropped since; read by the operation's thread while work runs.
    std::atomic<bool> open{false};
    // Last, so that the thread ends before what its tasks use goes.
    TaskThread thread;
};

} // namespace

struct ConnectionPool::Shared {
    explicit Shared(AppState& state) : state(state) {}
    ~Shared() {
        for (const auto& extra : extras) {
            extra->thread.wait();
            extra->thread.start([connection = extra.get()] { connection->session.reset(); });
            extra->thread.wait();
        }
    }

    void login(ExtraConnection& extra, TFTPNonThrd& own);
    void runWork(ExtraConnection& extra, const Work& work);
    void logNotices();

    AppState& state;
    bool opened = false;
    // Asked by the extras' logins, on their threads; it only reads the run record.
    std::optional<RecordedCertificateGate> gate;
    std::vector<std::unique_ptr<ExtraConnection>> extras;
    // The extras' notices wait here for the operation's thread, which translates and logs them.
    std::mutex noticeMutex;
    QStringList notices;
};

void ConnectionPool::Shared::login(ExtraConnection& extra, TFTPNonThrd& own) {
    extra.session = own.makeSibling(extra.translator, extra.ui);
    extra.session->setCertificateGate(&*gate);
    extra.session->setNotice([this](const QString& line) {
        const std::lock_guard lock(noticeMutex);
        notices.append(line);
    });
    // The session's own connection answered already: there is nothing to find out by a ping.
    extra.session->setEchoRequest([](const QString&) { return false; });
    extra.session->iFTP().setCancelFlag(&state.cancel);
    extra.session->Execute();
    extra.open = extra.session->FTPConnectionState() == FCOK;
    if (!extra.open)
        extra.session.reset();
}

// A connection that closed under the work (it dropped, or the server ended it) leaves the pool; the
// drop itself is no error of the operation, which goes on with the connections it has.
void ConnectionPool::Shared::runWork(ExtraConnection& extra, const Work& work) {
    // It left under the work before this one.
    if (!extra.session)
        return;
    struct LeaveWhenClosed {
        ExtraConnection& extra;
        ~LeaveWhenClosed() {
            if (!extra.session->iFTP().isConnected()) {
                extra.open = false;
                extra.session.reset();
            }
        }
    } leave{extra};
    try {
        work(*extra.session, extra.index);
    } catch (const FtpError& error) {
        if (!isConnectionDrop(error, extra.session->iFTP()))
            throw;
    }
}

void ConnectionPool::Shared::logNotices() {
    QStringList lines;
    {
        const std::lock_guard lock(noticeMutex);
        lines.swap(notices);
    }
    for (const QString& line : std::as_const(lines))
        state.ActivityLog.addLog(state.translator.translateText(line));
}

ConnectionPool::ConnectionPool(AppState& state) : state(state) {
    if (state.connectionPool) {
        borrowed = state.connectionPool;
        return;
    }
    shared = std::make_shared<Shared>(state);
    state.connectionPool = this;
}

ConnectionPool::~ConnectionPool() {
    if (borrowed)
        return;
    shared.reset();
    state.connectionPool = nullptr;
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
    if (wanted <= 1 || !state.FTPSession || !state.FTPSession->iFTP().isConnected())
        return;
    TFTPNonThrd& own = *state.FTPSession;
    shared->gate.emplace(own.iFTP().runRecord());
    for (int index = 1; index < wanted; ++index)
        shared->extras.push_back(std::make_unique<ExtraConnection>(index));
    // Every login at once: each waits for the server on its own thread.
    for (const auto& extra : shared->extras)
        extra->thread.start([this, connection = extra.get(), &own] { shared->login(*connection, own); });
    for (const auto& extra : shared->extras)
        extra->thread.wait();
    shared->logNotices();
    // The ones the server turned away are closed; the others are numbered without gaps.
    std::erase_if(shared->extras, [](const auto& extra) { return !extra->open; });
    for (std::size_t position = 0; position < shared->extras.size(); ++position)
        shared->extras[position]->index = static_cast<int>(position) + 1;
    throwIfCancelled(state);
    if (size() < wanted)
        state.ActivityLog.addLog(state.translator.formatTranslated(
            QStringLiteral("The FTP server accepted only %d simultaneous connections; going on with them"),
            {size()}));
}

int ConnectionPool::size() const {
    if (borrowed)
        return borrowed->size();
    return 1 + static_cast<int>(std::count_if(shared->extras.begin(), shared->extras.end(),
                                              [](const auto& extra) { return extra->open.load(); }));
}

void ConnectionPool::startOnExtras(const Work& work) {
    if (borrowed) {
        borrowed->startOnExtras(work);
        return;
    }
    for (const auto& extra : shared->extras)
        if (extra->open)
            extra->thread.start([this, connection = extra.get(), work] { shared->runWork(*connection, work); });
}

void ConnectionPool::waitForExtras() {
    if (borrowed) {
        borrowed->waitForExtras();
        return;
    }
    std::exception_ptr first;
    for (const auto& extra : shared->extras) {
        const std::exception_ptr raised = extra->thread.wait();
        if (!first)
            first = raised;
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
