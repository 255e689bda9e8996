#include "settings/SettingsFile.h"

#include "settings/ByteString.h"
#include "settings/PasswordProtection.h"
#include "settings/TextFile.h"

#include <QFileInfo>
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
};

} // namespace

void setDefaultSettings(AppSettings& settings, const QString& baseFolder) {
    settings.lfolder = baseFolder;
    settings.lFldTemp = baseFolder + QStringLiteral("temp/");
    settings.lFldBck = baseFolder + QStringLiteral("Bck/");
    settings.lSucesfullFTPConnect = false;
    settings.FTPParams.Host = QStringLiteral("localhost");
    settings.FTPParams.Port = -1;
    settings.FTPParams.Username = QStringLiteral("annonymous");
    settings.FTPParams.Password.clear();
    settings.FTPParams.RemoteFolder.clear();
    settings.FTPParams.Encryption = FtpEncryption::explicitIfAvailable;
    settings.FTPParams.Passive = true;
    settings.lExcludedFolders.clear();
    settings.lLanguage = QStringLiteral("EN");
}

bool loadSettings(AppSettings& settings, const QString& fileName, QStringList* notes) {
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
        settings.FTPParams.Password = cutToByteString(unprotectPassword(*value));
    readByteString(lines, keyRemoteFolder, settings.FTPParams.RemoteFolder);
    readText(lines, keyExcludedFolders, settings.lExcludedFolders);
    readText(lines, keyLanguage, settings.lLanguage);
    QStringList readingNotes;
    for (const ExtraSettingKey& extra : kExtraKeys)
        if (const auto value = findValue(lines, extra.key))
            extra.read(settings, *value, readingNotes);
    if (notes)
        notes->append(readingNotes);
    return true;
}

void saveSettings(const AppSettings& settings, const QString& fileName) {
    const TFTPConnectionParams& ftp = settings.FTPParams;
    QStringList lines = {
        settingLine(keyFolder, settings.lfolder),
        settingLine(keyTempFolder, settings.lFldTemp),
        settingLine(keyBackupFolder, settings.lFldBck),
        settingLine(keyConnected, settings.lSucesfullFTPConnect ? QStringLiteral("1") : QStringLiteral("0")),
        settingLine(keyHost, ftp.Host),
        settingLine(keyPort, QString::number(ftp.Port)),
        settingLine(keyUsername, ftp.Username),
        settingLine(keyPassword, protectPassword(ftp.Password)),
        settingLine(keyRemoteFolder, ftp.RemoteFolder),
        settingLine(keyExcludedFolders, settings.lExcludedFolders),
        settingLine(keyLanguage, settings.lLanguage),
    };
    for (const ExtraSettingKey& extra : kExtraKeys)
        lines.append(settingLine(extra.key, extra.write(settings)));
    writeTextFile(fileName, lines);
}
