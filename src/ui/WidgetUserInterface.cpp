#include "ui/WidgetUserInterface.h"

#include "ui/CertificateDialog.h"
#include "ui/InfoMessageDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace {

struct ButtonMapping {
    TMsgDlgBtn button;
    QMessageBox::StandardButton standard;
    TModalResult result;
};

constexpr ButtonMapping kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
    {mbClose, QMessageBox::Close, mrClose},
};

QMessageBox::Icon iconOf(TMsgDlgType kind) {
    switch (kind) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

QString titleOf(TMsgDlgType kind) {
    switch (kind) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    default:
        return QApplication::applicationDisplayName();
    }
}

} // namespace

WidgetUserInterface::WidgetUserInterface(QWidget* parent) : dialogParent(parent) {}

bool WidgetUserInterface::onWindowThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The window thread keeps its events going while a worker runs, so the call is taken up at once.
template <typename Call> auto WidgetUserInterface::onWindowThreadWaiting(Call call) {
    decltype(call()) result{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&result, &call] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

WidgetUserInterface::~WidgetUserInterface() {
    closeInfoMessage();
}

int WidgetUserInterface::showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int) {
    if (!onWindowThread())
        return onWindowThreadWaiting([&] { return showBox(titleOf(kind), text, kind, buttons, TMsgDlgBtn{}); });
    return showBox(titleOf(kind), text, kind, buttons, TMsgDlgBtn{});
}

int WidgetUserInterface::showQuestionDlg(const QString& caption, const QString& text, TMsgDlgType kind,
                                         TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    if (!onWindowThread())
        return onWindowThreadWaiting([&] { return showBox(caption, text, kind, buttons, defaultButton); });
    return showBox(caption, text, kind, buttons, defaultButton);
}

bool WidgetUserInterface::askCertificateTrust(const CertificateQuestion& question) {
    if (!onWindowThread())
        return onWindowThreadWaiting([&] { return askCertificateTrust(question); });
    TfCertificate dialog(question, dialogParent);
    return dialog.exec() == QDialog::Accepted;
}

int WidgetUserInterface::showBox(const QString& caption, const QString& text, TMsgDlgType kind,
                                 TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    if (messageBoxResponder)
        return messageBoxResponder(text, kind, buttons);
    // Messages break lines with CR LF; a bare CR would show as a stray character.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(iconOf(kind), caption, shown, QMessageBox::NoButton, dialogParent);
    for (const ButtonMapping& mapping : kButtons) {
        if (!(buttons & mapping.button))
            continue;
        QPushButton* button = box.addButton(mapping.standard);
        if (mapping.button == defaultButton)
            box.setDefaultButton(button);
    }
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonMapping& mapping : kButtons)
        if (mapping.standard == clicked && (buttons & mapping.button))
            return mapping.result;
    return clicked == QMessageBox::Ok ? mrOk : mrCancel;
}

void WidgetUserInterface::showInfoMessage(const QString& message, const QString& status,
                                          const QString& buttonCaption) {
    if (runObserver) {
        runObserver->runMessage(message, status);
        return;
    }
    if (!onWindowThread()) {
        onWindowThreadWaiting([&] {
            showInfoMessage(message, status, buttonCaption);
            return true;
        });
        return;
    }
    closeInfoMessage();
    // A modal dialog that starts a check blocks input to every window but its own children: the
    // progress dialog belongs to the window that started the check, so that its button can be
    // pressed there.
    QWidget* owner = QApplication::activeModalWidget();
    fInfoMsg = new TfInfoMsg(owner ? owner : dialogParent.data());
    fInfoMsg->setAttribute(Qt::WA_DeleteOnClose, false);
    fInfoMsg->setTexts(message, status);
    fInfoMsg->showButton(buttonCaption);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        fInfoMsg->move(screen->geometry().center() - fInfoMsg->rect().center());
    fInfoMsg->show();
    paintNow(*fInfoMsg);
}

// The work that follows blocks the window thread, up to a minute on a server that never answers: the
// dialog must be on the screen before it starts. A window system maps a new window some time after
// it is shown, so one round of events is not enough; the wait is short and bounded all the same.
void WidgetUserInterface::paintNow(QWidget& dialog) {
    constexpr int kExposeWaitMs = 1000;
    const QDeadlineTimer deadline(kExposeWaitMs);
    QCoreApplication::processEvents();
    while (!isExposed(dialog) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    dialog.repaint();
    QCoreApplication::processEvents();
}

bool WidgetUserInterface::isExposed(const QWidget& dialog) {
    const QWindow* window = dialog.windowHandle();
    return window && window->isExposed();
}

void WidgetUserInterface::updateInfoMessage(const QString& status, const QString& message) {
    if (runObserver) {
        runObserver->runMessage(message, status);
        return;
    }
    if (!onWindowThread()) {
        onWindowThreadWaiting([&] {
            updateInfoMessage(status, message);
            return true;
        });
        return;
    }
    if (!fInfoMsg)
        return;
    fInfoMsg->setStatus(status);
    if (!message.isEmpty())
        fInfoMsg->setMessage(message);
    // Painted now: the next step may block before another round of events.
    fInfoMsg->repaint();
    QCoreApplication::processEvents();
}

void WidgetUserInterface::closeInfoMessage() {
    if (runObserver)
        return;
    if (!onWindowThread()) {
        onWindowThreadWaiting([this] {
            closeInfoMessage();
            return true;
        });
        return;
    }
    if (!fInfoMsg)
        return;
    fInfoMsg->close();
    delete fInfoMsg.data();
    fInfoMsg = nullptr;
}

bool WidgetUserInterface::isInfoMessageAborted() {
    if (runObserver)
        return runObserver->runCancelRequested();
    if (!onWindowThread())
        return onWindowThreadWaiting([this] { return isInfoMessageAborted(); });
    return fInfoMsg && fInfoMsg->isAborted();
}

// A worker never runs the window's events: the window thread does that itself meanwhile.
void WidgetUserInterface::processPendingEvents() {
    if (onWindowThread())
        QCoreApplication::processEvents();
}

void WidgetUserInterface::reportProgress(const RunProgress& progress) {
    if (runObserver)
        runObserver->runProgress(progress);
}

void WidgetUserInterface::entryUploaded(int localIndex) {
    if (runObserver)
        runObserver->runEntryUploaded(localIndex);
}
