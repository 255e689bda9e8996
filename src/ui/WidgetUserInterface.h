#pragma once

#include "ui/InfoMessageDialog.h"
#include "util/UserInterface.h"

#include <QPointer>
#include <functional>

class QWidget;

// The core's user-interface seam drawn with widgets: message boxes and the progress dialog.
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

    void setDialogParent(QWidget* parent) { dialogParent = parent; }
    void setMessageBoxResponder(MessageBoxResponder responder) { messageBoxResponder = std::move(responder); }
    // The open progress dialog, or null.
    TfInfoMsg* infoMessageDialog() const { return fInfoMsg; }

private:
    // Shows the new dialog on the screen before the work goes on.
    static void paintNow(QWidget& dialog);
    static bool isExposed(const QWidget& dialog);
    int showBox(const QString& caption, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                TMsgDlgBtn defaultButton);

    QPointer<QWidget> dialogParent;
    QPointer<TfInfoMsg> fInfoMsg;
    MessageBoxResponder messageBoxResponder;
};
