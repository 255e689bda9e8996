#pragma once

class ProgressReporter;
struct AppState;

// One long operation on the session's connection. For as long as the scope lives, the run's cancel
// flag stops the client's transfers and waits, and the bytes of each transfer go to the reporter. The
// flag is cleared by whoever starts the operation, so that a Cancel pressed early is kept.
class RunScope {
public:
    RunScope(AppState& state, ProgressReporter& reporter);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    AppState& state;
};

// Raises RunCancelled once the run's cancel flag is set; called between the items of an operation.
void throwIfCancelled(const AppState& state);
