// Installs the programs into a temporary prefix and runs the installed copies, the way a user's
// desktop would: with HOME and the XDG folders in a temporary folder, and from a folder of their
// own for the portable run.

#include "FtpTestServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Used to build the installed names of the desktop entry, icon and AppStream file, which must all
// match this id.
const QString kDesktopId = QStringLiteral("io.github.kestrune.Kestrune");

// exitCode stays -1 when the process timed out or did not exit normally, which no expected exit
// code matches.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Every file below the folder with its size and last-write time: what a run must leave alone.
QStringList snapshot(const QString& folder) {
    QStringList entries;
    // Directories and hidden entries are included, so a folder created or removed below the prefix
    // also changes the snapshot.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(QStringLiteral("%1 %2 %3")
                           .arg(info.filePath())
                           .arg(info.isDir() ? -1 : info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    // QDirIterator gives no fixed order; sorting lets two snapshots be compared with QCOMPARE.
    entries.sort();
    return entries;
}

// Only files are listed, as paths relative to the folder, so the empty folders made by init do not
// count and an untouched user folder gives an empty list.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

// Installs once into a prefix shared by every test function, gives each test function a fresh user
// folder through init, and shares one FTP server. QtTest runs the slots in declaration order, so a
// change one test makes under the prefix is seen by those after it.
class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { server.stop(); }
    void init();

    void installPutsEveryFileInItsPlace_data();
    void installPutsEveryFileInItsPlace();
    void desktopFilesValidate_data();
    void desktopFilesValidate();
    void commandLineAnswersWithoutDisplay_data();
    void commandLineAnswersWithoutDisplay();
    void installedRunKeepsFilesInUserFolders();
    void portableRunKeepsFilesBesideProgram();
    void syncFindsItsSettingsFile_data();
    void syncFindsItsSettingsFile();

private:
    // Resolves a path relative to the root of the installation prefix.
    QString prefixPath(const QString& relative) const { return prefix.filePath(relative); }
    // Valid only after init has created user for the current test function.
    QString userPath(const QString& relative) const { return user->filePath(relative); }
    Run runInstalled(const QString& program, const QStringList& arguments, const QString& workingFolder,
                     const QProcessEnvironment& environment);
    QProcessEnvironment userEnvironment() const;
    QString settingsText(const QString& language) const;
    void prepareTrees();

    QTemporaryDir prefix;
    // Replaced in init, so each test function starts with an empty folder and the previous one is
    // deleted.
    std::unique_ptr<QTemporaryDir> user;
    // The runs' own runtime folder, so that a window the user (or another test) has open does not
    // take a run's start as a second start of its own.
    QTemporaryDir runtime;
    // Tests that need a given remote tree clear the server's root folder first.
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};
};

// Installs the build folder into the prefix with cmake --install, allowing 120 s; the installer's
// error output becomes the failure message. Then the FTP server is started.
void InstallTest::initTestCase() {
    QVERIFY(prefix.isValid());
    QProcess install;
    install.start(QStringLiteral(KESTRUNE_CMAKE_COMMAND),
                  {"--install", QStringLiteral(KESTRUNE_BINARY_DIR), "--prefix", prefix.path()});
    // waitForFinished returns false both on timeout and when the command could not start.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
}

// These six folders back HOME, the three XDG folders, the working folder of the runs and the local
// tree named by lfolder.
void InstallTest::init() {
    user = std::make_unique<QTemporaryDir>();
    QVERIFY(user->isValid());
    for (const char* folder : {"home", "config", "data", "cache", "work", "local"})
        QVERIFY(QDir().mkpath(userPath(folder)));
}

void InstallTest::installPutsEveryFileInItsPlace_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("program") << "bin/kestrune";
    QTest::newRow("companion") << "bin/kestrune-sync";
    QTest::newRow("Slovak language file") << "share/kestrune/Trans_SK.txt";
    QTest::newRow("help page") << "share/kestrune/help.html";
    QTest::newRow("Slovak help page") << "share/kestrune/help_SK.html";
    QTest::newRow("desktop entry") << "share/applications/" + kDesktopId + ".desktop";
    QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/" + kDesktopId + ".svg";
    QTest::newRow("AppStream data") << "share/metainfo/" + kDesktopId + ".metainfo.xml";
    QTest::newRow("program's manual page") << "share/man/man1/kestrune.1";
    QTest::newRow("companion's manual page") << "share/man/man1/kestrune-sync.1";
}

void InstallTest::installPutsEveryFileInItsPlace() {
    QFETCH(QString, file);
    const QFileInfo info(prefixPath(file));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    // A size above zero rules out an installed but empty file.
    QVERIFY(info.size() > 0);
    if (file.startsWith("bin/"))
        QVERIFY(info.isExecutable());
}

void InstallTest::desktopFilesValidate_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("desktop entry") << "desktop-file-validate"
                                   << QStringList{prefixPath("share/applications/" + kDesktopId + ".desktop")};
    QTest::newRow("AppStream data") << "appstreamcli"
                                    << QStringList{"validate", "--no-net",
                                                   prefixPath("share/metainfo/" + kDesktopId + ".metainfo.xml")};
}

void InstallTest::desktopFilesValidate() {
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    const QString program = QStandardPaths::findExecutable(tool);
    // A missing validator skips the row instead of failing it.
    if (program.isEmpty())
        QSKIP(qPrintable(tool + " is not installed (the test command installs it)"));
    QProcess validate;
    validate.start(program, arguments);
    QVERIFY(validate.waitForFinished(60000));
    // Both streams are joined so that the failure message shows what the validator printed,
    // whichever stream it used.
    const QByteArray output = validate.readAllStandardOutput() + validate.readAllStandardError();
    QVERIFY2(validate.exitCode() == 0, output.constData());
}

void InstallTest::commandLineAnswersWithoutDisplay_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("kestrune --version") << "kestrune" << "--version" << QStringList{"0.7.0.12"};
    QTest::newRow("kestrune -v") << "kestrune" << "-v" << QStringList{"0.7.0.12"};
    QTest::newRow("kestrune --help") << "kestrune" << "--help" << QStringList{"--help", "--version", "params.txt"};
    QTest::newRow("kestrune-sync --version") << "kestrune-sync" << "--version"
                                             << QStringList{"kestrune-sync 0.7.0.12"};
    QTest::newRow("kestrune-sync --help")
        << "kestrune-sync" << "--help"
        << QStringList{"status", "remote", "upload FILE", "upload-all", "rollback", "--config FILE", "--connections N",
                       "--version"};
}

void InstallTest::commandLineAnswersWithoutDisplay() {
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    QProcessEnvironment environment = userEnvironment();
    // Nothing to show a window on: the answer must not need one.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    const Run run = runInstalled(program, {option}, userPath("work"), environment);
    QCOMPARE(run.exitCode, 0);
    // Each expected text only has to appear somewhere in standard output; the failure message
    // shows both streams.
    for (const QString& text : expected)
        QVERIFY2(run.out.contains(text), qPrintable(run.out + run.err));
    // Answering an option must write no file into the user's folders.
    QCOMPARE(filesBelow(user->path()), QStringList());
}

// Starts from the system environment, so PATH and the rest are kept, and moves HOME and the XDG
// folders into the test's folders. LC_ALL and LC_MESSAGES are removed because they would override
// LANG, so the programs see the C locale.
QProcessEnvironment InstallTest::userEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", userPath("home"));
    environment.insert("XDG_CONFIG_HOME", userPath("config"));
    environment.insert("XDG_DATA_HOME", userPath("data"));
    environment.insert("XDG_CACHE_HOME", userPath("cache"));
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LANG", "C.UTF-8");
    environment.remove("LC_ALL");
    environment.remove("LC_MESSAGES");
    return environment;
}

// Runs bin/<program> from the prefix in the given folder and environment. After 120 s the process
// is killed and a Run with exitCode -1 and empty output is returned.
Run InstallTest::runInstalled(const QString& program, const QStringList& arguments,
                              const QString& workingFolder, const QProcessEnvironment& environment) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.setProcessEnvironment(environment);
    process.start(prefixPath("bin/" + program), arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() has no meaning after a crash, so a crash gives -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// No temp or backup folder: the run's defaults decide where they are.
QString InstallTest::settingsText(const QString& language) const {
    const QStringList lines{
        "lfolder=" + userPath("local/"),
        "lSucesfullFTPConnect=1",
        "FTP_Host=" + server.host(),
        "FTP_Port=" + QString::number(server.port()),
        "FTP_Username=" + server.user(),
        "FTP_Password=" + server.password(),
        "FTP_RemoteFolder=/",
        "lLanguage=" + language,
    };
    // Lines are joined with CR LF, and the last one is also ended. For "SK" the text ends with
    // "lLanguage=SK\r\n".
    return lines.join("\r\n") + "\r\n";
}

// The server's page is older than the local one: an upload run archives it before replacing it.
void InstallTest::prepareTrees() {
    // Clears whatever earlier tests left on the server, then recreates the empty root.
    QDir(server.rootPath()).removeRecursively();
    QVERIFY(QDir().mkpath(server.rootPath()));
    writeFileBytes(server.rootPath() + "/index.html", "<h1>old</h1>");
    // The remote page gets a fixed old time, so it is older than the local page written just after
    // it.
    setModificationTime(server.rootPath() + "/index.html", QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
    writeFileBytes(userPath("local/index.html"), "<h1>new page</h1>");
}

void InstallTest::installedRunKeepsFilesInUserFolders() {
    prepareTrees();
    // config/kestrune/params.txt is where an installed run keeps its settings, so the working
    // folder stays without any.
    writeFileBytes(userPath("config/kestrune/params.txt"), settingsText("SK").toUtf8());
    // A text the shipped file lacks is collected for the user's own file, never for the shipped one.
    const QString shippedFile = prefixPath("share/kestrune/Trans_SK.txt");
    QByteArray shipped = readFileBytes(shippedFile);
    // Deletes the shipped line "Upload All||…" with its CR LF: the removed length is lineEnd + 2 -
    // uploadAll. For example, a line starting at 100 whose CR is at 120 loses bytes 100 to 121.
    // The edit stays in the prefix for the tests that follow.
    const qsizetype uploadAll = shipped.indexOf("Upload All||");
    QVERIFY(uploadAll >= 0);
    const qsizetype lineEnd = shipped.indexOf("\r\n", uploadAll);
    QVERIFY2(lineEnd >= 0, "the shipped language file's lines end with CR LF");
    shipped.remove(uploadAll, lineEnd + 2 - uploadAll);
    writeFileBytes(shippedFile, shipped);
    // Taken after the edit, so only changes made by the two runs show up.
    const QStringList prefixBefore = snapshot(prefix.path());

    // The sync program prints the backup folder it uses, which reveals where an installed run
    // keeps backups.
    Run run = runInstalled("kestrune-sync", {"upload-all"}, userPath("work"), userEnvironment());
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains("FTP Backup " + userPath("data/kestrune/Bck/")), qPrintable(run.out));
    QCOMPARE(readFileBytes(server.rootPath() + "/index.html"), QByteArray("<h1>new page</h1>"));

    QProcessEnvironment environment = userEnvironment();
    // With this variable set, the window program is expected to end by itself and return 0 within
    // runInstalled's time limit.
    environment.insert("KESTRUNE_CLOSE_WHEN_STARTED", "1");
    run = runInstalled("kestrune", {}, userPath("work"), environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

    QStringList files = filesBelow(user->path());
    // Exactly one backup archive is expected, named by eight digits, an underscore and six digits.
    QCOMPARE(files.filter(QRegularExpression("^data/kestrune/Bck/\\d{8}_\\d{6}\\.7z$")).size(), 1);
    // Besides those, only the settings the test wrote, the window layout (per user in every kind of
    // run), the local tree and the font cache of Qt.
    files.removeIf([](const QString& file) {
        // Static, so the pattern is compiled once and not on each call of the lambda.
        static const QRegularExpression expected(
            "^(config/kestrune/params\\.txt|config/Kestrune/Kestrune/window-layout\\.ini|"
            "data/kestrune/Bck/\\d{8}_\\d{6}\\.7z|"
            "data/kestrune/trans/Trans_SK\\.txt|local/index\\.html|cache/fontconfig/.*)$");
        return expected.match(file).hasMatch();
    });
    QCOMPARE(files, QStringList());
    // The temp folder holds no file, so filesBelow does not see it; it is checked here as a
    // folder.
    QVERIFY(QFileInfo(userPath("cache/kestrune/temp")).isDir());
    const QString collected = QString::fromUtf8(readFileBytes(userPath("data/kestrune/trans/Trans_SK.txt")));
    // The user's file holds only the text removed from the shipped file, with an empty translation
    // after "||".
    QCOMPARE(collected, QStringLiteral("Upload All||\r\n"));
    // No settings file and no trans folder may appear in the working folder, since either one
    // would make a later run there portable.
    QVERIFY(!QFileInfo::exists(userPath("work/params.txt")));
    QVERIFY(!QFileInfo::exists(userPath("work/trans")));
    QCOMPARE(snapshot(prefix.path()), prefixBefore);
}

// A params.txt in the working folder makes the run portable, so backups and the temp folder go
// into bin/ under the prefix.
void InstallTest::portableRunKeepsFilesBesideProgram() {
    prepareTrees();
    writeFileBytes(userPath("work/params.txt"), settingsText("SK").toUtf8());
    const QString programFolder = prefixPath("bin/");

    Run run = runInstalled("kestrune-sync", {"upload-all"}, userPath("work"), userEnvironment());
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains("FTP Backup " + programFolder + "Bck/"), qPrintable(run.out));

    QProcessEnvironment environment = userEnvironment();
    environment.insert("KESTRUNE_CLOSE_WHEN_STARTED", "1");
    run = runInstalled("kestrune", {}, userPath("work"), environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

    // The window layout and Qt's font cache are the only things allowed in the user's folders. The
    // filter below keeps paths under config, data, home and cache except cache/fontconfig, then
    // drops the layout file. The work and local folders are not matched.
    QCOMPARE(QDir(programFolder + "Bck").entryList({"*.7z"}, QDir::Files).size(), 1);
    QVERIFY(QFileInfo(programFolder + "temp").isDir());
    // The language file of the working folder collects every text: none is shipped beside it.
    const QString collected = QString::fromUtf8(readFileBytes(userPath("work/trans/Trans_SK.txt")));
    // In a portable run no shipped file exists beside the program, so the collected text must
    // include the line removed from the shipped file.
    QVERIFY2(collected.contains("Upload All||\r\n"), qPrintable(collected));
    // Nothing went to the user's folders but the window layout, which is per user in every kind of run.
    QCOMPARE(filesBelow(user->path())
                 .filter(QRegularExpression("^(config|data|cache(?!/fontconfig/)|home)/"))
                 .filter(QRegularExpression("^(?!config/Kestrune/Kestrune/window-layout\\.ini$)")),
             QStringList());
    // bin/Bck and bin/temp are removed because the prefix is shared with the tests that follow.
    QDir(programFolder + "Bck").removeRecursively();
    QDir(programFolder + "temp").removeRecursively();
}

// Three booleans decide which settings files exist and whether --config is passed. expectedFolder
// names the remote folder whose file must appear in the listing.
void InstallTest::syncFindsItsSettingsFile_data() {
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("expectedFolder");
    // Each file names a remote folder of its own, holding a file named after it: the listing tells
    // which file was read.
    QTest::newRow("given with --config wins") << true << true << true << "given";
    QTest::newRow("working folder before the user's") << true << true << false << "work";
    QTest::newRow("the user's when the working folder has none") << false << true << false << "user";
}

void InstallTest::syncFindsItsSettingsFile() {
    QFETCH(bool, inWorkingFolder);
    QFETCH(bool, perUser);
    QFETCH(bool, given);
    QFETCH(QString, expectedFolder);
    QDir(server.rootPath()).removeRecursively();
    // Each remote folder holds one file named after it, e.g. /work/work.txt.
    for (const QString folder : {"given", "work", "user"})
        writeFileBytes(server.rootPath() + '/' + folder + '/' + folder + ".txt", "x");
    // Each settings text differs only in its remote folder: settingsFor("user") gives
    // "FTP_RemoteFolder=/user".
    const auto settingsFor = [this](const QString& folder) {
        QString text = settingsText("EN");
        return text.replace("FTP_RemoteFolder=/", "FTP_RemoteFolder=/" + folder).toUtf8();
    };
    if (inWorkingFolder)
        writeFileBytes(userPath("work/params.txt"), settingsFor("work"));
    if (perUser)
        writeFileBytes(userPath("config/kestrune/params.txt"), settingsFor("user"));
    // given.txt is written in every row, so a run that read it without --config would list
    // given.txt and fail.
    writeFileBytes(userPath("given.txt"), settingsFor("given"));
    QStringList arguments{"remote"};
    if (given)
        arguments = QStringList{"--config", userPath("given.txt"), "remote"};
    const Run run = runInstalled("kestrune-sync", arguments, userPath("work"), userEnvironment());
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // The listed name must follow a space and end its line. The count of ".txt" being 1 shows that
    // only one remote folder was listed.
    QVERIFY2(run.out.contains(" " + expectedFolder + ".txt\n"), qPrintable(run.out));
    QCOMPARE(run.out.count(".txt"), 1);
}

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
