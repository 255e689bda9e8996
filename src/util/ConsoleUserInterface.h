#pragma once

#include "util/UserInterface.h"

// The user interface of the command-line companion: a message box becomes a line on standard
// error, answered as nobody is there to choose; there is no progress dialog and nothing to repaint.
class ConsoleUserInterface : public UserInterface {
public:
    int showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                       int helpContext) override;
    void showInfoMessage(const QString&, const QString&, const QString&) override {}
    void updateInfoMessage(const QString&, const QString&) override {}
    void closeInfoMessage() override {}
    bool isInfoMessageAborted() override { return false; }
    void processPendingEvents() override {}
    // Shows the certificate on standard error. Only when questions may be asked ("kestrune-sync
    // trust") is the answer read from standard input; otherwise the certificate is refused, with the
    // ways to trust it.
    bool askCertificateTrust(const CertificateQuestion& question) override;
    void setAskingAllowed(bool allowed) { askingAllowed = allowed; }

    // Error boxes shown so far: an operation that showed one did not succeed.
    int errorsShown() const { return errorCount; }

private:
    int errorCount = 0;
    bool askingAllowed = false;
};

// Writes a line to standard error and to standard output, each flushed at once so that the two
// keep their order when they go to one place.
void printError(const QString& line);
void printLine(const QString& line);

// The text with every control character written as \xHH, so that printing it cannot drive the
// terminal; line breaks stay when keepLineBreaks is set (the program's own multi-line messages).
QString escapeControlCharacters(const QString& text, bool keepLineBreaks = false);
