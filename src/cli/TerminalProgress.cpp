/*
 * Turns run progress into one line on standard error that rewrites itself in place: reportProgress
 * tracks the phase and the transfer rate, progressLine composes the text, and write sends it after
 * a "\r" and before "ESC [K". clearLine removes the line before a message dialog and in the
 * destructor, and lineShown keeps it from clearing when nothing is shown. When standard error is
 * no terminal, reportProgress returns at once.
 */
#include "cli/TerminalProgress.h"

#include <unistd.h>

namespace {

QString phaseName(RunPhase phase) {
    switch (phase) {
    case RunPhase::connecting:
        return QStringLiteral("Connecting");
    case RunPhase::listing:
        return QStringLiteral("Listing");
    case RunPhase::fetching:
        return QStringLiteral("Fetching");
    case RunPhase::archiving:
        return QStringLiteral("Archiving");
    case RunPhase::uploading:
        return QStringLiteral("Uploading");
    case RunPhase::restoring:
        return QStringLiteral("Restoring");
    case RunPhase::reloading:
        return QStringLiteral("Reloading");
    case RunPhase::relisting:
        return QStringLiteral("Relisting (list over a minute old)");
    case RunPhase::removing:
        return QStringLiteral("Removing");
    }
    // Reached only for a phase value outside the switch; it gives an empty phase name.
    return QString();
}

// A terminal is seldom narrower; a longer line would wrap and the "\r" would no longer reach its start.
constexpr qsizetype kMaxLineChars = 79;

} // namespace

// Divides by 1024 until the value is below 1024 or TiB is reached, so 1536 gives "1.5 KiB",
// 5000000 gives "4.8 MiB", and larger sizes stay in TiB.
QString readableSize(qint64 bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

TerminalProgress::TerminalProgress() : enabled(isatty(STDERR_FILENO) == 1) {}

QString TerminalProgress::progressLine(const RunProgress& progress, double bytesPerSecond, qint64 secondsLeft) {
    QStringList parts{phaseName(progress.phase)};
    // The listing phases have no known total, so they show only the count of entries, and none
    // while it is zero.
    if (progress.phase == RunPhase::listing || progress.phase == RunPhase::reloading ||
        progress.phase == RunPhase::relisting) {
        if (progress.itemsDone > 0)
            parts.append(QStringLiteral("%1 entries").arg(progress.itemsDone));
    } else if (progress.itemsTotal > 0) {
        parts.append(QStringLiteral("%1/%2 files").arg(progress.itemsDone).arg(progress.itemsTotal));
        parts.append(readableSize(progress.bytesDone) + u'/' + readableSize(progress.bytesTotal));
        if (bytesPerSecond >= 0)
            parts.append(readableSize(static_cast<qint64>(bytesPerSecond)) + QStringLiteral("/s"));
        if (secondsLeft >= 0)
            parts.append(QStringLiteral("%1 s left").arg(secondsLeft));
    }
    QString line = parts.join(QStringLiteral(", "));
    if (!progress.item.isEmpty())
        line += QStringLiteral(": ") + progress.item;
    // Names from the server or the disk must not drive the terminal.
    line = escapeControlCharacters(line);
    // A 100-character line keeps its first 76 characters and gains "...", 79 in all.
    if (line.size() > kMaxLineChars)
        line = line.left(kMaxLineChars - 3) + QStringLiteral("...");
    return line;
}

void TerminalProgress::reportProgress(const RunProgress& progress) {
    if (!enabled)
        return;
    if (!clock.isValid())
        clock.start();
    // At a phase change the rate is measured anew from the bytes done at that moment, so the
    // previous phase's bytes do not count towards the new rate.
    if (progress.phase != phase) {
        phase = progress.phase;
        rate.start(clock.elapsed(), progress.bytesDone);
    } else {
        rate.update(clock.elapsed(), progress.bytesDone);
    }
    // A zero rate becomes -1, so progressLine leaves out the rate rather than showing "0 B/s".
    const double bytesPerSecond = rate.bytesPerSecond() > 0 ? rate.bytesPerSecond() : -1;
    const QString line = progressLine(progress, bytesPerSecond, rate.secondsLeft(progress.bytesTotal));
    // "\r" back to the start, "ESC [K" clears what a longer line before left behind.
    write("\r" + line.toLocal8Bit() + "\x1b[K");
    lineShown = true;
}

int TerminalProgress::showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                                     int helpContext) {
    // Clears the progress line first, so the message starts at the left margin.
    clearLine();
    return ConsoleUserInterface::showMessageDlg(text, kind, buttons, helpContext);
}

void TerminalProgress::clearLine() {
    if (!lineShown)
        return;
    write("\r\x1b[K");
    lineShown = false;
}

void TerminalProgress::write(const QByteArray& bytes) {
    // A terminal that cannot take the line loses only the progress.
    const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
    static_cast<void>(written);
}
