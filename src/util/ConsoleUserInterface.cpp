#include "util/ConsoleUserInterface.h"

#include <cstdio>

namespace {

void writeLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Nobody is there to answer: a message is acknowledged, a question gets the answer that changes
// nothing.
int unattendedResult(TMsgDlgButtons buttons) {
    if (buttons & mbOK)
        return mrOk;
    if (buttons & mbNo)
        return mrNo;
    if (buttons & mbCancel)
        return mrCancel;
    return mrNone;
}

} // namespace

int ConsoleUserInterface::showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int) {
    if (kind == mtError)
        ++errorCount;
    // A CR LF inside a message is a line break in the box.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    printError(shown.trimmed());
    return unattendedResult(buttons);
}

void printError(const QString& line) {
    writeLine(stderr, line);
}

void printLine(const QString& line) {
    writeLine(stdout, line);
}
