/*
 * Tests a store of FTP sites in which the old settings file stands for the Default site and every
 * other site is a text file under a sites folder. init gives each test function a fresh temporary
 * folder holding an old-format settings file, and the checks compare files on disk against what
 * was there before. store() builds a new SiteStore from the same paths on every call rather than
 * keeping one. The tests cover which site names are taken, that Default's file is left as it was,
 * per-site temp and backup folders, refusal of a shared backup folder, and the wording of the
 * unknown-site error.
 */
#include "engine/Sites.h"
#include "settings/SettingsFile.h"
#include "util/Errors.h"

#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A settings file as the program wrote it before any key was added after the first eleven.
const QByteArray kOldParams = "lfolder=/home/me/site/\r\n"
                              "lFldTemp=/home/me/temp/\r\n"
                              "lFldBck=/home/me/Bck/\r\n"
                              "lSucesfullFTPConnect=1\r\n"
                              "FTP_Host=ftp.example.org\r\n"
                              "FTP_Port=21\r\n"
                              "FTP_Username=me\r\n"
                              "FTP_Password=\r\n"
                              "FTP_RemoteFolder=/www\r\n"
                              "lExcludedFolders=\r\n"
                              "lLanguage=SK\r\n";

// Every file below the folder, relative, sorted.
QStringList treeBelow(const QString& folder) {
    QStringList files;
    // AllEntries takes directories as well as files, so a folder made empty still changes the
    // list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // Sorting makes two listings comparable whatever order the iterator walks the tree in.
    files.sort();
    return files;
}

} // namespace

// Qt Test runs initTestCase once, init before every test function, and each _data slot first to
// fill the rows its test function is run with.
class SitesTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so nothing lands in the user's real
    // folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();

    void nameThatCouldNameAPathIsRefused_data();
    void nameThatCouldNameAPathIsRefused();
    void plainNamesAreTaken_data();
    void plainNamesAreTaken();
    void oldSettingsFileIsDefaultAndStaysAsItWas();
    void siteFileKeepsNoLanguage();
    void handWrittenSiteWithoutFoldersGetsItsOwn();
    void sitesMadeInTheProgramGetFoldersOfTheirOwn();
    void sharedBackupFolderIsRefused_data();
    void sharedBackupFolderIsRefused();
    void renameKeepsBackupsAndRemoveKeepsThem();
    void unknownSiteNamesTheKnownOnes();
    void defaultCannotBeRenamedOrRemoved();

private:
    // Resolves a relative name inside this test function's temporary folder.
    QString path(const QString& relative) const { return dir->filePath(relative); }
    // A new store per call, built from the paths init set.
    SiteStore store() const { return SiteStore(paths); }
    AppSettings serverSettings(const QString& host) const;

    // Held by pointer so init can replace it for each test function; the old folder goes with the
    // old QTemporaryDir.
    std::unique_ptr<QTemporaryDir> dir;
    AppPaths paths;
};

void SitesTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    // The trailing slash is passed so folders derived from this root join onto it as a directory.
    paths = portablePaths(dir->path() + u'/');
    // The settings file is moved into the temporary folder so Default is the file written on the
    // next line.
    paths.settingsFile = path(QStringLiteral("params.txt"));
    // Every test starts with Default in the old format, and several compare against these exact
    // bytes at the end.
    writeFileBytes(paths.settingsFile, kOldParams);
}

AppSettings SitesTest::serverSettings(const QString& host) const {
    AppSettings settings;
    // Defaults are rooted in the temporary folder, so any folders they name stay inside it.
    setDefaultSettings(settings, dir->path() + u'/');
    settings.FTPParams.Host = host;
    // A language is set so the tests can see that a site file does not keep it.
    settings.lLanguage = QStringLiteral("SK");
    return settings;
}

// Rows cover separators, blank and dot names, control and direction characters, a leading space,
// one character over the limit, and the reserved name in any letter case.
void SitesTest::nameThatCouldNameAPathIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../x");
    QTest::newRow("separator") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral("   ");
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("hidden") << QStringLiteral(".site");
    QTest::newRow("line break") << QStringLiteral("a\nb");
    QTest::newRow("escape") << QStringLiteral("a\x1b[2Jb");
    // Holds three characters, the middle one NUL.
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("direction override") << QStringLiteral("a\u202Eb");
    QTest::newRow("leading space") << QStringLiteral(" a");
    // One past kMaxSiteNameLength; the longest accepted name is exactly that length.
    QTest::newRow("too long") << QString(kMaxSiteNameLength + 1, u'x');
    QTest::newRow("Default") << QStringLiteral("Default");
    QTest::newRow("default in other case") << QStringLiteral("DEFAULT");
}

// Nothing is written anywhere for a refused name: not beside the sites, not above them.
void SitesTest::nameThatCouldNameAPathIsRefused() {
    QFETCH(QString, name);
    // A refused name gets a non-empty reason from siteNameProblem.
    QVERIFY(!siteNameProblem(name).isEmpty());
    // The whole tree is listed, so even a new empty sites folder would show up.
    const QStringList before = treeBelow(dir->path());
    QVERIFY_THROWS_EXCEPTION(SiteError, store().add(name, serverSettings(QStringLiteral("h"))));
    QCOMPARE(treeBelow(dir->path()), before);
    QCOMPARE(readFileBytes(paths.settingsFile), kOldParams);

    // A real site is added so rename and duplicate have a source that exists.
    QVERIFY(store().add(QStringLiteral("real"), serverSettings(QStringLiteral("h"))).lFldBck.size() > 0);
    QVERIFY_THROWS_EXCEPTION(SiteError, store().rename(QStringLiteral("real"), name));
    QVERIFY_THROWS_EXCEPTION(SiteError, store().duplicate(QStringLiteral("real"), name));
    // Names list Default first, then the sites.
    QCOMPARE(store().names(), (QStringList{kDefaultSite, QStringLiteral("real")}));
}

void SitesTest::plainNamesAreTaken_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("words") << QStringLiteral("Client shop (staging)");
    QTest::newRow("accents") << QStringLiteral("Ľubica & syn");
    QTest::newRow("longest") << QString(kMaxSiteNameLength, u'x');
    QTest::newRow("inner dots") << QStringLiteral("www.example.org");
}

void SitesTest::plainNamesAreTaken() {
    QFETCH(QString, name);
    // An empty reason means the name is taken.
    QCOMPARE(siteNameProblem(name), QString());
    store().add(name, serverSettings(QStringLiteral("h")));
    QCOMPARE(store().names(), (QStringList{kDefaultSite, name}));
    // The site's file name is its name with .txt added, under sites/.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("sites/") + name + QStringLiteral(".txt"))));
    AppSettings loaded;
    store().load(name, loaded);
    QCOMPARE(loaded.FTPParams.Host, QStringLiteral("h"));
    // Letter case does not make another site: on some systems it would be the same file.
    QVERIFY_THROWS_EXCEPTION(SiteError, store().add(name.toUpper() == name ? name.toLower() : name.toUpper(),
                                                    serverSettings(QStringLiteral("h"))));
}

// Making, copying, renaming and removing other sites, and reading Default, leave its file alone.
void SitesTest::oldSettingsFileIsDefaultAndStaysAsItWas() {
    QCOMPARE(store().names(), QStringList{kDefaultSite});
    // The settings start with another host and EN, so the load must replace the host but keep the
    // language.
    AppSettings settings = serverSettings(QStringLiteral("unused"));
    settings.lLanguage = QStringLiteral("EN");
    store().load(kDefaultSite, settings);
    QCOMPARE(settings.FTPParams.Host, QStringLiteral("ftp.example.org"));
    QCOMPARE(settings.lFldBck, QStringLiteral("/home/me/Bck/"));
    // The language is the program's, already read at start-up; a load keeps it.
    QCOMPARE(settings.lLanguage, QStringLiteral("EN"));

    store().add(QStringLiteral("client"), serverSettings(QStringLiteral("ftp.client.example")));
    store().duplicate(QStringLiteral("client"), QStringLiteral("staging"));
    store().rename(QStringLiteral("staging"), QStringLiteral("stage"));
    store().remove(QStringLiteral("client"));
    store().duplicate(kDefaultSite, QStringLiteral("copy"));
    // client is gone, staging now stands as stage, and copy came from Default.
    QCOMPARE(store().names(), (QStringList{kDefaultSite, QStringLiteral("copy"), QStringLiteral("stage")}));
    // Default's file is byte for byte the old one through all of this.
    QCOMPARE(readFileBytes(paths.settingsFile), kOldParams);
}

void SitesTest::siteFileKeepsNoLanguage() {
    store().add(QStringLiteral("client"), serverSettings(QStringLiteral("ftp.client.example")));
    // Read as raw bytes so line endings and every key can be checked.
    const QString text = QString::fromUtf8(readFileBytes(path(QStringLiteral("sites/client.txt"))));
    // Lines end in CR LF, as in the old file.
    QVERIFY2(text.contains(QStringLiteral("FTP_Host=ftp.client.example\r\n")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("lLanguage")), qPrintable(text));

    // A language the user picks while on a site is the program's: it goes to Default alone.
    store().saveProgramLanguage(QStringLiteral("EN"));
    AppSettings program;
    loadSettings(program, paths.settingsFile);
    QCOMPARE(program.lLanguage, QStringLiteral("EN"));
    // Saving the language leaves Default's other keys as they were.
    QCOMPARE(program.FTPParams.Host, QStringLiteral("ftp.example.org"));
    QVERIFY(
        !QString::fromUtf8(readFileBytes(path(QStringLiteral("sites/client.txt")))).contains(u"lLanguage"));
}

// A site file written by hand is as good as one the program wrote: a language line in it is
// ignored, and without folders it gets folders of its own, apart from every other site's.
void SitesTest::handWrittenSiteWithoutFoldersGetsItsOwn() {
    QDir().mkpath(path(QStringLiteral("sites")));
    // Lines end in LF only, and no temp or backup folder is named.
    writeFileBytes(path(QStringLiteral("sites/by hand.txt")),
                   "FTP_Host=ftp.hand.example\nlLanguage=SK\nlfolder=/srv/hand/\n");
    AppSettings settings;
    // EN is set so the file's SK can be seen to be ignored.
    settings.lLanguage = QStringLiteral("EN");
    store().load(QStringLiteral("by hand"), settings);
    QCOMPARE(settings.FTPParams.Host, QStringLiteral("ftp.hand.example"));
    QCOMPARE(settings.lfolder, QStringLiteral("/srv/hand/"));
    QCOMPARE(settings.lLanguage, QStringLiteral("EN"));
    // The folders a site gets when its file names none.
    const SiteFolders own = store().defaultFoldersOf(QStringLiteral("by hand"));
    QCOMPARE(settings.lFldBck, own.backup);
    QCOMPARE(settings.lFldTemp, own.temp);
    // A site's own backup folder lies below the default backup folder.
    QVERIFY(own.backup.startsWith(paths.defaultBackupFolder));
    // A run empties its temp folder whole: another site's must not lie inside the default one.
    QVERIFY(!own.temp.startsWith(paths.defaultTempFolder));
    // A run makes only the last folder of each: the ones above are there.
    QVERIFY(QFileInfo(QFileInfo(QDir::cleanPath(own.temp)).path()).isDir());
    QVERIFY(QFileInfo(QFileInfo(QDir::cleanPath(own.backup)).path()).isDir());
}

void SitesTest::sitesMadeInTheProgramGetFoldersOfTheirOwn() {
    // The starting settings carry folders that belong to no site of this name.
    AppSettings start = serverSettings(QStringLiteral("ftp.client.example"));
    start.lFldBck = path(QStringLiteral("someone-elses-Bck/"));
    start.lFldTemp = path(QStringLiteral("someone-elses-temp/"));
    // add replaces those folders with the site's own and returns the settings it stored.
    const AppSettings added = store().add(QStringLiteral("client"), start);
    QCOMPARE(added.lFldBck, store().defaultFoldersOf(QStringLiteral("client")).backup);
    QCOMPARE(added.lFldTemp, store().defaultFoldersOf(QStringLiteral("client")).temp);

    // A copy takes the server settings but not the source's folders.
    store().duplicate(QStringLiteral("client"), QStringLiteral("copy"));
    AppSettings copy;
    store().load(QStringLiteral("copy"), copy);
    QCOMPARE(copy.FTPParams.Host, QStringLiteral("ftp.client.example"));
    QCOMPARE(copy.lFldBck, store().defaultFoldersOf(QStringLiteral("copy")).backup);
    QCOMPARE(copy.lFldTemp, store().defaultFoldersOf(QStringLiteral("copy")).temp);
    // Two sites never come out of add and duplicate with the same backup folder.
    QVERIFY(copy.lFldBck != added.lFldBck);
}

void SitesTest::sharedBackupFolderIsRefused_data() {
    QTest::addColumn<QString>("spelling");
    // Three spellings of one folder, each of which must be seen as the same.
    QTest::newRow("same text") << QStringLiteral("shared/");
    QTest::newRow("no trailing slash") << QStringLiteral("shared");
    QTest::newRow("through ..") << QStringLiteral("other/../shared/");
}

// Roll Back takes the newest archive of the folder: a shared folder would restore one site's files
// onto the other's server.
void SitesTest::sharedBackupFolderIsRefused() {
    QFETCH(QString, spelling);
    // Both folders exist, so each spelling points to a real place.
    QDir().mkpath(path(QStringLiteral("shared")));
    QDir().mkpath(path(QStringLiteral("other")));
    AppSettings first = store().add(QStringLiteral("first"), serverSettings(QStringLiteral("one")));
    first.lFldBck = path(QStringLiteral("shared/"));
    // first now holds shared as its backup folder.
    store().save(QStringLiteral("first"), first);

    // second is written by hand with only a backup folder key.
    writeFileBytes(path(QStringLiteral("sites/second.txt")), ("lFldBck=" + path(spelling) + "\r\n").toUtf8());
    AppSettings settings;
    try {
        store().load(QStringLiteral("second"), settings);
        QFAIL("a site sharing a backup folder was opened");
    } catch (const SiteError& error) {
        // The message names the other site and what they share.
        QVERIFY2(error.message().contains(u"first") && error.message().contains(u"backup folder"),
                 qPrintable(error.message()));
    }
    // first is refused as well, since second now shares its folder.
    QVERIFY_THROWS_EXCEPTION(SiteError, store().load(QStringLiteral("first"), settings));

    // Saving a site, Default included, onto another's backup folder writes nothing.
    AppSettings program;
    loadSettings(program, paths.settingsFile);
    program.lFldBck = path(spelling);
    // Default is checked the same way before anything is written.
    QVERIFY_THROWS_EXCEPTION(SiteError, store().save(kDefaultSite, program));
    QCOMPARE(readFileBytes(paths.settingsFile), kOldParams);

    // Removing one of the two is a way out.
    QCOMPARE(store().remove(QStringLiteral("second")), path(spelling));
    // With second gone, first opens again.
    store().load(QStringLiteral("first"), settings);
    QCOMPARE(settings.FTPParams.Host, QStringLiteral("one"));
}

void SitesTest::renameKeepsBackupsAndRemoveKeepsThem() {
    QDir().mkpath(path(QStringLiteral("sites")));
    // The file names no folders, so it takes its own defaults.
    writeFileBytes(path(QStringLiteral("sites/old.txt")), "FTP_Host=ftp.old.example\r\n");
    // The folder the site's backups go to, made by hand with one archive in it.
    const QString backups = store().backupFolderOf(QStringLiteral("old"));
    QDir().mkpath(backups);
    writeFileBytes(backups + QStringLiteral("2026-12-01.7z"), "archive");

    store().rename(QStringLiteral("old"), QStringLiteral("new"));
    QCOMPARE(store().names(), (QStringList{kDefaultSite, QStringLiteral("new")}));
    AppSettings settings;
    store().load(QStringLiteral("new"), settings);
    QCOMPARE(settings.FTPParams.Host, QStringLiteral("ftp.old.example"));
    // The folders a file that named none had follow it under its new name.
    QCOMPARE(settings.lFldBck, backups);
    // No site can be renamed to Default.
    QVERIFY_THROWS_EXCEPTION(SiteError, store().rename(QStringLiteral("new"), kDefaultSite));

    // remove hands back the backup folder and leaves it in place.
    QCOMPARE(store().remove(QStringLiteral("new")), backups);
    QCOMPARE(store().names(), QStringList{kDefaultSite});
    // The archive is still there after the site is removed.
    QCOMPARE(readFileBytes(backups + QStringLiteral("2026-12-01.7z")), QByteArray("archive"));
}

void SitesTest::unknownSiteNamesTheKnownOnes() {
    store().add(QStringLiteral("client"), serverSettings(QStringLiteral("h")));
    AppSettings settings;
    try {
        // A misspelled name, one letter swapped.
        store().load(QStringLiteral("clinet"), settings);
        QFAIL("an unknown site was opened");
    } catch (const SiteError& error) {
        // The message lists Default first, then every site, joined by a comma and a space.
        QCOMPARE(error.message(),
                 QStringLiteral("There is no site \"clinet\"; the sites are: Default, client"));
        // arguments holds the requested name and the same list, apart from the sentence.
        QCOMPARE(error.arguments(),
                 (QStringList{QStringLiteral("clinet"), QStringLiteral("Default, client")}));
    }
    // A file whose name could not be a site's is no site, whatever it holds.
    writeFileBytes(path(QStringLiteral("sites/.hidden.txt")), "FTP_Host=x\r\n");
    // A lowercase default.txt is no site, since the name is reserved in any case.
    writeFileBytes(path(QStringLiteral("sites/default.txt")), "FTP_Host=x\r\n");
    QCOMPARE(store().names(), (QStringList{kDefaultSite, QStringLiteral("client")}));
    // A name refused by the rules cannot be loaded either, even with a file for it.
    QVERIFY_THROWS_EXCEPTION(SiteError, store().load(QStringLiteral(".hidden"), settings));
}

void SitesTest::defaultCannotBeRenamedOrRemoved() {
    QVERIFY_THROWS_EXCEPTION(SiteError, store().rename(kDefaultSite, QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(SiteError, store().remove(kDefaultSite));
    // The failed calls changed nothing in Default's file.
    QCOMPARE(readFileBytes(paths.settingsFile), kOldParams);
    QCOMPARE(store().names(), QStringList{kDefaultSite});
}

// Runs the tests with a core application only, no GUI.
QTEST_GUILESS_MAIN(SitesTest)
#include "tst_Sites.moc"
