/*
 * Checks the path rules of settings/AppPaths: which working folders make a portable run, where
 * installed and portable runs keep settings, temp, backup and language files, how a language code
 * becomes file names, and which language the locale picks at first start. init gives each test
 * function a fresh temporary folder, and path() builds names inside it. The installed-paths test
 * points HOME and the XDG variables into that folder with qputenv, so its results can be compared
 * with fixed names.
 */
#include "settings/AppPaths.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Which kind of run a working folder makes, and where each kind keeps its files.
class AppPathsTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void portableFolderIsRecognised_data();
    void portableFolderIsRecognised();
    void installedRunUsesUserFolders_data();
    void installedRunUsesUserFolders();
    void portableRunKeepsEverythingBesideProgram();
    void languageFilesOfEachRun_data();
    void languageFilesOfEachRun();
    void firstStartLanguageFollowsLocale_data();
    void firstStartLanguageFollowsLocale();

private:
    QString path(const QString& relative) const { return dir->filePath(relative); }
    std::unique_ptr<QTemporaryDir> dir;
};

void AppPathsTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void AppPathsTest::portableFolderIsRecognised_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("portable");
    // Only a file named params.txt or a folder named trans makes the folder portable.
    QTest::newRow("empty folder") << QStringList() << QStringList() << false;
    QTest::newRow("settings file") << QStringList{"params.txt"} << QStringList() << true;
    QTest::newRow("language folder") << QStringList() << QStringList{"trans"} << true;
    QTest::newRow("language folder with files") << QStringList{"trans/Trans_SK.txt"} << QStringList() << true;
    // A regular file named trans does not count as the language folder.
    QTest::newRow("a file named trans is no folder") << QStringList{"trans"} << QStringList() << false;
    QTest::newRow("other files only") << QStringList{"params.ini", "Trans_SK.txt"} << QStringList{"Bck"}
                                      << false;
}

void AppPathsTest::portableFolderIsRecognised() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, portable);
    for (const QString& file : files)
        writeFileBytes(path(file), QByteArray());
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(path(folder)));
    QCOMPARE(isPortableFolder(dir->path()), portable);
}

void AppPathsTest::installedRunUsesUserFolders_data() {
    QTest::addColumn<bool>("installedUnderPrefix");
    QTest::newRow("installed under a prefix") << true;
    QTest::newRow("built, not installed") << false;
}

void AppPathsTest::installedRunUsesUserFolders() {
    QFETCH(bool, installedUnderPrefix);
    // qputenv changes this process's environment for the rest of the run; every value points into
    // this test function's own folder.
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    qputenv("XDG_DATA_HOME", path("data").toUtf8());
    qputenv("XDG_CACHE_HOME", path("cache").toUtf8());
    qputenv("HOME", path("home").toUtf8());
    QVERIFY(QDir().mkpath(path("prefix/bin")));
    // A share/kestrune folder beside bin decides the shipped folder: prefix/share/kestrune/ when
    // it exists, otherwise trans/ beside the program.
    if (installedUnderPrefix)
        QVERIFY(QDir().mkpath(path("prefix/share/kestrune")));

    const AppPaths paths = installedPaths(path("prefix/bin/"));
    QCOMPARE(paths.kind, RunKind::installed);
    QCOMPARE(paths.settingsFile, path("config/kestrune/params.txt"));
    QCOMPARE(paths.defaultTempFolder, path("cache/kestrune/temp/"));
    QCOMPARE(paths.defaultBackupFolder, path("data/kestrune/Bck/"));
    QCOMPARE(paths.languages.own, path("data/kestrune/trans/"));
    QCOMPARE(paths.languages.shipped,
             installedUnderPrefix ? path("prefix/share/kestrune/") : path("prefix/bin/trans/"));
    // Working out the places creates nothing.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"prefix"});
}

void AppPathsTest::portableRunKeepsEverythingBesideProgram() {
    // The settings file and language folder stay relative, so they are resolved against the
    // working folder, while temp and backup lie below the program folder given with its trailing
    // slash.
    const AppPaths paths = portablePaths("/opt/kestrune/");
    QCOMPARE(paths.kind, RunKind::portable);
    QCOMPARE(paths.settingsFile, QStringLiteral("params.txt"));
    QCOMPARE(paths.defaultTempFolder, QStringLiteral("/opt/kestrune/temp/"));
    QCOMPARE(paths.defaultBackupFolder, QStringLiteral("/opt/kestrune/Bck/"));
    QCOMPARE(paths.languages, (LanguageFolders{"trans/", QString()}));
}

void AppPathsTest::languageFilesOfEachRun_data() {
    QTest::addColumn<LanguageFolders>("folders");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("languageFile");
    QTest::addColumn<QString>("shippedFile");
    QTest::addColumn<QString>("helpFile");
    // A default-built LanguageFolders is the portable one: as the rows show, it uses "trans/" and
    // has no shipped folder.
    const LanguageFolders portable;
    const LanguageFolders installed{"/home/u/.local/share/kestrune/trans/", "/usr/share/kestrune/"};
    QTest::newRow("portable, Slovak") << portable << "SK" << "trans/Trans_SK.txt" << "" << "trans/help_SK.html";
    // English has no language file, so both names are empty, and its help page has no language
    // suffix.
    QTest::newRow("portable, English") << portable << "EN" << "" << "" << "trans/help.html";
    QTest::newRow("installed, Slovak") << installed << "SK" << "/home/u/.local/share/kestrune/trans/Trans_SK.txt"
                                       << "/usr/share/kestrune/Trans_SK.txt"
                                       << "/usr/share/kestrune/help_SK.html";
    QTest::newRow("installed, English") << installed << "EN" << "" << "" << "/usr/share/kestrune/help.html";
    // A code from the settings file cannot lead out of the language folders: it names no file.
    QTest::newRow("installed, code with a path") << installed << "../../../etc/x" << "" << ""
                                                 << "/usr/share/kestrune/help.html";
}

void AppPathsTest::languageFilesOfEachRun() {
    QFETCH(LanguageFolders, folders);
    QFETCH(QString, code);
    QFETCH(QString, languageFile);
    QFETCH(QString, shippedFile);
    QFETCH(QString, helpFile);
    QCOMPARE(folders.languageFile(code), languageFile);
    QCOMPARE(folders.shippedLanguageFile(code), shippedFile);
    QCOMPARE(folders.helpFile(code), helpFile);
}

void AppPathsTest::firstStartLanguageFollowsLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("language");
    QTest::newRow("sk_SK.UTF-8, installed") << "sk_SK.UTF-8" << true << "SK";
    QTest::newRow("sk_SK, portable") << "sk_SK" << false << "SK";
    QTest::newRow("sk alone") << "sk" << true << "SK";
    // Only the language part of the locale counts, whatever follows it after "_", "." or "@".
    QTest::newRow("sk@euro") << "sk_SK@euro" << true << "SK";
    QTest::newRow("de_DE: no German file") << "de_DE.UTF-8" << true << "EN";
    QTest::newRow("en_GB") << "en_GB" << true << "EN";
    QTest::newRow("C") << "C" << true << "EN";
    QTest::newRow("POSIX") << "POSIX" << true << "EN";
    QTest::newRow("empty") << "" << true << "EN";
    // "../sk" is not taken as Slovak and falls back to EN, like an empty locale, C and POSIX.
    QTest::newRow("a path is no locale") << "../sk" << true << "EN";
}

void AppPathsTest::firstStartLanguageFollowsLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, installed);
    QFETCH(QString, language);
    // Only the shipped folder counts: a Slovak file of the user's own is no shipped language.
    const LanguageFolders folders = installed ? LanguageFolders{path("own/"), path("shipped/")}
                                              : LanguageFolders{path("trans/"), QString()};
    // The Slovak file goes wherever shippedFolder() points for the run's kind. The German file
    // goes only into own/, so de_DE still gives EN.
    writeFileBytes(folders.shippedFolder() + "Trans_SK.txt", "Save||Uložiť\r\n");
    writeFileBytes(path("own/Trans_DE.txt"), "Save||Speichern\r\n");
    QCOMPARE(languageOfLocale(locale, folders), language);
}

QTEST_GUILESS_MAIN(AppPathsTest)
#include "tst_AppPaths.moc"
