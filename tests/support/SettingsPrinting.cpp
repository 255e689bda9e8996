/*
 * Formats settings and sealed secrets for QTest failure messages. Sealed passwords are opened and
 * shown in plain text, so a test can compare them with the text it put in.
 */
#include "SettingsPrinting.h"

#include <QTest>

char* toString(const AppSettings& settings) {
    const TFTPConnectionParams& ftp = settings.FTPParams;
    // The multi-argument arg fills %1 to %16 in a single pass, so a value that itself contains
    // "%2" is not substituted again.
    const QString text =
        QStringLiteral(
            "{lfolder=\"%1\" lFldTemp=\"%2\" lFldBck=\"%3\" lSucesfullFTPConnect=%4 Host=\"%5\" "
            "Port=%6 Username=\"%7\" Password=\"%8\" RemoteFolder=\"%9\" lExcludedFolders=\"%10\" "
            "lLanguage=\"%11\" lExcludeBelow=%12 Encryption=%13 Passive=%14 SafeUpload=%15 Connections=%16}")
            .arg(settings.lfolder, settings.lFldTemp, settings.lFldBck,
                 settings.lSucesfullFTPConnect ? QStringLiteral("1") : QStringLiteral("0"), ftp.Host,
                 QString::number(ftp.Port), ftp.Username, openedText(ftp.Password), ftp.RemoteFolder,
                 settings.lExcludedFolders, settings.lLanguage,
                 settings.lExcludeBelow ? QStringLiteral("1") : QStringLiteral("0"),
                 QString::number(int(ftp.Encryption)),
                 ftp.Passive ? QStringLiteral("1") : QStringLiteral("0"),
                 settings.lSafeUpload ? QStringLiteral("1") : QStringLiteral("0"),
                 QString::number(settings.FTPConnections));
    // QTest::toString returns a new[]-allocated copy that the test framework frees after printing.
    return QTest::toString(text);
}

char* toString(const SealedSecret& secret) {
    return QTest::toString(QStringLiteral("sealed \"%1\"").arg(openedText(secret)));
}

QString openedText(const SealedSecret& secret) {
    // The opened buffer lives only inside this function; the returned QString is an ordinary copy
    // of the plain text.
    const SecretBuffer opened = secret.open();
    return QString::fromUtf8(opened.bytes());
}
