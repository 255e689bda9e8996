#pragma once

// For the tests of Cancel: a step run while another thread presses Cancel, as a button or Ctrl+C
// would, with the time from the press to the end of the step.

#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

struct PressResult {
    bool cancelled = false;
    // From the press to the end of the step; -1 when the step ended before the press.
    qint64 stoppedAfterMs = -1;
    // The message of an error other than the cancellation that ended the step.
    QString otherError;
};

// Runs the step and presses Cancel pressAfterMs after it started.
inline PressResult pressDuring(CancelFlag& cancel, int pressAfterMs, const std::function<void()>& step) {
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> pressed{false};
    Clock::time_point requestedAt;
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(pressAfterMs));
        requestedAt = Clock::now();
        pressed = true;
        cancel.request();
    });
    PressResult result;
    try {
        step();
    } catch (const RunCancelled&) {
        result.cancelled = true;
    } catch (const KestruneError& error) {
        result.otherError = error.message();
    }
    const Clock::time_point stoppedAt = Clock::now();
    const bool endedAfterPress = pressed.load();
    presser.join();
    if (endedAfterPress)
        result.stoppedAfterMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAt - requestedAt).count();
    return result;
}
