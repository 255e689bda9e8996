#pragma once

#include <atomic>

// Set by whoever wants a long operation stopped (a Cancel button, Ctrl-C, closing the window) and
// read by the operation between items and between blocks of a transfer, on any thread.
class CancelFlag {
public:
    void request() noexcept { flag.store(true, std::memory_order_relaxed); }
    bool requested() const noexcept { return flag.load(std::memory_order_relaxed); }
    // Called when an operation starts, so that an old request does not stop it.
    void clear() noexcept { flag.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> flag{false};
};
