#pragma once

#include <QObject>
#include <QString>
#include <functional>

class ProgressPanel;
struct AppState;

// How an operation on the worker thread ended.
struct RunOutcome {
    bool completed = false;
    // Stopped on the user's request (RunCancelled); what was done stays done.
    bool cancelled = false;
    // The error that stopped it (also the cancellation's message), empty when it completed.
    QString error;
};

// Runs the long operations of one window on a worker thread, one at a time. run() returns when the
// operation has ended, but the window thread does not wait idle meanwhile: it keeps processing its
// events (painting, resizing, scrolling, Cancel, closing) in a local event loop, as a modal dialog
// does, so that a command handler reads as one sequence of steps. While an operation runs, the
// engine's reports go to the window's progress panel, boxes and questions are shown on the window
// thread, and the state's lists belong to the worker: the window shows its grids' own copies.
class BackgroundRunner : public QObject {
    Q_OBJECT
public:
    BackgroundRunner(AppState& state, ProgressPanel* panel, QObject* parent = nullptr);

    bool busy() const { return running; }
    // Runs work on a thread of its own under the caption (translated already) and returns how it
    // ended; a second call while one runs does nothing and returns an outcome that did not complete.
    // Exceptions do not leave the worker: they end up in the outcome.
    RunOutcome run(const QString& operation, const std::function<void()>& work);

signals:
    void runningChanged(bool running);

private:
    AppState& state;
    ProgressPanel* panel;
    bool running = false;
};
