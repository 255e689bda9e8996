#include "engine/AppState.h"
#include "settings/InitApplication.h"
#include "util/Errors.h"

#include "RecordingUserInterface.h"
#include "SettingsPrinting.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// initApplication finds "params.txt" and the language files by their bare names, so every test runs
// with a fresh temporary folder as the working directory.
class TestInitApplication : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void withoutSettingsFileEverythingIsDefault();
    void emptySettingsFileCountsAsExisting();
    void settingsFileOverridesOnlyItsKeys();
    void configuredLanguageIsLoaded();
    void unreadableSettingsFileRaises();
    void unknownEncryptionIsStrictAndLogged();

private:
    static QString executableFolder();
    static AppSettings expectedDefaults();

    std::unique_ptr<QTemporaryDir> dir;
    QString previousWorkingDirectory;
};

QString TestInitApplication::executableFolder() {
    return QCoreApplication::applicationDirPath() + u'/';
}

AppSettings TestInitApplication::expectedDefaults() {
    AppSettings settings;
    settings.lfolder = executableFolder();
    settings.lFldTemp = executableFolder() + "temp/";
    settings.lFldBck = executableFolder() + "Bck/";
    settings.lSucesfullFTPConnect = false;
    settings.FTPParams = {"", "localhost", "annonymous", "", -1};
    settings.lExcludedFolders = "";
    settings.lLanguage = "EN";
    return settings;
}

void TestInitApplication::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousWorkingDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestInitApplication::cleanup() {
    QDir::setCurrent(previousWorkingDirectory);
    dir.reset();
}

void TestInitApplication::withoutSettingsFileEverythingIsDefault() {
    RecordingUserInterface ui;
    AppState state(ui);
    // Whatever the state held before is replaced by the defaults.
    state.settings.lLanguage = "SK";
    state.settings.FTPParams.Port = 21;
    state.settings.FTPParams.Encryption = FtpEncryption::plain;
    state.settings.FTPParams.Passive = false;
    QVERIFY(!initApplication(state));
    QCOMPARE(state.settings, expectedDefaults());
    QCOMPARE(state.translator.languageDictionary(), nullptr);
    QVERIFY(!QFileInfo::exists("params.txt"));
}

void TestInitApplication::emptySettingsFileCountsAsExisting() {
    writeFileBytes("params.txt", QByteArray());
    RecordingUserInterface ui;
    AppState state(ui);
    QVERIFY(initApplication(state));
    QCOMPARE(state.settings, expectedDefaults());
}

void TestInitApplication::settingsFileOverridesOnlyItsKeys() {
    writeFileBytes("params.txt", "lFldBck=/var/backups/site/\r\nFTP_Host=ftp.example.org\r\n"
                                 "lSucesfullFTPConnect=1\r\n");
    RecordingUserInterface ui;
    AppState state(ui);
    QVERIFY(initApplication(state));
    AppSettings expected = expectedDefaults();
    expected.lFldBck = "/var/backups/site/";
    expected.FTPParams.Host = "ftp.example.org";
    expected.lSucesfullFTPConnect = true;
    QCOMPARE(state.settings, expected);
}

void TestInitApplication::configuredLanguageIsLoaded() {
    writeFileBytes("params.txt", "lLanguage=SK\r\n");
    RecordingUserInterface ui;
    AppState state(ui);
    QVERIFY(initApplication(state));
    QVERIFY(state.translator.languageDictionary() != nullptr);
    QCOMPARE(state.translator.languageDictionary()->transFile(), QStringLiteral("trans/Trans_SK.txt"));
    state.translator.unloadLanguage(); // before the working directory changes back
}

// A value nobody knows could be a typing error as well as a setting from a later version: the
// connection gets the strictest protection, and the log says why.
void TestInitApplication::unknownEncryptionIsStrictAndLogged() {
    writeFileBytes("params.txt", "FTP_Encryption=tls\r\nFTP_Passive=0\r\n");
    RecordingUserInterface ui;
    AppState state(ui);
    QVERIFY(initApplication(state));
    AppSettings expected = expectedDefaults();
    expected.FTPParams.Encryption = FtpEncryption::explicitTls;
    expected.FTPParams.Passive = false;
    QCOMPARE(state.settings, expected);
    QCOMPARE(state.ActivityLog.pendingLogText(),
             QStringLiteral("Settings: unknown FTP_Encryption value \"tls\", explicit FTP over TLS is required\r\n"));
}

void TestInitApplication::unreadableSettingsFileRaises() {
    QVERIFY(QDir().mkdir("params.txt"));
    RecordingUserInterface ui;
    AppState state(ui);
    QVERIFY_THROWS_EXCEPTION(FileError, initApplication(state));
}

QTEST_GUILESS_MAIN(TestInitApplication)
#include "tst_InitApplication.moc"
