#pragma once

#include "util/SealedSecret.h"

#include <QString>
#include <QtGlobal>

// How the control and data connections are protected.
enum class FtpEncryption {
    explicitTls,         // AUTH TLS on the normal port, required
    explicitIfAvailable, // AUTH TLS when the server offers it, else plain FTP
    implicitTls,         // TLS from the first byte, usually port 990
    plain,               // plain FTP only (insecure)
};

// The protocol the server is reached with.
enum class RemoteProtocol {
    ftp,  // FTP, with or without TLS (FtpEncryption)
    sftp, // SSH file transfer
};

// The connection parameters the FTP session is built from. The four texts are byte strings of the
// system's 8-bit code page, at most 255 bytes each: whatever is put into them goes through
// cutToByteString or, for the password, sealByteString / cutSealedToByteString (ByteString.h) first.
struct TFTPConnectionParams {
    QString RemoteFolder;
    QString Host;
    QString Username;
    // Only ever sealed: whoever needs the plain text (a login, the settings dialog's field, the
    // settings file) opens it into a buffer that is wiped when that use ends.
    SealedSecret Password;
    qint32 Port = -1;
    FtpEncryption Encryption = FtpEncryption::explicitIfAvailable;
    // Passive data connections (EPSV, else PASV); active (EPRT/PORT) when false.
    bool Passive = true;
    RemoteProtocol Protocol = RemoteProtocol::ftp;
    // SFTP only: a private key file to log in with (empty: the password, or the user's SSH agent),
    // and its passphrase, sealed like the password.
    QString KeyFile{};
    SealedSecret KeyPassphrase{};

    bool operator==(const TFTPConnectionParams&) const = default;
};

// How many connections to the server an operation may use at once: the bounds of the setting and
// what a missing or unusable value gets.
inline constexpr int kMinFtpConnections = 1;
inline constexpr int kMaxFtpConnections = 10;
inline constexpr int kDefaultFtpConnections = 4;

// The port a server listens on when the settings name none, by protocol.
inline constexpr qint32 kDefaultFtpPort = 21;
inline constexpr qint32 kDefaultSftpPort = 22;

// The settings of the whole run. Only the settings dialog changes them (and kestrune-sync's
// --connections, for its own run).
struct AppSettings {
    QString lfolder;
    QString lFldTemp;
    QString lFldBck;
    bool lSucesfullFTPConnect = false;
    TFTPConnectionParams FTPParams;
    QString lExcludedFolders;
    QString lLanguage = QStringLiteral("EN");
    // Whether an excluded folder takes the whole tree below it along, or only its own entries.
    bool lExcludeBelow = true;
    // Files are sent under a temporary name and renamed over their target once complete, so that a
    // cut transfer never leaves half a file live. Off for servers that forbid renaming.
    bool lSafeUpload = true;
    // How many connections to the server an operation may use at once (1 to 10): listings, backup
    // downloads and uploads are spread over them.
    int FTPConnections = kDefaultFtpConnections;
    // Upload All in the window also removes what is only on the server (files deleted locally).
    // kestrune-sync asks for that with --delete instead, so that no script starts removing files.
    bool lDeleteRemote = false;

    bool operator==(const AppSettings&) const = default;
};
