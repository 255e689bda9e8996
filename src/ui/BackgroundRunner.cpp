#include "ui/BackgroundRunner.h"

#include "engine/AppState.h"
#include "ui/ProgressPanel.h"
#include "ui/WidgetUserInterface.h"
#include "util/Errors.h"

#include <QEventLoop>
#include <QThread>
#include <memory>

namespace {

// The worker's body: whatever it throws is kept for the window thread, which shows it. A failed step
// on the server reads as what happened first, with the command and the reply as detail, in the words
// of the session's protocol; the worker has the session until it returns.
RunOutcome runCaught(const std::function<void()>& work, AppState& state) noexcept {
    RunOutcome outcome;
    try {
        work();
        outcome.completed = true;
    } catch (const RunCancelled& stop) {
        outcome.cancelled = true;
        outcome.error = QString::fromUtf8(stop.what());
    } catch (const FtpError& error) {
        outcome.error = state.FTPSession ? state.FTPSession->describeError(error, state.translator)
                                         : QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        outcome.error = QString::fromUtf8(error.what());
    } catch (...) {
        outcome.error = QStringLiteral("Unexpected error");
    }
    return outcome;
}

// Points the widget seam's progress at the panel for as long as the operation runs.
class ObserverScope {
public:
    ObserverScope(UserInterface& ui, RunObserver* observer) : seam(dynamic_cast<WidgetUserInterface*>(&ui)) {
        if (seam) {
            previous = seam->currentRunObserver();
            seam->setRunObserver(observer);
        }
    }
    ~ObserverScope() {
        if (seam)
            seam->setRunObserver(previous);
    }
    ObserverScope(const ObserverScope&) = delete;
    ObserverScope& operator=(const ObserverScope&) = delete;

private:
    WidgetUserInterface* seam;
    RunObserver* previous = nullptr;
};

} // namespace

BackgroundRunner::BackgroundRunner(AppState& appState, ProgressPanel* progressPanel, QObject* parent)
    : QObject(parent), state(appState), panel(progressPanel) {}

RunOutcome BackgroundRunner::run(const QString& operation, const std::function<void()>& work) {
    if (running)
        return RunOutcome{false, false, QString()};
    running = true;
    emit runningChanged(true);
    state.cancel.clear();
    RunOutcome outcome;
    {
        const ObserverScope observing(state.ui, panel);
        if (panel)
            panel->begin(operation);
        // The session's connection goes to the worker for the operation and comes back with it,
        // whether it is the same session or one the operation made.
        QThread* windowThread = QThread::currentThread();
        std::unique_ptr<QThread> worker(QThread::create([this, &outcome, &work, windowThread] {
            outcome = runCaught(work, state);
            if (state.FTPSession)
                state.FTPSession->handOverToThread(windowThread);
        }));
        if (state.FTPSession)
            state.FTPSession->handOverToThread(worker.get());
        QEventLoop loop;
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        worker->start();
        loop.exec();
        worker->wait();
        if (panel)
            panel->end();
    }
    running = false;
    emit runningChanged(false);
    return outcome;
}
