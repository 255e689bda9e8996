#pragma once

class ProgressReporter;
struct AppState;

// One long operation on the session's connection: the run's cancel flag starts cleared (an old
// request must not stop it) and, for as long as the scope lives, stops the client's transfers and
// waits; the bytes of each transfer go to the reporter.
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
