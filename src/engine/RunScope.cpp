#include "engine/RunScope.h"

#include "engine/AppState.h"
#include "engine/ProgressReporter.h"
#include "util/Errors.h"

// The flag is left as it is: whoever starts the operation clears it before, and a Cancel pressed
// while the operation gets going must not be lost.
RunScope::RunScope(AppState& state, ProgressReporter& reporter) : state(state) {
    RemoteSession& session = *state.FTPSession;
    session.setCancelFlag(&state.cancel);
    session.setTransferProgress([&reporter](qint64 bytes) { reporter.itemBytes(bytes); });
}

RunScope::~RunScope() {
    RemoteSession& session = *state.FTPSession;
    session.setCancelFlag(nullptr);
    session.setTransferProgress({});
}

void throwIfCancelled(const AppState& state) {
    if (state.cancel.requested())
        throw RunCancelled(QStringLiteral("The operation was cancelled"));
}
