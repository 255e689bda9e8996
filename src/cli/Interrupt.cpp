#include "cli/Interrupt.h"

#include <csignal>
#include <unistd.h>

namespace {

// Only async-signal-safe calls: the run is stopped wherever it stands, as a kill would stop it,
// and the script is told by the status.
void onInterrupt(int) {
    static const char message[] = "Interrupted\n";
    const ssize_t written = write(STDERR_FILENO, message, sizeof(message) - 1);
    static_cast<void>(written);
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
