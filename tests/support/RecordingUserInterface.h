#pragma once

#include "util/UserInterface.h"

#include <QList>
#include <QString>
#include <functional>

// A UserInterface for tests: records every message box and progress-dialog call, answers message
// boxes with a chosen result, and can press the progress dialog's button at a chosen moment.
class RecordingUserInterface : public UserInterface {
public:
    struct MessageBox {
        QString text;
        TMsgDlgType kind;
        TMsgDlgButtons buttons;
        int helpContext;
        // Only questions carry a caption and a default button of their own.
        QString caption;
        TMsgDlgBtn defaultButton;
    };

    int showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                       int helpContext) override;
    int showQuestionDlg(const QString& caption, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                        TMsgDlgBtn defaultButton) override;
    bool askCertificateTrust(const CertificateQuestion& question) override;
    void showInfoMessage(const QString& message, const QString& status, const QString& buttonCaption) override;
    void updateInfoMessage(const QString& status, const QString& message) override;
    void closeInfoMessage() override;
    bool isInfoMessageAborted() override;
    void processPendingEvents() override;
    void reportProgress(const RunProgress& progress) override;
    void entryUploaded(int localIndex) override;

    QList<MessageBox> messageBoxes;
    // Every progress-dialog call in order, as "show|message|status|caption", "update|status|message",
    // "close".
    QStringList infoCalls;
    QStringList statusHistory;
    bool infoMessageOpen = false;
    bool aborted = false;
    int pendingEventRounds = 0;
    int messageBoxResult = mrOk;
    // Every certificate put to the user, and the answer given: "Trust" when true.
    QList<CertificateQuestion> certificateQuestions;
    bool trustCertificates = false;
    // Called on each status update; a test sets `aborted` from here to press Abort mid-run.
    std::function<void(const QString& status)> onStatusUpdate;
    // Every progress report and every entry reported uploaded, in order; a test may act on each
    // (request Cancel after so many files, say).
    QList<RunProgress> progressReports;
    QList<int> uploadedEntries;
    std::function<void(const RunProgress&)> onProgress;
    std::function<void(int localIndex)> onEntryUploaded;
};
