/*
 * Implements the recording interface. Every call is appended to a public list that the test
 * inspects afterwards. Optional callbacks let a test act in the middle of a run. The
 * progress-dialog calls keep a small open/aborted state that decides which later calls are
 * recorded.
 */
#include "RecordingUserInterface.h"

int RecordingUserInterface::showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                                           int helpContext) {
    // Plain messages have no caption and no default button, so they get an empty caption and a
    // value-initialised button.
    messageBoxes.append({text, kind, buttons, helpContext, QString(), TMsgDlgBtn{}});
    return messageBoxResult;
}

int RecordingUserInterface::showQuestionDlg(const QString& caption, const QString& text, TMsgDlgType kind,
                                            TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    messageBoxes.append({text, kind, buttons, 0, caption, defaultButton});
    return messageBoxResult;
}

bool RecordingUserInterface::askCertificateTrust(const CertificateQuestion& question) {
    certificateQuestions.append(question);
    return trustCertificates;
}

void RecordingUserInterface::showInfoMessage(const QString& message, const QString& status,
                                             const QString& buttonCaption) {
    infoMessageOpen = true;
    // Showing a dialog clears any abort left from an earlier one, so a new run does not start out
    // aborted.
    aborted = false;
    infoCalls.append(QStringList{QStringLiteral("show"), message, status, buttonCaption}.join(u'|'));
    statusHistory.append(status);
}

void RecordingUserInterface::updateInfoMessage(const QString& status, const QString& message) {
    // Updates after the dialog has closed are dropped entirely: they go into neither infoCalls nor
    // statusHistory, and the callback does not run.
    if (!infoMessageOpen)
        return;
    infoCalls.append(QStringList{QStringLiteral("update"), status, message}.join(u'|'));
    statusHistory.append(status);
    // Counts an event round here as well, as if the update had processed pending events.
    ++pendingEventRounds;
    if (onStatusUpdate)
        onStatusUpdate(status);
}

void RecordingUserInterface::closeInfoMessage() {
    if (!infoMessageOpen)
        return;
    infoMessageOpen = false;
    infoCalls.append(QStringLiteral("close"));
}

// An abort counts only while the dialog is open, so setting aborted after closeInfoMessage reads
// as false.
bool RecordingUserInterface::isInfoMessageAborted() { return infoMessageOpen && aborted; }

void RecordingUserInterface::processPendingEvents() { ++pendingEventRounds; }

void RecordingUserInterface::reportProgress(const RunProgress& progress) {
    progressReports.append(progress);
    if (onProgress)
        onProgress(progress);
}

void RecordingUserInterface::entryUploaded(int localIndex) {
    uploadedEntries.append(localIndex);
    if (onEntryUploaded)
        onEntryUploaded(localIndex);
}
