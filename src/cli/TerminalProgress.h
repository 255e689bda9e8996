#pragma once

#include "util/ConsoleUserInterface.h"
#include "util/TransferRate.h"

#include <QElapsedTimer>
#include <QString>

// The companion's user interface on a terminal: progress becomes one line on standard error that
// rewrites itself (files, bytes, rate, time left) and is cleared before anything else is printed and
// at the end. Standard error that is no terminal (a script, a log file) gets no progress at all.
class TerminalProgress : public ConsoleUserInterface {
public:
    // Shows progress only when standard error is a terminal.
    TerminalProgress();
    // For tests: shows progress whatever standard error is.
    explicit TerminalProgress(bool showProgress) : enabled(showProgress) {}
    ~TerminalProgress() override { clearLine(); }

    void reportProgress(const RunProgress& progress) override;
    int showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int helpContext) override;
    // Removes the progress line so that a line printed next starts at the left margin.
    void clearLine();

    // The line for a report, the rate (bytes per second, < 0 when unknown) and the seconds left
    // (< 0 when unknown) given.
    static QString progressLine(const RunProgress& progress, double bytesPerSecond, qint64 secondsLeft);

private:
    void write(const QByteArray& bytes);

    bool enabled = false;
    bool lineShown = false;
    RunPhase phase = RunPhase::connecting;
    TransferRate rate;
    QElapsedTimer clock;
};

// A size as people read it: bytes, KiB, MiB or GiB with one decimal.
QString readableSize(qint64 bytes);
