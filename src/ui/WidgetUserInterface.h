#pragma once

#include "ui/InfoMessageDialog.h"
#include "ui/RunObserver.h"
#include "util/UserInterface.h"

#include <QPointer>
#include <functional>

class QWidget;

// The core's user-interface seam drawn with widgets: message boxes and the progress dialog. A long
// operation calls it from its worker thread: a box or a question is then shown on the window thread
// while the worker waits for the answer, and the progress goes to the run's observer (the panel of
// the window that started it) instead of the progress dialog.
class WidgetUserInterface : public UserInterface {
public:
    // Answers a message box instead of showing it; tests set it so that nothing blocks.
    using MessageBoxResponder =
        std::function<int(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons)>;

    explicit WidgetUserInterface(QWidget* dialogParent = nullptr);
    ~WidgetUserInterface() override;

    int showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                       int helpContext) override;
    int showQuestionDlg(const QString& caption, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                        TMsgDlgBtn defaultButton) override;
    bool askCertificateTrust(const CertificateQuestion& question) override;
    void showInfoMessage(const QString& message, const QString& status,
                         const QString& buttonCaption) override;
    void updateInfoMessage(const QString& status, const QString& message) override;
    void closeInfoMessage() override;
    bool isInfoMessageAborted() override;
    void processPendingEvents() override;
    void reportProgress(const RunProgress& progress) override;
    void entryUploaded(int localIndex) override;

    void setDialogParent(QWidget* parent) { dialogParent = parent; }
    // Set on the window thread before a worker starts and cleared after it ended; null between runs.
    void setRunObserver(RunObserver* observer) { runObserver = observer; }
    RunObserver* currentRunObserver() const { return runObserver; }
    void setMessageBoxResponder(MessageBoxResponder responder) { messageBoxResponder = std::move(responder); }
    // The open progress dialog, or null.
    TfInfoMsg* infoMessageDialog() const { return fInfoMsg; }

private:
    // Shows the new dialog on the screen before the work goes on.
    static void paintNow(QWidget& dialog);
    static bool isExposed(const QWidget& dialog);
    static bool onWindowThread();
    // Runs the call on the window thread and waits for it there.
    template <typename Call> static auto onWindowThreadWaiting(Call call);
    int showBox(const QString& caption, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                TMsgDlgBtn defaultButton);

    QPointer<QWidget> dialogParent;
    QPointer<TfInfoMsg> fInfoMsg;
    MessageBoxResponder messageBoxResponder;
    RunObserver* runObserver = nullptr;
};
