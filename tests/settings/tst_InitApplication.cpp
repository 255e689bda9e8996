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
    void languageCodeNamesNoOtherFile_data();
    void languageCodeNamesNoOtherFile();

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

void TestInitApplication::unreadableSettingsFileRaises() {
    QVERIFY(QDir().mkdir("params.txt"));
    RecordingUserInterface ui;
    AppState state(ui);
    QVERIFY_THROWS_EXCEPTION(FileError, initApplication(state));
}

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
    writeFileBytes("notes.txt", "my notes\r\n");
    writeFileBytes("params.txt", "lLanguage=" + code.toUtf8() + "\r\n");
    RecordingUserInterface ui;
    AppState state(ui);
    QVERIFY(initApplication(state));
    const bool accepted = !languageFile.isEmpty();
    QCOMPARE(state.settings.lLanguage, accepted ? code : QStringLiteral("EN"));
    if (accepted) {
        QVERIFY(state.translator.languageDictionary() != nullptr);
        QCOMPARE(state.translator.languageDictionary()->transFile(), languageFile);
        QCOMPARE(state.ActivityLog.pendingLogText(), QString());
    } else {
        QCOMPARE(state.translator.languageDictionary(), nullptr);
        QCOMPARE(state.ActivityLog.pendingLogText(),
                 QStringLiteral("Language code \"%1\" is not valid, \"EN\" is used\r\n").arg(code));
    }
    // A text looked up and the dictionary discarded: the rewrite touches the language file only.
    state.translator.translateText(QStringLiteral("Upload"));
    state.translator.unloadLanguage();
    QCOMPARE(readFileBytes("notes.txt"), QByteArray("my notes\r\n"));
    QCOMPARE(QDir().entryList(QDir::Files), (QStringList{"notes.txt", "params.txt"}));
}

QTEST_GUILESS_MAIN(TestInitApplication)
#include "tst_InitApplication.moc"
