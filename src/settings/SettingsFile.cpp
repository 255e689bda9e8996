#include "settings/SettingsFile.h"

#include "settings/ByteString.h"
#include "settings/LanguageCodes.h"
#include "settings/PasswordProtection.h"
#include "settings/TextFile.h"
#include "util/Errors.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString keyFolder = QStringLiteral("lfolder");
const QString keyTempFolder = QStringLiteral("lFldTemp");
const QString keyBackupFolder = QStringLiteral("lFldBck");
const QString keyConnected = QStringLiteral("lSucesfullFTPConnect");
const QString keyHost = QStringLiteral("FTP_Host");
const QString keyPort = QStringLiteral("FTP_Port");
const QString keyUsername = QStringLiteral("FTP_Username");
const QString keyPassword = QStringLiteral("FTP_Password");
const QString keyRemoteFolder = QStringLiteral("FTP_RemoteFolder");
const QString keyExcludedFolders = QStringLiteral("lExcludedFolders");
const QString keyLanguage = QStringLiteral("lLanguage");
const QString keyExcludeBelow = QStringLiteral("lExcludeBelow");

// The value of the first line made of the key (in any letter case), "=" and the value.
std::optional<QString> findValue(const QStringList& lines, const QString& key) {
    for (const QString& line : lines) {
        if (line.size() > key.size() && line.at(key.size()) == u'=' &&
            line.startsWith(key, Qt::CaseInsensitive))
            return line.mid(key.size() + 1);
    }
    return std::nullopt;
}

void readText(const QStringList& lines, const QString& key, QString& member) {
    if (const auto value = findValue(lines, key))
        member = *value;
}

void readByteString(const QStringList& lines, const QString& key, QString& member) {
    if (const auto value = findValue(lines, key))
        member = cutToByteString(*value);
}

qint32 portFromText(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok ? port : -1;
}

QString settingLine(const QString& key, const QString& value) {
    return key + u'=' + value;
}

QString flagText(bool flag) {
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

void addNote(QStringList* notes, const QString& line) {
    if (notes)
        notes->append(line);
}

// A key that another user could have changed is not used, and the user must learn why the password
// is missing.
SealedSecret readPassword(const QString& stored, QStringList* notes) {
    try {
        return cutSealedToByteString(unprotectPassword(stored));
    } catch (const FileError& error) {
        addNote(notes, QStringLiteral("Password not used, message %1").arg(error.message()));
        return SealedSecret();
    }
}

// The key's passphrase is kept as the password is, and a store nobody can open is said the same way.
void readKeyPassphrase(AppSettings& settings, const QString& value, QStringList& notes) {
    try {
        settings.FTPParams.KeyPassphrase = unprotectPassword(value);
    } catch (const FileError& error) {
        settings.FTPParams.KeyPassphrase = SealedSecret();
        notes.append(QStringLiteral("Key passphrase not used, message %1").arg(error.message()));
    }
}

// The code goes into a file name: only a real language code is taken.
// An empty value is no language stored: the first start then follows the locale.
QString readLanguage(const QString& code, QStringList* notes) {
    if (code.isEmpty() || isLanguageCode(code))
        return code;
    addNote(notes, QStringLiteral("Language code \"%1\" is not valid, \"EN\" is used").arg(code));
    return QStringLiteral("EN");
}

const std::pair<FtpEncryption, QString> kEncryptionNames[] = {
    {FtpEncryption::explicitTls, QStringLiteral("explicit")},
    {FtpEncryption::explicitIfAvailable, QStringLiteral("explicit-if-available")},
    {FtpEncryption::implicitTls, QStringLiteral("implicit")},
    {FtpEncryption::plain, QStringLiteral("plain")},
};

QString encryptionName(FtpEncryption encryption) {
    for (const auto& [value, name] : kEncryptionNames)
        if (value == encryption)
            return name;
    return QString();
}

// A value nobody knows gets the strictest choice: better no connection than a password in the clear.
void readEncryption(AppSettings& settings, const QString& value, QStringList& notes) {
    for (const auto& [encryption, name] : kEncryptionNames) {
        if (value == name) {
            settings.FTPParams.Encryption = encryption;
            return;
        }
    }
    settings.FTPParams.Encryption = FtpEncryption::explicitTls;
    notes.append(QStringLiteral("Settings: unknown FTP_Encryption value \"%1\", explicit FTP over TLS is required")
                     .arg(value));
}

// Only "0" asks for active mode; passive works from behind a router, so it is what anything else gets.
void readPassive(AppSettings& settings, const QString& value, QStringList&) {
    settings.FTPParams.Passive = value != u"0";
}

// Only "0" turns safe uploads off: a half-written live file is the worse surprise.
void readSafeUpload(AppSettings& settings, const QString& value, QStringList&) {
    settings.lSafeUpload = value != u"0";
}

// Anything but a plain number in range gets the default and says so: a value meant otherwise would
// change the load on the server without a word. Spaces are not trimmed, as for every other value.
void readConnections(AppSettings& settings, const QString& value, QStringList& notes) {
    if (const auto count = ftpConnectionsOfText(value)) {
        settings.FTPConnections = *count;
        return;
    }
    settings.FTPConnections = kDefaultFtpConnections;
    notes.append(QStringLiteral("Settings: FTP_Connections value \"%1\" is not a number from %2 to %3, %4 are used")
                     .arg(value)
                     .arg(kMinFtpConnections)
                     .arg(kMaxFtpConnections)
                     .arg(kDefaultFtpConnections));
}

const std::pair<RemoteProtocol, QString> kProtocolNames[] = {
    {RemoteProtocol::ftp, QStringLiteral("ftp")},
    {RemoteProtocol::sftp, QStringLiteral("sftp")},
};

QString protocolName(RemoteProtocol protocol) {
    for (const auto& [value, name] : kProtocolNames)
        if (value == protocol)
            return name;
    return QString();
}

// A value nobody knows keeps FTP, as every file from before the setting has it, and says so.
void readProtocol(AppSettings& settings, const QString& value, QStringList& notes) {
    for (const auto& [protocol, name] : kProtocolNames) {
        if (value == name) {
            settings.FTPParams.Protocol = protocol;
            return;
        }
    }
    settings.FTPParams.Protocol = RemoteProtocol::ftp;
    notes.append(QStringLiteral("Settings: unknown FTP_Protocol value \"%1\", FTP is used").arg(value));
}

// Removing files is asked for with "1" alone: anything else leaves the server's files where they are.
void readDeleteRemote(AppSettings& settings, const QString& value, QStringList&) {
    settings.lDeleteRemote = value == u"1";
}

// Keys that came after the first eleven, written after them in this order. A file without them (as
// every file written before them) leaves the members at their defaults.
struct ExtraSettingKey {
    QString key;
    void (*read)(AppSettings& settings, const QString& value, QStringList& notes);
    QString (*write)(const AppSettings& settings);
};

const ExtraSettingKey kExtraKeys[] = {
    {QStringLiteral("FTP_Encryption"), readEncryption,
     [](const AppSettings& s) { return encryptionName(s.FTPParams.Encryption); }},
    {QStringLiteral("FTP_Passive"), readPassive,
     [](const AppSettings& s) { return s.FTPParams.Passive ? QStringLiteral("1") : QStringLiteral("0"); }},
    {QStringLiteral("FTP_SafeUpload"), readSafeUpload,
     [](const AppSettings& s) { return s.lSafeUpload ? QStringLiteral("1") : QStringLiteral("0"); }},
    {QStringLiteral("FTP_Connections"), readConnections,
     [](const AppSettings& s) { return QString::number(s.FTPConnections); }},
    {QStringLiteral("FTP_Protocol"), readProtocol,
     [](const AppSettings& s) { return protocolName(s.FTPParams.Protocol); }},
    {QStringLiteral("SFTP_KeyFile"), [](AppSettings& s, const QString& value, QStringList&) { s.FTPParams.KeyFile = value; },
     [](const AppSettings& s) { return s.FTPParams.KeyFile; }},
    {QStringLiteral("SFTP_KeyPassphrase"), readKeyPassphrase,
     [](const AppSettings& s) {
         return s.FTPParams.KeyPassphrase.isEmpty() ? QString() : protectPassword(s.FTPParams.KeyPassphrase);
     }},
    {QStringLiteral("lDeleteRemote"), readDeleteRemote,
     [](const AppSettings& s) { return s.lDeleteRemote ? QStringLiteral("1") : QStringLiteral("0"); }},
};

} // namespace

void setDefaultSettings(AppSettings& settings, const QString& baseFolder) {
    settings.lfolder = baseFolder;
    settings.lFldTemp = baseFolder + QStringLiteral("temp/");
    settings.lFldBck = baseFolder + QStringLiteral("Bck/");
    settings.lSucesfullFTPConnect = false;
    settings.FTPParams.Host = QStringLiteral("localhost");
    settings.FTPParams.Port = -1;
    settings.FTPParams.Username = QStringLiteral("anonymous");
    settings.FTPParams.Password.clear();
    settings.FTPParams.RemoteFolder.clear();
    settings.FTPParams.Encryption = FtpEncryption::explicitIfAvailable;
    settings.FTPParams.Passive = true;
    settings.FTPParams.Protocol = RemoteProtocol::ftp;
    settings.FTPParams.KeyFile.clear();
    settings.FTPParams.KeyPassphrase.clear();
    settings.lExcludedFolders.clear();
    settings.lLanguage = QStringLiteral("EN");
    settings.lExcludeBelow = true;
    settings.lSafeUpload = true;
    settings.FTPConnections = kDefaultFtpConnections;
    settings.lDeleteRemote = false;
}

bool loadSettings(AppSettings& settings, const QString& fileName, QStringList* notes, SettingsFileKind kind) {
    if (!QFileInfo::exists(fileName))
        return false;
    const QStringList lines = readTextFile(fileName).lines;

    readText(lines, keyFolder, settings.lfolder);
    readText(lines, keyTempFolder, settings.lFldTemp);
    readText(lines, keyBackupFolder, settings.lFldBck);
    if (const auto value = findValue(lines, keyConnected))
        settings.lSucesfullFTPConnect = *value == u"1";
    readByteString(lines, keyHost, settings.FTPParams.Host);
    if (const auto value = findValue(lines, keyPort))
        settings.FTPParams.Port = portFromText(*value);
    readByteString(lines, keyUsername, settings.FTPParams.Username);
    if (const auto value = findValue(lines, keyPassword))
        settings.FTPParams.Password = readPassword(*value, notes);
    readByteString(lines, keyRemoteFolder, settings.FTPParams.RemoteFolder);
    readText(lines, keyExcludedFolders, settings.lExcludedFolders);
    if (const auto value = findValue(lines, keyLanguage); value && kind == SettingsFileKind::program)
        settings.lLanguage = readLanguage(*value, notes);
    // Files from before the setting lack it and keep excluding whole trees.
    if (const auto value = findValue(lines, keyExcludeBelow))
        settings.lExcludeBelow = *value != u"0";
    QStringList readingNotes;
    for (const ExtraSettingKey& extra : kExtraKeys)
        if (const auto value = findValue(lines, extra.key))
            extra.read(settings, *value, readingNotes);
    if (notes)
        notes->append(readingNotes);
    return true;
}

void saveSettings(const AppSettings& settings, const QString& fileName, SettingsFileKind kind) {
    const TFTPConnectionParams& ftp = settings.FTPParams;
    QStringList lines = {
        settingLine(keyFolder, settings.lfolder),
        settingLine(keyTempFolder, settings.lFldTemp),
        settingLine(keyBackupFolder, settings.lFldBck),
        settingLine(keyConnected, flagText(settings.lSucesfullFTPConnect)),
        settingLine(keyHost, ftp.Host),
        settingLine(keyPort, QString::number(ftp.Port)),
        settingLine(keyUsername, ftp.Username),
        settingLine(keyPassword, protectPassword(ftp.Password)),
        settingLine(keyRemoteFolder, ftp.RemoteFolder),
        settingLine(keyExcludedFolders, settings.lExcludedFolders),
    };
    if (kind == SettingsFileKind::program)
        lines.append(settingLine(keyLanguage, settings.lLanguage));
    lines.append(settingLine(keyExcludeBelow, flagText(settings.lExcludeBelow)));
    for (const ExtraSettingKey& extra : kExtraKeys)
        lines.append(settingLine(extra.key, extra.write(settings)));
    writeTextFile(fileName, lines);
}

std::optional<int> ftpConnectionsOfText(const QString& text) {
    // Two digits at most: no text long enough to overflow reaches the conversion.
    const bool digitsOnly = !text.isEmpty() && text.size() <= 2 &&
                            std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int count = digitsOnly ? text.toInt() : 0;
    if (count < kMinFtpConnections || count > kMaxFtpConnections)
        return std::nullopt;
    return count;
}
