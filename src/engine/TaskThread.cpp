#include "engine/TaskThread.h"

#include <utility>

TaskThread::TaskThread() {
    thread.reset(QThread::create([this] { loop(); }));
    thread->start();
}

TaskThread::~TaskThread() {
    {
        const std::lock_guard lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    thread->wait();
}

void TaskThread::start(std::function<void()> task) {
    {
        std::unique_lock lock(mutex);
        // A task still running finishes first; what it raised stays for the next wait.
        changed.wait(lock, [this] { return !busy; });
        pending = std::move(task);
        busy = true;
    }
    changed.notify_all();
}

std::exception_ptr TaskThread::wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !busy; });
    return std::exchange(failure, nullptr);
}

void TaskThread::loop() {
    std::unique_lock lock(mutex);
    for (;;) {
        // A task handed over before the end was asked for still runs.
        changed.wait(lock, [this] { return busy || quitting; });
        if (!busy)
            return;
        const std::function<void()> task = std::move(pending);
        pending = nullptr;
        lock.unlock();
        std::exception_ptr raised;
        try {
            task();
        } catch (...) {
            raised = std::current_exception();
        }
        lock.lock();
        // The first error since the last wait is the one that wait gives.
        if (!failure)
            failure = raised;
        busy = false;
        changed.notify_all();
    }
}
