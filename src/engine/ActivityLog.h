#pragma once

#include <QString>

// Where the activity log shows its lines: the main window's log list, a plain list in tests.
class ActivityLogTarget {
public:
    virtual ~ActivityLogTarget() = default;
    // Puts the line above every line shown so far.
    virtual void insertTopLine(const QString& line) = 0;
};

// The steps taken on the server, newest first, as plain untranslated lines. The engine logs from
// the start of the run, before the window's log list exists; those lines are held back and shown
// together with the first line logged once a target is attached.
class TActivityLog {
public:
    void addLog(const QString& text);
    // The target must outlive the log or be detached (nullptr) before it goes.
    void attachTarget(ActivityLogTarget* target) { LogTarget = target; }
    // Lines logged while no target was attached, each followed by CR LF.
    const QString& pendingLogText() const { return PendingLogText; }

private:
    QString PendingLogText;
    ActivityLogTarget* LogTarget = nullptr;
};
