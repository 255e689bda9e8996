#include "util/ConsoleUserInterface.h"

#include <QTextStream>
#include <cstdio>

namespace {

// Whatever reaches the terminal passes here: a control character that a server put into a name or a
// reply could otherwise move the cursor, rewrite earlier lines or change the terminal's settings.
void writeLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = escapeControlCharacters(line, true).toLocal8Bit() + '\n';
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

QString escapeControlCharacters(const QString& text, bool keepLineBreaks) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // C0, DEL and the C1 range, which some terminals also take as commands (U+009B is CSI).
        const bool control = code < 0x20 || (code >= 0x7f && code <= 0x9f);
        if (!control || (keepLineBreaks && code == u'\n'))
            shown.append(c);
        else
            shown.append(u"\\x" + QString::number(code, 16).toUpper().rightJustified(2, u'0'));
    }
    return shown;
}

int ConsoleUserInterface::showMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int) {
    if (kind == mtError)
        ++errorCount;
    // A CR LF inside a message is a line break in the box.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    printError(shown.trimmed());
    return unattendedResult(buttons);
}

bool ConsoleUserInterface::askCertificateTrust(const CertificateQuestion& question) {
    printError(question.text);
    for (const auto& [label, value] : question.details)
        printError(QStringLiteral("  %1: %2").arg(label, QString(value).replace(u'\n', QStringLiteral("; "))));
    if (!askingAllowed) {
        printError(QStringLiteral("kestrune-sync does not ask. Compare the fingerprint with the one your provider "
                                  "gives, then run \"kestrune-sync trust\", or trust exactly this certificate "
                                  "with --fingerprint %1")
                       .arg(question.fingerprint));
        return false;
    }
    printError(QStringLiteral("Trust this certificate? [y/N]"));
    QTextStream input(stdin);
    const QString answer = input.readLine(16).trimmed().toLower();
    return answer == u"y" || answer == u"yes";
}

void printError(const QString& line) {
    writeLine(stderr, line);
}

void printLine(const QString& line) {
    writeLine(stdout, line);
}
