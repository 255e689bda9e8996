#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Set by whoever wants a long operation stopped (a Cancel button, Ctrl-C, closing the window) and
// read by the operation between items and between blocks of a transfer, on any thread. request() may
// be called from a signal handler: it only reads the monotonic clock and stores lock-free atomics.
class CancelFlag {
public:
    void request() noexcept {
        // The first request starts the clean-up's time; a repeated press does not prolong it. The
        // time is stored first, so that whoever sees the flag sees its time.
        if (flag.load(std::memory_order_acquire))
            return;
        requestedAt.store(nowMs(), std::memory_order_relaxed);
        flag.store(true, std::memory_order_release);
    }
    bool requested() const noexcept { return flag.load(std::memory_order_acquire); }
    // Called when an operation starts, so that an old request does not stop it.
    void clear() noexcept { flag.store(false, std::memory_order_relaxed); }
    // Milliseconds since the request; 0 while none is pending.
    std::int64_t msSinceRequest() const noexcept {
        return requested() ? nowMs() - requestedAt.load(std::memory_order_relaxed) : 0;
    }

private:
    static std::int64_t nowMs() noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::atomic<bool> flag{false};
    std::atomic<std::int64_t> requestedAt{0};
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
};
