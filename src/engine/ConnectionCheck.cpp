#include "engine/ConnectionCheck.h"

#include "engine/AppState.h"
#include "engine/LocalScan.h"
#include "engine/ProgressReporter.h"
#include "engine/RemoteListing.h"

namespace {

// No other command may start while a check replaces the session and the lists.
class CheckRunning {
public:
    explicit CheckRunning(bool& flag) : flag(flag) { flag = true; }
    ~CheckRunning() { flag = false; }
    CheckRunning(const CheckRunning&) = delete;
    CheckRunning& operator=(const CheckRunning&) = delete;

private:
    bool& flag;
};

// A check that did not end connected says why in the log as well: a missing remote folder shows no
// box, and a box is gone once closed. The log holds one line per step.
void logCheckMessage(AppState& state, const QString& message) {
    if (message.isEmpty())
        return;
    QString line = message;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    state.ActivityLog.addLog(line.simplified());
}

} // namespace

bool runConnectionCheck(AppState& state, TFTPConnectionParams settings) {
    // A second check would free the session the first one is still logging in with.
    if (state.connectionCheckRunning)
        return false;
    const CheckRunning running(state.connectionCheckRunning);
    state.ui.showInfoMessage(
        state.translator.translateText(QStringLiteral("Testing connection to FTP server")),
        state.translator.translateText(QStringLiteral("Wait please")), QStringLiteral("Abort"));
    // The flag is not cleared here: whoever starts the check clears it before, and a Cancel pressed
    // while the check gets going must not be lost.
    ProgressReporter(state.ui).startPhase(RunPhase::connecting);
    // The old connection is closed before the new one is opened.
    state.FTPSession.reset();
    state.FTPSession = state.sessionFactory(state.translator, state.ui, std::move(settings));
    state.FTPSession->setCertificateGate(state.certificateGate);
    state.FTPSession->setNotice([&state](const QString& line) {
        state.ActivityLog.addLog(state.translator.translateText(line));
    });
    try {
        // Cancel stops a connection or login that the server does not answer; the listing after it
        // keeps its own way of stopping (at the next folder).
        state.FTPSession->setCancelFlag(&state.cancel);
        state.FTPSession->Execute();
        state.FTPSession->setCancelFlag(nullptr);
        MOnTerminate(state, *state.FTPSession);
    } catch (...) {
        state.ui.closeInfoMessage();
        throw;
    }
    const TFTPConnectionState result = state.FTPSession->FTPConnectionState();
    return result == FCInitDirNOTExists || result == FCOK;
}

void MOnTerminate(AppState& state, RemoteSession& session) {
    if (session.FTPConnectionState() == FCOK) {
        ProgressReporter progress(state.ui);
        progress.startPhase(RunPhase::listing);
        loadRemoteFileList(state, state.RemoteFileList, QString(), false, [&state, &progress](const QString& folder) {
            progress.listing(folder, state.RemoteFileList.count());
            return reportListingProgress(state, folder);
        });
    } else {
        logCheckMessage(state, session.FTErrorMessage());
        // A check the user cancelled did not fail: there is nothing to tell in a box.
        if (session.FTPConnectionState() == FCConnectionFailed && !state.cancel.requested())
            showMessageDlg(state.ui, session.FTErrorMessage(), mtError, mbOK, 0);
        state.RemoteFileList.clear();
    }
    loadLocalFileList(state);
    state.ui.closeInfoMessage();
}

bool reportListingProgress(AppState& state, const QString& folder) {
    state.ui.updateInfoMessage(folder, QString());
    return state.ui.isInfoMessageAborted() || state.cancel.requested();
}
