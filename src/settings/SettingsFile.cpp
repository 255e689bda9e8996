#include "settings/SettingsFile.h"

#include "settings/ByteString.h"
#include "settings/PasswordProtection.h"
#include "settings/TextFile.h"

#include <QFileInfo>
#include <optional>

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
    settings.lExcludedFolders.clear();
    settings.lLanguage = QStringLiteral("EN");
}

bool loadSettings(AppSettings& settings, const QString& fileName) {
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
    return true;
}

void saveSettings(const AppSettings& settings, const QString& fileName) {
    const TFTPConnectionParams& ftp = settings.FTPParams;
    const QStringList lines = {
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
    writeTextFile(fileName, lines);
}
