#pragma once

#include <QString>
#include <QtGlobal>

// The connection parameters the FTP session is built from. The four texts are byte strings of the
// system's 8-bit code page, at most 255 bytes each: whatever is put into them goes through
// cutToByteString (ByteString.h) first.
struct TFTPConnectionParams {
    QString RemoteFolder;
    QString Host;
    QString Username;
    QString Password;
    qint32 Port = -1;

    bool operator==(const TFTPConnectionParams&) const = default;
};

// The settings of the whole run. Only the settings dialog changes them.
struct AppSettings {
    QString lfolder;
    QString lFldTemp;
    QString lFldBck;
    bool lSucesfullFTPConnect = false;
    TFTPConnectionParams FTPParams;
    QString lExcludedFolders;
    QString lLanguage = QStringLiteral("EN");

    bool operator==(const AppSettings&) const = default;
};
