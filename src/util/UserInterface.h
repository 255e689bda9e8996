#pragma once

#include "util/RunProgress.h"

#include <QList>
#include <QString>
#include <utility>

// Kinds of message box; each selects the box's icon and title.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, combined as a set.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
using TMsgDlgButtons = unsigned;

// The result of the button that closed a message box.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11,
};

// A server's certificate that the system does not trust, put to the user before anything else is
// sent on the connection. Every text is translated already; details are (label, value) rows: host,
// SHA-256 fingerprint, subject, issuer, validity and why it is not trusted.
struct CertificateQuestion {
    QString caption;
    QString text;
    QList<std::pair<QString, QString>> details;
    QString trustButton;
    QString cancelButton;
    // The same facts for programs and tests: the server, and the fingerprint in pairs joined by ":".
    QString host;
    quint16 port = 0;
    QString fingerprint;
    // A certificate (or host key) other than the one the user trusted for this server before, and
    // that one's fingerprint, shown beside the new one.
    bool changed = false;
    QString previousFingerprint;
};

// What the core needs from the screen. The widget layer implements it with a message box and the
// progress dialog; tests implement it with a recorder. Texts arrive already translated.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Shows a modal message box and returns the result of the button that closed it.
    virtual int showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                               int helpContext) = 0;
    // A question in a message box with a caption of its own and a chosen default button, so that a
    // careless Enter answers it safely. Seams that cannot show a caption fall back to the plain box.
    virtual int showQuestionDlg(const QString& caption, const QString& text, TMsgDlgType kind,
                                TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
        Q_UNUSED(caption);
        Q_UNUSED(defaultButton);
        return showMessageDlg(text, kind, buttons, 0);
    }

    // Asks whether to trust the certificate; true for "Trust". Where nobody can be asked, the
    // certificate is not trusted.
    virtual bool askCertificateTrust(const CertificateQuestion& question) {
        Q_UNUSED(question);
        return false;
    }

    // The progress dialog: at most one is open. An empty button caption leaves the button hidden.
    virtual void showInfoMessage(const QString& message, const QString& status,
                                 const QString& buttonCaption) = 0;
    // Changes the open dialog's status (and its message when not empty), then processes pending events.
    virtual void updateInfoMessage(const QString& status, const QString& message) = 0;
    virtual void closeInfoMessage() = 0;
    // True once the user has pressed the open dialog's button.
    virtual bool isInfoMessageAborted() = 0;

    // Lets the window system process pending events once.
    virtual void processPendingEvents() = 0;

    // How far the running operation got. Called from the thread the operation runs on, often (for
    // every block of a transfer): a seam that draws must pass it on to its own thread and may drop
    // updates that come faster than it can show them.
    virtual void reportProgress(const RunProgress& progress) { Q_UNUSED(progress); }
    // The LocalFileList entry at this index was uploaded (or its folder created) and is now on the
    // server as it is here. Called from the operation's thread like reportProgress.
    virtual void entryUploaded(int localIndex) { Q_UNUSED(localIndex); }
};
