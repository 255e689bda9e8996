/*
 * Tests initApplication, which fills an AppState's settings and translator from a settings file
 * and from language files. Each test builds an AppState around a RecordingUserInterface and may
 * write a settings file or set state.paths to an installed layout. It then calls initApplication
 * and compares the result with expectedDefaults, changed only where the file named a key.
 * initApplication is expected to return whether a settings file was found, and to throw FileError
 * when one exists but cannot be read. Tests that load a dictionary unload it before cleanup
 * restores the working directory.
 */
#include "engine/AppState.h"
#include "engine/InitApplication.h"
#include "protocols/RemoteSessionFactory.h"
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
    void installedRunReadsUserFiles();
    void firstStartLanguageFollowsLocale_data();
    void firstStartLanguageFollowsLocale();
    void languageCodeNamesNoOtherFile_data();
    void languageCodeNamesNoOtherFile();
    void unknownEncryptionIsStrictAndLogged();

private:
    static QString executableFolder();
    static AppSettings expectedDefaults();
    AppPaths installedTestPaths() const;

    // Owns this test's temporary working folder. Replacing it in init or resetting it in cleanup
    // deletes the folder and everything the test wrote there.
    std::unique_ptr<QTemporaryDir> dir;
    // Working directory saved by init so that cleanup can return to it.
    QString previousWorkingDirectory;
};

// Folder of the running test binary with a trailing slash. When state.paths is not set, the
// default temp and backup folders are expected below it.
QString TestInitApplication::executableFolder() {
    return QCoreApplication::applicationDirPath() + u'/';
}

// Settings initApplication must produce when nothing overrides them. Fields not set here keep the
// AppSettings defaults. A test that expects a change copies this value and edits only the fields
// its file names.
AppSettings TestInitApplication::expectedDefaults() {
    AppSettings settings;
    settings.lfolder.clear();
    settings.lFldTemp = executableFolder() + "temp/";
    settings.lFldBck = executableFolder() + "Bck/";
    settings.lSucesfullFTPConnect = false;
    // The brace list fills remote folder, host, user name, password and port, in that order; the
    // file-reading test fills it the same way from FTP_RemoteFolder, FTP_Host, FTP_Username,
    // FTP_Password and FTP_Port.
    settings.FTPParams = {"", "localhost", "anonymous", SealedSecret(), -1};
    settings.lExcludedFolders = "";
    settings.lLanguage = "EN";
    return settings;
}

// Stops the test early when the temporary folder cannot be made or entered. Otherwise every bare
// file name a test writes would land in the previous working directory.
void TestInitApplication::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousWorkingDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
}

// Moves out of the temporary folder before dir.reset() deletes it, so the folder is no longer the
// current directory when it goes.
void TestInitApplication::cleanup() {
    QDir::setCurrent(previousWorkingDirectory);
    dir.reset();
}

void TestInitApplication::withoutSettingsFileEverythingIsDefault() {
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    // Whatever the state held before is replaced by the defaults.
    state.settings.lLanguage = "SK";
    state.settings.FTPParams.Port = 21;
    state.settings.FTPParams.Encryption = FtpEncryption::plain;
    state.settings.FTPParams.Passive = false;
    // With no params.txt the call returns false and loads no dictionary, since the language falls
    // back to EN. The last check shows the call did not create a settings file either.
    QVERIFY(!initApplication(state));
    QCOMPARE(state.settings, expectedDefaults());
    QCOMPARE(state.translator.languageDictionary(), nullptr);
    QVERIFY(!QFileInfo::exists("params.txt"));
}

// A zero-byte file still counts as found, so the call returns true, yet every value keeps its
// default.
void TestInitApplication::emptySettingsFileCountsAsExisting() {
    writeFileBytes("params.txt", QByteArray());
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    QVERIFY(initApplication(state));
    QCOMPARE(state.settings, expectedDefaults());
}

// Only the three named keys move; every other field must still equal expectedDefaults. A value of
// 1 reads as true for lSucesfullFTPConnect.
void TestInitApplication::settingsFileOverridesOnlyItsKeys() {
    writeFileBytes("params.txt", "lFldBck=/var/backups/site/\r\nFTP_Host=ftp.example.org\r\n"
                                 "lSucesfullFTPConnect=1\r\n");
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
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
    AppState state(ui, remoteSessionFactory());
    QVERIFY(initApplication(state));
    // No Trans_SK.txt exists in the fresh folder, yet a dictionary object is still made for SK and
    // reports its file relative to the working folder.
    QVERIFY(state.translator.languageDictionary() != nullptr);
    QCOMPARE(state.translator.languageDictionary()->transFile(), QStringLiteral("trans/Trans_SK.txt"));
    state.translator.unloadLanguage(); // before the working directory changes back
}

// A value nobody knows could be a typing error as well as a setting from a later version: the
// connection gets the strictest protection, and the log says why.
void TestInitApplication::unknownEncryptionIsStrictAndLogged() {
    // The unknown word tls makes the mode explicitTls. FTP_Passive=0, on the line after it, shows
    // the file is still read past the unknown value.
    writeFileBytes("params.txt", "FTP_Encryption=tls\r\nFTP_Passive=0\r\n");
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    QVERIFY(initApplication(state));
    AppSettings expected = expectedDefaults();
    expected.FTPParams.Encryption = FtpEncryption::explicitTls;
    expected.FTPParams.Passive = false;
    QCOMPARE(state.settings, expected);
    // The note is logged once, ending in CRLF, and names the value exactly as it was written.
    QCOMPARE(state.ActivityLog.pendingLogText(),
             QStringLiteral("Settings: unknown FTP_Encryption value \"tls\", explicit FTP over TLS is required\r\n"));
}

void TestInitApplication::unreadableSettingsFileRaises() {
    // A folder named params.txt exists but cannot be read as a file. The call must throw, not fall
    // back to defaults.
    QVERIFY(QDir().mkdir("params.txt"));
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    QVERIFY_THROWS_EXCEPTION(FileError, initApplication(state));
}

// The places of an installed run, all inside the test's folder.
AppPaths TestInitApplication::installedTestPaths() const {
    AppPaths paths;
    paths.kind = RunKind::installed;
    paths.settingsFile = dir->filePath("config/kestrune/params.txt");
    paths.defaultTempFolder = dir->filePath("cache/kestrune/temp/");
    paths.defaultBackupFolder = dir->filePath("data/kestrune/Bck/");
    // own is the folder whose file name the dictionary is expected to report. shipped is where the
    // tests place the language file the text is read from.
    paths.languages = LanguageFolders{dir->filePath("data/kestrune/trans/"), dir->filePath("share/kestrune/")};
    return paths;
}

void TestInitApplication::installedRunReadsUserFiles() {
    // A settings file in the working folder does not count for an installed run.
    writeFileBytes("params.txt", "FTP_Host=work.example.org\r\n");
    const AppPaths paths = installedTestPaths();
    writeFileBytes(paths.settingsFile, "FTP_Host=user.example.org\r\nlLanguage=SK\r\n");
    writeFileBytes(paths.languages.shipped + "Trans_SK.txt", "Save||Ulo\xc5\xbei\xc5\xa5\r\nOpen||Otvori\xc5\xa5\r\n");
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    // With paths set, the call reads settingsFile instead of params.txt in the working folder, so
    // the host comes from the user file.
    state.paths = paths;
    QVERIFY(initApplication(state));
    AppSettings expected = expectedDefaults();
    // In an installed run, the temp and backup defaults come from the paths and not from the
    // executable's folder.
    expected.lFldTemp = paths.defaultTempFolder;
    expected.lFldBck = paths.defaultBackupFolder;
    expected.FTPParams.Host = "user.example.org";
    expected.lLanguage = "SK";
    QCOMPARE(state.settings, expected);
    QCOMPARE(state.translator.languageDictionary()->transFile(), paths.languages.own + "Trans_SK.txt");
    // The translation matches the UTF-8 bytes written under shipped, although the dictionary
    // reports a file under own.
    QCOMPARE(state.translator.translateText("Save"), QString::fromUtf8("Ulo\xc5\xbei\xc5\xa5"));
    state.translator.unloadLanguage();
    // No trans folder appears in the working directory after the dictionary is unloaded.
    QVERIFY(!QFileInfo::exists("trans"));
}

// Each row gives the bytes of the user settings file, the locale string and the language expected.
// A null array means no file at all. The sk_SK locales give SK and de_DE gives EN, but a non-empty
// stored code wins over the locale.
void TestInitApplication::firstStartLanguageFollowsLocale_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    // A default-constructed QByteArray is null, which the test reads as no file. The
    // empty-language row passes a non-null array, so a file exists for that row.
    const QByteArray noFile;
    const QByteArray noLanguage = "FTP_Host=ftp.example.org\r\n";
    QTest::newRow("first start, sk_SK.UTF-8") << noFile << "sk_SK.UTF-8" << "SK";
    QTest::newRow("first start, de_DE") << noFile << "de_DE.UTF-8" << "EN";
    QTest::newRow("no language stored, sk_SK") << noLanguage << "sk_SK" << "SK";
    QTest::newRow("empty language stored, sk_SK") << QByteArray("lLanguage=\r\n") << "sk_SK" << "SK";
    QTest::newRow("stored English wins over sk_SK") << QByteArray("lLanguage=EN\r\n") << "sk_SK.UTF-8" << "EN";
    QTest::newRow("stored Slovak wins over de_DE") << QByteArray("lLanguage=SK\r\n") << "de_DE.UTF-8" << "SK";
}

void TestInitApplication::firstStartLanguageFollowsLocale() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, locale);
    QFETCH(QString, language);
    const AppPaths paths = installedTestPaths();
    if (!settings.isNull())
        writeFileBytes(paths.settingsFile, settings);
    writeFileBytes(paths.languages.shipped + "Trans_SK.txt", "Save||Ulo\xc5\xbei\xc5\xa5\r\nOpen||Otvori\xc5\xa5\r\n");
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    state.paths = paths;
    state.systemLocale = locale;
    // The return value must be true exactly for the rows that wrote a settings file.
    QCOMPARE(initApplication(state), !settings.isNull());
    QCOMPARE(state.settings.lLanguage, language);
    // SK loads a dictionary; EN loads none.
    QCOMPARE(state.translator.languageDictionary() != nullptr, language != "EN");
    state.translator.unloadLanguage();
    // The choice is not written anywhere: the settings dialog stores it when the user saves.
    if (settings.isNull())
        QVERIFY(!QFileInfo::exists(paths.settingsFile));
}

// An empty languageFile marks a code that must be refused. Two or three upper-case letters are
// taken, while lower case, four letters and any path are refused.
void TestInitApplication::languageCodeNamesNoOtherFile_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("languageFile");
    QTest::newRow("two letters") << "DE"
                                 << "trans/Trans_DE.txt";
    QTest::newRow("three letters") << "ABC"
                                   << "trans/Trans_ABC.txt";
    QTest::newRow("path out of the folder") << "x/../../notes"
                                            << "";
    QTest::newRow("path up") << "../notes"
                             << "";
    QTest::newRow("lower case") << "de"
                                << "";
    QTest::newRow("four letters") << "DEUT"
                                  << "";
}

// A code is taken only when it is a language code; anything else is English, said in the log, and
// no file outside the language folder is read, made or rewritten.
void TestInitApplication::languageCodeNamesNoOtherFile() {
    QFETCH(QString, code);
    QFETCH(QString, languageFile);
    // The folders a path such as x/../../notes needs on its way, and the file it would end on.
    QVERIFY(QDir().mkpath("trans/Trans_x"));
    // notes.txt is the file a path code would reach: trans/Trans_ + x/../../notes + .txt resolves
    // to notes.txt in the working folder.
    writeFileBytes("notes.txt", "my notes\r\n");
    writeFileBytes("params.txt", "lLanguage=" + code.toUtf8() + "\r\n");
    RecordingUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    QVERIFY(initApplication(state));
    // A row names a file exactly when its code must be taken.
    const bool accepted = !languageFile.isEmpty();
    QCOMPARE(state.settings.lLanguage, accepted ? code : QStringLiteral("EN"));
    if (accepted) {
        QVERIFY(state.translator.languageDictionary() != nullptr);
        QCOMPARE(state.translator.languageDictionary()->transFile(), languageFile);
        // An accepted code writes nothing to the log.
        QCOMPARE(state.ActivityLog.pendingLogText(), QString());
    } else {
        QCOMPARE(state.translator.languageDictionary(), nullptr);
        QCOMPARE(state.ActivityLog.pendingLogText(),
                 QStringLiteral("Language code \"%1\" is not valid, \"EN\" is used\r\n").arg(code));
    }
    // A text looked up and the dictionary discarded: the rewrite touches the language file only.
    state.translator.translateText(QStringLiteral("Upload"));
    state.translator.unloadLanguage();
    // notes.txt keeps its bytes, and the working folder holds only the two files the test wrote.
    // Neither the lookup nor the unload made or rewrote a file there.
    QCOMPARE(readFileBytes("notes.txt"), QByteArray("my notes\r\n"));
    QCOMPARE(QDir().entryList(QDir::Files), (QStringList{"notes.txt", "params.txt"}));
}

// Expands to a main that creates a QCoreApplication and runs every private slot. executableFolder
// needs that application object for applicationDirPath.
QTEST_GUILESS_MAIN(TestInitApplication)
#include "tst_InitApplication.moc"
