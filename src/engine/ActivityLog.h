#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

// Where the activity log shows its lines: the main window's log list, a plain list in tests.
class ActivityLogTarget {
public:
    virtual ~ActivityLogTarget() = default;
    // Puts the line above every line shown so far.
    virtual void insertTopLine(const QString& line) = 0;
};

// The steps taken on the server, newest first, as plain untranslated lines. The engine logs from
// the start of the run, before the window's log list exists; those lines are held back and shown
// as soon as a target is attached. A long operation logs from its worker thread while the window
// may log from its own: each line reaches the target whole and in order, one caller at a time.
//
// Shared by the operation's worker, the pool's connection threads and the window thread: every member
// is guarded by the mutex, and a target is called only while it is held. A std::mutex, not a QMutex,
// so that the race detector sees the hand-over of each line.
class TActivityLog {
public:
    void addLog(const QString& text);
    // Hands the lines held back to the target, each as a line of its own and the newest on top: the
    // connection check of the start-up logs its listing before the window's log list exists, and
    // nothing may be logged for a long time after it. The target must outlive the log or be
    // detached (nullptr) before it goes.
    void attachTarget(ActivityLogTarget* target);
    // Lines logged while no target was attached, each followed by CR LF.
    QString pendingLogText() const;

private:
    mutable std::mutex mutex;
    QStringList pendingLines;
    ActivityLogTarget* LogTarget = nullptr;
};
