#include "cli/Interrupt.h"

#include "util/CancelFlag.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Read and written from the signal handler: lock-free atomics only.
std::atomic<CancelFlag*> cancelTarget{nullptr};
std::atomic<bool> interrupted{false};
static_assert(std::atomic<CancelFlag*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void say(const char* message, size_t length) {
    const ssize_t written = write(STDERR_FILENO, message, length);
    static_cast<void>(written);
}

// Only async-signal-safe calls. The first Ctrl+C with an operation to stop asks it to stop; the run
// then ends as a cancelled one. Any other is a stop wherever the run stands, as a kill would stop it,
// and the script is told by the status.
void onInterrupt(int) {
    CancelFlag* flag = cancelTarget.load();
    if (flag != nullptr && !interrupted.exchange(true)) {
        flag->request();
        static const char message[] = "\nCancelling (Ctrl+C again stops at once)\n";
        say(message, sizeof(message) - 1);
        return;
    }
    static const char message[] = "Interrupted\n";
    say(message, sizeof(message) - 1);
    _exit(kSyncInterrupted);
}

} // namespace

void exitWhenInterrupted() {
    struct sigaction previous {};
    if (sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void cancelWhenInterrupted(CancelFlag* flag) {
    cancelTarget.store(flag);
}

bool interruptRequested() {
    return interrupted.load();
}
