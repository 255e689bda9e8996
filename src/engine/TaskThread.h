#pragma once

#include <QThread>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

// A thread of its own that runs the tasks it is given, one at a time, until it goes. Whatever a
// task makes there (a connection's sockets) belongs to that thread, so a connection made, used and
// closed by tasks of one TaskThread never changes threads; blocking waits need no event loop.
class TaskThread {
public:
    TaskThread();
    // Waits for the task in hand, then ends the thread.
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Hands the task to the thread and returns without waiting for it (but for the task before it,
    // when that one is still running).
    void start(std::function<void()> task);
    // Waits until the task has returned; the first error a task raised since the last wait, if any
    // (an error never leaves the thread).
    std::exception_ptr wait();
    // The thread itself, for handing it an object made elsewhere (QObject::moveToThread) before the
    // tasks that use it start.
    QThread* qThread() const { return thread.get(); }

private:
    void loop();

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool busy = false;
    bool quitting = false;
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread;
};
