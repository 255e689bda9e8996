/*
 * Runs the kestrune-sync program as a child process against local FTP, FTPS and SFTP servers, then
 * checks its exit status, standard output, standard error and the files left on the server and in
 * the backup folder. Before each test, init() empties the shared server's root, builds a fresh
 * UploadRig and writes params.txt in the rig's folder, which every run reads unless --config names
 * another file. Most tests reach the program through sync(), which fixes TZ and XDG_CONFIG_HOME,
 * feeds standard input and records whether a known password was printed; cleanup() fails on that
 * record. Tests that need another server kind, a silent port, a pseudo-terminal or a signal in the
 * middle of a run start their own server or QProcess.
 */
#include "FtpTestServer.h"
#include "SevenZipTool.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "TrustTestServer.h"
#include "UploadRig.h"
#include "util/CertificateFingerprint.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include <csignal>

namespace {

using namespace StandardTree;

// The plain test server does not offer TLS, which the default setting uses when offered: every run
// says so once, before its first listing.
const QString kNotEncrypted = QStringLiteral("The connection to the FTP server is not encrypted");

// Outcome of one program run. exitCode stays -1 when the run timed out or did not exit normally,
// so it never matches an expected status; out holds standard output as non-empty lines, err all of
// standard error as one text.
struct Run {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// Builds the key=value settings text the program reads: CRLF line ends with a final CRLF, the
// rig's local, temporary and backup folders, and the given server's host, port and user. The
// password and remote folder are parameters so a test can write a wrong password or a missing
// folder and keep the rest. Callers append further lines, such as lDeleteRemote=1,
// FTP_Connections=10 or FTP_Protocol=sftp, after the text.
QString settingsText(const FtpTestServer& server, const UploadRig& rig, const QString& password,
                     const QString& remoteFolder) {
    const QStringList lines{
        "lfolder=" + rig.localRoot(),
        "lFldTemp=" + rig.tempFolder(),
        "lFldBck=" + rig.backupFolder(),
        "lSucesfullFTPConnect=1",
        "FTP_Host=" + server.host(),
        "FTP_Port=" + QString::number(server.port()),
        "FTP_Username=" + server.user(),
        "FTP_Password=" + password,
        "FTP_RemoteFolder=" + remoteFolder,
        "lExcludedFolders=",
        "lLanguage=EN",
    };
    // The trailing CRLF ends the last line, so text a caller appends starts on a line of its own.
    return lines.join("\r\n") + "\r\n";
}

// Leaves the folder existing and empty. removeRecursively deletes the folder itself as well, so
// mkpath must create it again; this also works when the folder did not exist.
void emptyFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

// QTest case whose private slots run in declaration order; a slot named with _data supplies the
// rows its namesake runs once each. The servers and certificate last for the whole case, while the
// UploadRig and passwordShown are checked or replaced around each test function.
class KestruneSyncTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Runs after every test function, and after each of its data rows. passwordShown is only ever
    // set by sync() and never cleared, so once a run printed a password, this check fails for that
    // test and for every later one.
    void cleanup() { QVERIFY2(!passwordShown, "a password was printed"); }
    // Stops both shared servers once every test has run. Servers that individual tests start
    // themselves are local objects and are not stopped here.
    void cleanupTestCase() {
        server.stop();
        tlsServer.stop();
    }

    void statusUploadAllStatusRollback();
    void remoteListsServerTree();
    void uploadSendsOneFile();
    void statusWithRemoteOnly_data();
    void statusWithRemoteOnly();
    void removingCommands_data();
    void removingCommands();
    void exitStatusTellsWhatFailed_data();
    void exitStatusTellsWhatFailed();
    void unlistedFolderFailsTheRun_data();
    void unlistedFolderFailsTheRun();
    void unreadListingLineFailsTheRun_data();
    void unreadListingLineFailsTheRun();
    void refusedWriteFailsTheRun();
    void namesCannotDriveTheTerminal_data();
    void namesCannotDriveTheTerminal();

    void untrustedCertificateEndsWithItsFingerprint();
    void connectionsOption_data();
    void connectionsOption();
    void fingerprintTexts_data();
    void fingerprintTexts();
    void fingerprintOption_data();
    void fingerprintOption();
    void fingerprintOptionTrustsTheNewCertificateOfAChangedHost();
    void trustAsksOnTheTerminal_data();
    void trustAsksOnTheTerminal();
    void interruptedRunEndsWith130_data();
    void interruptedRunEndsWith130();
    void progressLineOnlyOnATerminal_data();
    void progressLineOnlyOnATerminal();
    void interruptCancelsTheUploadRun();
    void sftpSiteStatusAndUploadAll_data();
    void sftpSiteStatusAndUploadAll();
    void sftpHostKeyFingerprint_data();
    void sftpHostKeyFingerprint();

private:
    // Runs the program in the working folder, with the input on its standard input; every output it
    // gives is checked for the password.
    Run sync(const QStringList& arguments, const QString& workingFolder, const QByteArray& input = {});
    // Starts the TLS server with a certificate of its own and writes tls.txt for it.
    QString startTlsServer();
    // Writes the settings for the shared server into the given file; the remote folder defaults to
    // /www, the server folder that writeServer fills.
    void writeSettings(const QString& file, const QString& password,
                       const QString& remoteFolder = QStringLiteral("/www"));

    // Started once in initTestCase and shared by most tests; init() empties its root before each
    // test, so no test sees another's server files.
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};
    // Started on demand by startTlsServer. sync() checks its password even in tests that never
    // start it.
    TrustTestServer tlsServer;
    // Created on the first startTlsServer call and kept for the whole case, so every TLS test sees
    // the same certificate and fingerprint; the renewed certificate of the changed-host test is
    // written into the same folder.
    std::optional<QTemporaryDir> certificates;
    // The first TLS certificate; its fingerprint is what the TLS tests expect the program to show
    // or accept.
    TestCertificate certificate;
    // Replaced in every init(), which destroys the previous rig and its folders; sync() and the
    // tests read the working folder, settings and config paths from it.
    std::unique_ptr<UploadRig> rig;
    // Set by sync() when any checked password appears in either output stream; read by cleanup().
    bool passwordShown = false;
};

// Every test except the ones with their own servers relies on this server, so a failed start stops
// the whole case here with the server's error text.
void KestruneSyncTest::initTestCase() {
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
}

// The order matters: the server root is emptied before the new rig and trees are written, and
// params.txt comes last because settingsText reads the rig's folder paths.
void KestruneSyncTest::init() {
    emptyFolder(server.rootPath());
    rig = std::make_unique<UploadRig>();
    writeServer(server);
    writeLocal(*rig);
    writeSettings(rig->dir.filePath("params.txt"), server.password());
}

// Rewrites the settings file from scratch; the remote folder defaults to /www when a caller gives
// none.
void KestruneSyncTest::writeSettings(const QString& file, const QString& password,
                                     const QString& remoteFolder) {
    writeFileBytes(file, settingsText(server, *rig, password, remoteFolder).toUtf8());
}

// Sets the environment and working folder, starts the program and writes the input; after the run
// ends, returns the exit code and both streams and records whether any password showed up in them.
Run KestruneSyncTest::sync(const QStringList& arguments, const QString& workingFolder, const QByteArray& input) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    // Starting from the system environment keeps PATH and the rest. TZ=UTC makes the times the
    // program prints match the fixed 12:00:00 server times, and XDG_CONFIG_HOME inside the rig
    // keeps each test's trust files apart from the others and from the user's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");
    environment.insert("XDG_CONFIG_HOME", rig->dir.filePath("config"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRUNE_SYNC_PROGRAM), arguments);
    // The whole input is written at once, then the write channel is closed so the program reads
    // end of file after it; with an empty input it reads end of file at once, as the "no answer at
    // all" trust row needs.
    process.write(input);
    process.closeWriteChannel();
    Run run;
    // Waits at most 120 seconds. On a timeout the process is killed and reaped so it does not
    // outlive the test, and the returned Run keeps exitCode -1 and empty output; the password
    // check is skipped on this path.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash, or the kill above, counts as -1 rather than the exit code QProcess reports for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // SkipEmptyParts drops the empty piece after the final newline and any blank lines, so tests
    // can compare out with an exact list of rows.
    run.out = out.split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    // Checks the shared server's password, the wrong password written by exitStatusTellsWhatFailed
    // and the TLS server's password, each in both streams.
    for (const QString& password : {server.password(), QStringLiteral("Wrong-Pass-99"), tlsServer.password()}) {
        if (out.contains(password) || run.err.contains(password))
            passwordShown = true;
    }
    return run;
}

// Walks one whole cycle on the shared server: status, upload-all, status again, rollback, then a
// rollback with nothing left to undo.
void KestruneSyncTest::statusUploadAllStatusRollback() {
    const QString work = rig->dir.path();
    const QString local = rig->localRoot();
    const QString temp = rig->tempFolder();

    // The first status sees the trees as init() wrote them; the ten rows fix both the verdict
    // letters and their order.
    Run run = sync({"status"}, work);
    QCOMPARE(run.exitCode, 0);
    // Standard output holds the rows alone; the log line of the listing goes to standard error.
    QCOMPARE(run.out, (QStringList{"N docs/", "< sub/", "> index.html", "N new.txt", "= same.txt",
                                   "N docs/readme.txt", "N sub/Bin/app.exe", "N sub/Bin/", "> sub/a.txt",
                                   "= sub/keep.txt"}));
    // Standard error holds exactly these two lines, the encryption notice and the listing's log
    // line, and nothing more.
    QCOMPARE(run.err, kNotEncrypted + QStringLiteral("\nFTP List\n"));

    // Over one connection every step comes in list order; over several, folders are made first.
    run = sync({"--connections", "1", "upload-all"}, work);
    QCOMPARE(run.exitCode, 0);
    // Upload All writes exactly one archive into the backup folder; its name is read back so the
    // expected log lines can name it.
    QCOMPARE(rig->archives().size(), 1);
    const QString archive = rig->backupFolder() + rig->archives().first();
    // The run's own listing comes first: the command connects as the program does at start.
    QCOMPARE(run.out, (QStringList{kNotEncrypted, "FTP List"} + runLogLines(local, temp, archive)));
    // The binary file arrives byte for byte.
    QCOMPARE(readServerFile(server, "www/sub/Bin/app.exe"), readFileBytes(local + "sub/Bin/app.exe"));

    run = sync({"status"}, work);
    QCOMPARE(run.exitCode, 0);
    // After the upload the same ten entries are listed, and none reads as new (N) or newer locally
    // (>), so every local change reached the server.
    QCOMPARE(run.out.size(), 10);
    QCOMPARE(run.out.filter(QRegularExpression("^[N>] ")), QStringList());

    // Over one connection every step comes in order.
    run = sync({"--connections", "1", "rollback"}, work);
    QCOMPARE(run.exitCode, 0);
    // The rollback lists the server before it writes, keeps what it puts files back over in an archive
    // of its own, removes what the run added and the folders it made, and lists the server again when
    // it is done.
    const QString ownFolder = rig->backupFolder() + "before-rollback/";
    // The rollback's own archive is looked for in before-rollback/ under the backup folder, apart
    // from the archives the upload run made.
    const QStringList ownArchives = QDir(ownFolder).entryList({QStringLiteral("*.7z")}, QDir::Files);
    QCOMPARE(ownArchives.size(), 1);
    QCOMPARE(run.out, (QStringList{kNotEncrypted, "FTP List", "FTP List",
                                   "FTP GET index.html -> " + ownFolder + ".fetching/index.html",
                                   "FTP GET sub/a.txt -> " + ownFolder + ".fetching/sub/a.txt",
                                   "FTP Backup " + ownFolder + ownArchives.first(),
                                   "FTP PUT (" + temp + "index.html) -> (index.html)",
                                   "FTP PUT (" + temp + "sub/a.txt) -> (a.txt)", "FTP Delete new.txt",
                                   "FTP Delete docs/readme.txt", "FTP Delete sub/Bin/app.exe",
                                   "FTP RemoveDir sub/Bin", "FTP RemoveDir docs", "FTP List"}));
    // The files the run replaced carry their old contents again, and what it added is gone, docs/
    // folder included.
    QCOMPARE(readServerFile(server, "www/index.html"), kOldIndex);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kOldA);
    QVERIFY(!serverHas(server, "www/new.txt") && !serverHas(server, "www/docs"));
    // The upload run's archive is no longer listed in the backup folder once its run is rolled
    // back; the rollback's own archive in before-rollback/ is not part of that list.
    QCOMPARE(rig->archives(), QStringList());

    // Nothing left to roll back: the script is told so.
    run = sync({"rollback"}, work);
    // Exit 1 with a message on standard error: the command itself failed, the server was reached.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());
}

// Lists the server tree with the remote command, with the settings read through --config from
// another folder.
void KestruneSyncTest::remoteListsServerTree() {
    // Read through --config from another working folder.
    const QString elsewhere = rig->dir.filePath("elsewhere");
    // A new, empty folder: it holds no params.txt, so the settings can only come from --config.
    QDir().mkpath(elsewhere);
    const Run run = sync({"--config", rig->dir.filePath("params.txt"), "remote"}, elsewhere);
    QCOMPARE(run.exitCode, 0);
    // Six rows: the five files below and the sub/ folder.
    QCOMPARE(run.out.size(), 6);
    QCOMPARE(run.err, kNotEncrypted + QStringLiteral("\nFTP List\n"));
    const QString time = "2023-01-10T12:00:00";
    // Each row is kind, size in bytes, time and path; the file sizes follow from the contents
    // writeServer put on the server.
    const QStringList expected{"f 16 " + time + " index.html", "f 4 " + time + " same.txt",
                               "f 4 " + time + " remote-only.txt", "f 5 " + time + " sub/a.txt",
                               "f 4 " + time + " sub/keep.txt"};
    for (const QString& line : expected)
        QVERIFY2(run.out.contains(line), qPrintable(line + " in\n" + run.out.join('\n')));
    // A folder's size depends on the server, so the sub/ row is matched with \d+ and must appear
    // exactly once.
    QCOMPARE(run.out.filter(QRegularExpression("^d \\d+ " + time + " sub/$")).size(), 1);
}

// Uploads one named file and checks that only it changed on the server.
void KestruneSyncTest::uploadSendsOneFile() {
    const QString work = rig->dir.path();
    Run run = sync({"upload", "sub/a.txt"}, work);
    QCOMPARE(run.exitCode, 0);
    // The server's copy goes into an archive of its own first.
    QCOMPARE(rig->archives().size(), 1);
    // The expected order: full listing, fetch of the server's copy into the temporary folder, the
    // archive, the upload, then a listing of the one folder written to.
    QCOMPARE(
        run.out,
        (QStringList{kNotEncrypted, "FTP List", "FTP GET sub/a.txt -> " + rig->tempFolder() + "sub/a.txt",
                     "FTP Backup " + rig->backupFolder() + rig->archives().first(),
                     "FTP PUT " + rig->localRoot() + "sub/a.txt -> a.txt", "FTP List /www/sub"}));
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kNewA);

    // Only the named file was sent: sub/a.txt now reads as equal while index.html is still newer
    // locally.
    run = sync({"status"}, work);
    QVERIFY2(run.out.contains("= sub/a.txt"), qPrintable(run.out.join('\n')));
    QVERIFY(run.out.contains("> index.html"));
}

// Two rows: plain status, and status with --with-remote-only, which adds the lines for entries
// only on the server.
void KestruneSyncTest::statusWithRemoteOnly_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("remoteOnlyLines");
    QTest::newRow("plain status, as before") << QStringList{"status"} << QStringList();
    QTest::newRow("with the entries only on the server")
        << QStringList{"status", "--with-remote-only"}
        << QStringList{"- old/", "- remote-only.txt", "- old/page.html"};
}

// The verdicts come first and unchanged, so that a script that reads them reads the same lines.
void KestruneSyncTest::statusWithRemoteOnly() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, remoteOnlyLines);
    // Adds old/page.html, so the server holds a folder and a file that the local tree lacks,
    // beside remote-only.txt.
    writeServerFile(server, "www/old/page.html", "old page", kServerTime);

    const Run run = sync(arguments, rig->dir.path());

    QCOMPARE(run.exitCode, 0);
    // The remote-only rows use the prefix "-", follow all ten verdict rows, and list the folder
    // old/ before its file.
    QCOMPARE(run.out,
             (QStringList{"N docs/", "< sub/", "> index.html", "N new.txt", "= same.txt", "N docs/readme.txt",
                          "N sub/Bin/app.exe", "N sub/Bin/", "> sub/a.txt", "= sub/keep.txt"} +
              remoteOnlyLines));
}

// gone names the server files the run must remove, and archived the file list expected in the
// single archive the run makes; an empty archived list means no archive at all.
void KestruneSyncTest::removingCommands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("archived");
    QTest::newRow("remove a file and a folder")
        << QStringList{"remove", "remote-only.txt", "old"} << 0
        << QStringList{"old/page.html", "remote-only.txt"} << QStringList{"old/page.html", "remote-only.txt"};
    // The path may carry the trailing slash with which status prints a folder.
    QTest::newRow("remove a folder named as status prints it")
        << QStringList{"remove", "old/"} << 0 << QStringList{"old/page.html"} << QStringList{"old/page.html"};
    QTest::newRow("remove refuses a file that is also local")
        << QStringList{"remove", "index.html"} << 1 << QStringList() << QStringList();
    // One bad path refuses the whole command: the valid remote-only.txt stays too, and no archive
    // is written.
    QTest::newRow("remove refuses a path nobody has, and removes nothing")
        << QStringList{"remove", "remote-only.txt", "nothing.txt"} << 1 << QStringList() << QStringList();
    // With --delete, the files only on the server are removed as well as the changed ones
    // replaced, and all four go into the run's archive, whose list withRunRecord builds.
    QTest::newRow("upload-all --delete")
        << QStringList{"upload-all", "--delete"} << 0 << QStringList{"old/page.html", "remote-only.txt"}
        << withRunRecord({"index.html", "old/page.html", "remote-only.txt", "sub/a.txt"});
    // Without --delete nothing is removed even though the settings ask for it; the archive holds
    // only the two replaced files.
    QTest::newRow("upload-all without --delete, whatever the setting says")
        << QStringList{"upload-all"} << 0 << QStringList() << withRunRecord({"index.html", "sub/a.txt"});
}

// The settings file asks Upload All to remove files: that is the window's setting, and a script's
// run removes only what its command line asks for.
void KestruneSyncTest::removingCommands() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, archived);
    writeServerFile(server, "www/old/page.html", "old page", kServerTime);
    const QString settingsFile = rig->dir.filePath("params.txt");
    // Appends lDeleteRemote=1 after the CRLF-ended settings, so every row runs with the file
    // asking for removals.
    writeFileBytes(settingsFile, readFileBytes(settingsFile) + "lDeleteRemote=1\r\n");

    const Run run = sync(arguments, rig->dir.path());

    QCOMPARE(run.exitCode, exitCode);
    // Both refused rows expect the same message on standard error.
    if (exitCode != 0)
        QVERIFY2(run.err.contains("not an entry only on the server"), qPrintable(run.err));
    // Each of the two remote-only files must exist exactly when its row leaves it out of gone.
    for (const QString& file : {QStringLiteral("old/page.html"), QStringLiteral("remote-only.txt")})
        QCOMPARE(serverHas(server, "www/" + file), !gone.contains(file));
    // The old folder goes with its only file: it stays a folder exactly when old/page.html is
    // kept.
    QCOMPARE(QFileInfo(server.rootPath() + "/www/old").isDir(),
             !gone.contains(QStringLiteral("old/page.html")));
    // At most one archive per run; when one is expected, its content is checked through the 7z
    // listing.
    QCOMPARE(rig->archives().size(), archived.isEmpty() ? 0 : 1);
    if (!archived.isEmpty())
        QCOMPARE(filesListedBy7z(rig->backupFolder() + rig->archives().first()), archived);
}

// Each row gives the arguments, the password and remote folder written into params.txt, the
// expected exit status and a text standard error must contain. An empty password means the
// server's own one, and an empty error means only that some error text is printed. Rows where the
// connection or the server folder fails end with 2; usage errors and refused files end with 1.
void KestruneSyncTest::exitStatusTellsWhatFailed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("remoteFolder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong password") << QStringList{"status"} << "Wrong-Pass-99"
                                    << "/www" << 2 << "";
    QTest::newRow("remote folder missing") << QStringList{"upload-all"} << ""
                                           << "/missing" << 2 << "";
    QTest::newRow("no such local file") << QStringList{"upload", "missing.txt"} << ""
                                        << "/www" << 1 << "missing.txt: no such entry in the local folder";
    QTest::newRow("upload of an unchanged file") << QStringList{"upload", "same.txt"} << ""
                                                 << "/www" << 1 << "same.txt: nothing to upload (verdict =)";
    QTest::newRow("unknown command") << QStringList{"sync"} << ""
                                     << "/www" << 1 << "Unknown command: sync";
    QTest::newRow("upload without a file") << QStringList{"upload"} << ""
                                           << "/www" << 1 << "";
    QTest::newRow("missing settings file") << QStringList{"--config", "none.txt", "status"} << ""
                                           << "/www" << 1 << "none.txt: no such settings file";
    QTest::newRow("fingerprint of too few digits")
        << QStringList{"--fingerprint", "AB:CD:EF", "status"} << ""
        << "/www" << 1 << "--fingerprint needs 64 hexadecimal digits, in pairs joined by \":\" or run together";
    QTest::newRow("fingerprint not given") << QStringList{"status", "--fingerprint"} << ""
                                           << "/www" << 1 << "--fingerprint needs a SHA-256 fingerprint";
    QTest::newRow("connections of zero") << QStringList{"--connections", "0", "status"} << ""
                                         << "/www" << 1 << "--connections needs a number from 1 to 10: 0";
    QTest::newRow("connections past ten") << QStringList{"upload-all", "--connections", "11"} << ""
                                          << "/www" << 1 << "--connections needs a number from 1 to 10: 11";
    QTest::newRow("connections as a word") << QStringList{"--connections", "four", "status"} << ""
                                           << "/www" << 1 << "--connections needs a number from 1 to 10: four";
    QTest::newRow("connections not given") << QStringList{"status", "--connections"} << ""
                                           << "/www" << 1 << "--connections needs a number from 1 to 10";
    QTest::newRow("trust with an argument") << QStringList{"trust", "ftp.example.org"} << ""
                                            << "/www" << 1 << "trust takes no further arguments";
    // This row relies on the folder that the test makes at www/new.txt, where the run would store
    // the file new.txt.
    QTest::newRow("server refuses a file") << QStringList{"upload-all"} << ""
                                           << "/www" << 1 << "";
}

void KestruneSyncTest::exitStatusTellsWhatFailed() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(QString, remoteFolder);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // An empty password in the row stands for the server's real password, so only the
    // wrong-password row changes it.
    writeSettings(rig->dir.filePath("params.txt"), password.isEmpty() ? server.password() : password,
                  remoteFolder);
    // A folder where the run would store new.txt.
    QDir().mkpath(server.rootPath() + "/www/new.txt");

    const Run run = sync(arguments, rig->dir.path());

    QCOMPARE(run.exitCode, exitCode);
    // Every row, whatever its status, explains itself on standard error.
    QVERIFY(!run.err.trimmed().isEmpty());
    // A command that prints data prints nothing else on standard output, also when it fails.
    if (arguments.contains(QStringLiteral("status")))
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out.join(u'|')));
    if (!error.isEmpty())
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
}

// The text each command must print on standard output when one server folder cannot be listed.
void KestruneSyncTest::unlistedFolderFailsTheRun_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expectedLine");
    QTest::newRow("status") << "status"
                            << "? unlistable/a.txt";
    QTest::newRow("remote") << "remote"
                            << " unlistable/";
    QTest::newRow("upload-all") << "upload-all"
                                << "FTP PUT";
}

void KestruneSyncTest::unlistedFolderFailsTheRun() {
    QFETCH(QString, command);
    QFETCH(QString, expectedLine);
    // A separate server whose listing of www/unlistable fails, as the checked message shows; the
    // shared server is left as init() made it.
    FtpTestServer refusing(FtpTestServer::Kind::PyftpdlibHostile);
    QString error;
    QVERIFY2(refusing.start(&error), qPrintable(error));
    writeServer(refusing);
    writeServerFile(refusing, "www/unlistable/a.txt", "the server's a", kServerTime);
    // The local copy differs, so without the failed listing upload-all would send it.
    rig->writeLocal("unlistable/a.txt", "a, changed locally", kLocalChangeTime);
    writeFileBytes(rig->dir.filePath("params.txt"),
                   settingsText(refusing, *rig, refusing.password(), "/www").toUtf8());

    const Run run = sync({command}, rig->dir.path());

    // Status 1, not 2: the server was reached and used, but the run is not complete.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Some remote folders could not be listed"), qPrintable(run.err));
    QVERIFY2(run.out.join('\n').contains(expectedLine), qPrintable(run.out.join('\n')));
    // The failed listing's own line stays in what the run printed.
    QVERIFY2(run.out.join('\n').contains("unlistable"), qPrintable(run.out.join('\n')));
    // The file in the unlisted folder keeps the server's content, for every command, upload-all
    // included.
    QCOMPARE(readServerFile(refusing, "www/unlistable/a.txt"), QByteArray("the server's a"));
}

// The server holds a folder where the local tree has a file of the same name: the file is new to the
// verdicts, which compare kinds, but the listing showed the name taken, so nothing was seen absent
// there. The run stores nothing over it and stops with the path.
void KestruneSyncTest::refusedWriteFailsTheRun() {
    // A separate server on which www/clash.txt is a folder while the local tree has clash.txt as a
    // file.
    FtpTestServer clashing(FtpTestServer::Kind::Vsftpd);
    QString error;
    QVERIFY2(clashing.start(&error), qPrintable(error));
    writeServer(clashing);
    writeServerFile(clashing, "www/clash.txt/inside.txt", "the server's folder", kServerTime);
    clashing.handOverRoot();
    rig->writeLocal("clash.txt", "a file where the server has a folder", kLocalChangeTime);
    writeFileBytes(rig->dir.filePath("params.txt"),
                   settingsText(clashing, *rig, clashing.password(), "/www").toUtf8());

    const Run run = sync({"upload-all"}, rig->dir.path());

    // The refusal must appear verbatim, on standard error and as a line of standard output.
    const QString refusal =
        "Not written: \"/www/clash.txt\" was not seen by this run. Its old version is not "
        "in the run's backup, and no complete listing showed it absent.";
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
    QVERIFY2(run.out.contains(refusal), qPrintable(run.out.join('\n')));
    // The server's folder and the file in it survive the run.
    QCOMPARE(readServerFile(clashing, "www/clash.txt/inside.txt"), QByteArray("the server's folder"));
}

// The rows cover both commands with the unreadable line in sub and in the top folder.
void KestruneSyncTest::unreadListingLineFailsTheRun_data() {
    QTest::addColumn<QString>("command");
    // The server folder whose listing holds the line no parser reads.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expectedLine");
    QTest::newRow("status, sub-folder") << "status"
                                        << "sub"
                                        << "? sub/a.txt";
    QTest::newRow("upload-all, sub-folder") << "upload-all"
                                            << "sub"
                                            << "FTP PUT";
    QTest::newRow("status, top folder") << "status"
                                        << ""
                                        << "? index.html";
    // With the top folder's listing unread, upload-all sends nothing, so only its listing line is
    // expected.
    QTest::newRow("upload-all, top folder") << "upload-all"
                                            << ""
                                            << "FTP List";
}

// A listing line that cannot be read leaves its folder's content unknown, the top folder's too: the
// server is usable, but a script must not take the run for a complete one.
void KestruneSyncTest::unreadListingLineFailsTheRun() {
    QFETCH(QString, command);
    QFETCH(QString, folder);
    QFETCH(QString, expectedLine);
    // An empty folder column selects the top folder /www itself.
    const QString unreadFolder = folder.isEmpty() ? QStringLiteral("/www") : QStringLiteral("/www/") + folder;
    FtpTestServer::Setup setup;
    // The server refuses MDTM, so the file times come from the canned listing lines alone.
    setup.refusedCommands = {"MDTM"};
    // Canned ls-style lines whose sizes are taken from kOldIndex and kOldA, so they match the
    // files written below.
    setup.cannedListings["/www"] = {"-rw-r--r--   1 ftp ftp " + QString::number(kOldIndex.size()) +
                                        " 2023-01-10 12:00 index.html",
                                    "drwxr-xr-x   2 ftp ftp 4096 2023-01-10 12:00 sub"};
    setup.cannedListings["/www/sub"] = {"-rw-r--r--   1 ftp ftp " + QString::number(kOldA.size()) +
                                        " 2023-01-10 12:00 a.txt"};
    // Adds a line with an unusual date field and an escape character in its name to the listing of
    // the chosen folder, after its regular lines.
    setup.cannedListings[unreadFolder].append("-rw-r--r--   1 ftp ftp 3 Oca 10 12:00 \x1b[2Jhidden.txt");
    FtpTestServer canned(FtpTestServer::Kind::PyftpdlibListOnly, setup);
    QString error;
    QVERIFY2(canned.start(&error), qPrintable(error));
    writeServerFile(canned, "www/index.html", kOldIndex, kServerTime);
    writeServerFile(canned, "www/sub/a.txt", kOldA, kServerTime);
    // The local tree is reduced to index.html and sub/a.txt, the two files the canned listings
    // show.
    emptyFolder(rig->localRoot());
    rig->writeLocal("index.html", kNewIndex, kLocalChangeTime);
    rig->writeLocal("sub/a.txt", kNewA, kLocalChangeTime);
    writeFileBytes(rig->dir.filePath("params.txt"),
                   settingsText(canned, *rig, canned.password(), "/www").toUtf8());

    const Run run = sync({command}, rig->dir.path());

    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Some remote folders could not be listed"), qPrintable(run.err));
    const QString out = run.out.join('\n');
    QVERIFY2(out.contains(expectedLine), qPrintable(out));
    // The log line (on standard error for a command that prints data) names the unread line, its
    // escape character shown, not sent to the terminal.
    const QString printed = out + run.err;
    // The escape character appears as the text \x1B, two upper-case hex digits after \x, while the
    // check below forbids the raw character anywhere in either stream.
    QVERIFY2(printed.contains("Oca 10 12:00 \\x1B[2Jhidden.txt"), qPrintable(printed));
    QVERIFY(!printed.contains(QChar(0x1b)));
    QCOMPARE(readServerFile(canned, "www/sub/a.txt"), kOldA);
    // Only upload-all with the unread line in sub replaces index.html; when the top folder is
    // unread, nothing below /www is written, and sub/a.txt is never written in either row.
    const bool indexReplaced = command == "upload-all" && !folder.isEmpty();
    QCOMPARE(readServerFile(canned, "www/index.html"), indexReplaced ? kNewIndex : kOldIndex);
}

// Each row puts a name with control characters on one side and gives how it must appear in the
// output: each control character as \x followed by two upper-case hex digits.
void KestruneSyncTest::namesCannotDriveTheTerminal_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("escape sequence in a remote name")
        << "remote" << "server" << QString("clear\x1b[2Jscreen.txt") << "clear\\x1B[2Jscreen.txt";
    // The UTF-8 pair C2 9B is the single character U+009B, so it appears as \x9B and the next
    // character 1 stays as it is.
    QTest::newRow("bell and C1 CSI in a remote name")
        << "remote" << "server" << QString::fromUtf8("ring\x07\xc2\x9b" "1m.txt") << "ring\\x07\\x9B1m.txt";
    QTest::newRow("carriage return in a remote name")
        << "remote" << "server" << QString("over\rwrite.txt") << "over\\x0Dwrite.txt";
    QTest::newRow("line break in a local name")
        << "status" << "local" << QString("two\nlines.txt") << "two\\x0Alines.txt";
}

// Writes the row's name as a server file or a local file, runs the command and checks how the name
// is printed.
void KestruneSyncTest::namesCannotDriveTheTerminal() {
    QFETCH(QString, command);
    QFETCH(QString, side);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    if (side == "server")
        writeServerFile(server, "www/" + name, "x", kServerTime);
    else
        rig->writeLocal(name, "x", kLocalChangeTime);

    const Run run = sync({command}, rig->dir.path());

    QCOMPARE(run.exitCode, 0);
    const QString out = run.out.join('\n');
    QVERIFY2(out.contains(shown), qPrintable(out));
    // Every character of every line is at least 0x20 and outside 0x7F to 0x9F, so DEL and the C1
    // controls are refused while printable text above 0x9F is allowed.
    for (const QString& line : run.out + run.err.split('\n')) {
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f), qPrintable(line));
    }
}

// The certificate and its folder are made on the first call only; later calls start the server
// again with the same certificate. A failed start is only warned about, and the settings file is
// written anyway, so the calling test fails on its own checks.
QString KestruneSyncTest::startTlsServer() {
    if (!certificates) {
        certificates.emplace();
        certificate = makeTestCertificate(certificates->path(), QStringLiteral("ftp.example.org"));
    }
    QString error;
    if (certificate.certificate.isNull() || !tlsServer.start(certificate.certificateFile, certificate.keyFile, &error))
        qWarning("%s", qPrintable(error));
    const QString file = rig->dir.filePath("tls.txt");
    const QStringList lines{"lfolder=" + rig->localRoot(), "lFldTemp=" + rig->tempFolder(),
                            "lFldBck=" + rig->backupFolder(), "FTP_Host=127.0.0.1",
                            "FTP_Port=" + QString::number(tlsServer.port()), "FTP_Username=" + tlsServer.user(),
                            "FTP_Password=" + tlsServer.password(), "FTP_RemoteFolder=/",
                            "FTP_Encryption=explicit", "FTP_Passive=1"};
    writeFileBytes(file, (lines.join("\r\n") + "\r\n").toUtf8());
    return file;
}

// Nobody can be asked: the certificate is refused, shown with its fingerprint and the ways to trust
// it, and the script learns that the server could not be used.
void KestruneSyncTest::untrustedCertificateEndsWithItsFingerprint() {
    // Runs status against the TLS server with no fingerprint and no terminal answer, so the
    // unknown certificate must be refused.
    const QString config = startTlsServer();
    const Run run = sync({"--config", config, "status"}, rig->dir.path());
    // Status 2 and an empty standard output: the server could not be used and no row was printed.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QStringList());
    const QString fingerprint = formatFingerprint(certificateFingerprint(certificate.certificate));
    // The printed form is 32 upper-case hex pairs joined by colons: 31 "XX:" groups, then the last
    // pair.
    QVERIFY(QRegularExpression("^([0-9A-F]{2}:){31}[0-9A-F]{2}$").match(fingerprint).hasMatch());
    QVERIFY2(run.err.contains("SHA-256 fingerprint: " + fingerprint), qPrintable(run.err));
    QVERIFY2(run.err.contains("kestrune-sync trust"), qPrintable(run.err));
    QVERIFY2(run.err.contains("--fingerprint " + fingerprint), qPrintable(run.err));
    QVERIFY2(run.err.contains("The certificate of (127.0.0.1:" + QString::number(tlsServer.port()) + ") is not trusted"),
             qPrintable(run.err));
    // Refusing writes no trust file under the rig's config folder.
    QVERIFY(!QFile::exists(rig->dir.filePath("config/Kestrune/Kestrune/trusted-certificates")));
}

// Each row gives a settings line, the options and the bound the run must keep to.
void KestruneSyncTest::connectionsOption_data() {
    QTest::addColumn<QByteArray>("fileLine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("connections");
    QTest::newRow("file says 10, option 1") << QByteArray("FTP_Connections=10\r\n") << QStringList{"--connections", "1"}
                                            << 1;
    QTest::newRow("file says 10, option 2") << QByteArray("FTP_Connections=10\r\n") << QStringList{"--connections", "2"}
                                            << 2;
    QTest::newRow("file says 1, no option") << QByteArray("FTP_Connections=1\r\n") << QStringList() << 1;
}

// The option, else the settings file, bounds the connections a run opens: the server counts the
// logins. The run itself is the usual one.
void KestruneSyncTest::connectionsOption() {
    // Counts the logins on a server that records the commands it receives, for one upload-all run
    // with the row's settings line and options.
    QFETCH(QByteArray, fileLine);
    QFETCH(QStringList, options);
    QFETCH(int, connections);
    FtpTestServer::Setup setup;
    setup.logCommands = true;
    FtpTestServer counting(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    QVERIFY2(counting.start(&error), qPrintable(error));
    writeServer(counting);
    writeFileBytes(rig->dir.filePath("params.txt"),
                   settingsText(counting, *rig, counting.password(), "/www").toUtf8() + fileLine);

    const Run run = sync(options + QStringList{"upload-all"}, rig->dir.path());

    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readServerFile(counting, "www/sub/Bin/app.exe"), readFileBytes(rig->localRoot() + "sub/Bin/app.exe"));
    // Each USER command is one login, so the count is the number of connections the run opened.
    const qsizetype logins = counting.receivedCommands().filter(QRegularExpression("^USER ")).size();
    // The session's own login, and the extra connections the listing at the start opens, which the
    // run and its reload go on with: every connection logs in once. An extra connection whose login
    // has not ended when the run does is dropped unused, so with more than one allowed the count lies
    // between the session's login plus one and the bound.
    const qsizetype bound = connections;
    // The row's bound: with option 1, or with no option and the file's 1, exactly one login is
    // allowed; with option 2 the count must be exactly 2.
    QVERIFY2(logins <= bound, qPrintable(QString::number(logins)));
    QVERIFY2(logins >= (connections > 1 ? 2 : 1), qPrintable(QString::number(logins)));
}

// The forms the TLS test passes to --fingerprint; "other" is a changed fingerprint and must be
// refused with status 2.
void KestruneSyncTest::fingerprintOption_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("pairs, as printed") << "pairs" << 0;
    QTest::newRow("run together, lower case") << "lower" << 0;
    QTest::newRow("OpenSSH's form of the same digest") << "openssh" << 0;
    QTest::newRow("another certificate's") << "other" << 2;
}

// Each row gives a --fingerprint text and whether the command line accepts it.
void KestruneSyncTest::fingerprintTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // ssh-keygen -l -E sha256 prints this for a key whose digest is the bytes 00 11 22 … ff twice.
    const QString openssh = QStringLiteral("SHA256:ABEiM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8");
    const QString hex = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    // The pairs form comes from formatFingerprint applied to the 32 bytes of the hex text, so it
    // matches the program's printed form.
    QTest::newRow("hex in pairs") << formatFingerprint(QByteArray::fromHex(hex.toLatin1())) << true;
    QTest::newRow("hex run together") << hex << true;
    QTest::newRow("OpenSSH's form") << openssh << true;
    // The "SHA256:" prefix is accepted in lower case.
    QTest::newRow("OpenSSH's form, prefix in lower case") << "sha256:" + openssh.mid(7) << true;
    // The base64 part must be exactly 43 characters with no "=" padding; one character less is
    // refused as well.
    QTest::newRow("OpenSSH's form with padding") << openssh + "=" << false;
    QTest::newRow("OpenSSH's form, one character short") << openssh.chopped(1) << false;
    QTest::newRow("base64 without the prefix") << openssh.mid(7) << false;
    QTest::newRow("hex after the prefix") << "SHA256:" + hex << false;
    QTest::newRow("an MD5 fingerprint") << "MD5:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff" << false;
    // The full ssh-keygen output line is refused; only the fingerprint itself is taken.
    QTest::newRow("ssh-keygen's whole line") << "256 " + openssh + " user@host (ED25519)" << false;
    QTest::newRow("hex one digit short") << hex.chopped(1) << false;
}

// Either form a person is shown is taken; anything else ends the run before it reads any settings.
// "sites" connects to no server, so only the command line decides here.
void KestruneSyncTest::fingerprintTexts() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    // The run's only output is the list of site names, which with these settings is the single
    // "Default".
    const Run run = sync({"--fingerprint", text, "sites"}, rig->dir.path());
    QCOMPARE(run.exitCode, accepted ? 0 : 1);
    if (accepted) {
        QCOMPARE(run.out, QStringList{"Default"});
        return;
    }
    // A refused text is echoed in full at the end of the message.
    QVERIFY2(
        run.err.contains("--fingerprint needs 64 hexadecimal digits, in pairs joined by \":\" or run "
                         "together, or \"SHA256:\" and 43 base64 characters as ssh-keygen -l prints them: " +
                         text),
        qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

// The given fingerprint trusts exactly that certificate, now and in later runs without it.
void KestruneSyncTest::fingerprintOption() {
    // Builds the row's form of the TLS certificate's fingerprint, runs status with it, then runs
    // again without it to see what was kept.
    QFETCH(QString, form);
    QFETCH(int, exitCode);
    const QString config = startTlsServer();
    QString given = formatFingerprint(certificateFingerprint(certificate.certificate));
    if (form == u"lower")
        given = given.remove(u':').toLower();
    else if (form == u"openssh")
        given = formatHostKeyFingerprint(certificateFingerprint(certificate.certificate));
    else if (form == u"other")
        given.replace(0, 2, given.startsWith(u"00") ? "11" : "00");

    const Run run = sync({"--fingerprint", given, "--config", config, "status"}, rig->dir.path());
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0)
        QVERIFY2(run.out.contains("N index.html"), qPrintable(run.out.join('\n')));
    // The later run gives no fingerprint: an accepted one must have been kept, and a refused one
    // must not have been stored.
    const Run later = sync({"--config", config, "status"}, rig->dir.path());
    QCOMPARE(later.exitCode, exitCode);
}

// A host whose certificate changed is refused with both fingerprints shown; --fingerprint with the
// new one trusts it in place of the old one, for later runs as well.
void KestruneSyncTest::fingerprintOptionTrustsTheNewCertificateOfAChangedHost() {
    // The first run trusts the old certificate through --fingerprint; the TLS server is then
    // started again with a renewed certificate whose fingerprint differs.
    const QString config = startTlsServer();
    const QString oldPrint = formatFingerprint(certificateFingerprint(certificate.certificate));
    QCOMPARE(sync({"--fingerprint", oldPrint, "--config", config, "status"}, rig->dir.path()).exitCode, 0);
    const TestCertificate renewed = makeTestCertificate(certificates->path(), QStringLiteral("renewed.example.org"));
    QString error;
    QVERIFY2(tlsServer.start(renewed.certificateFile, renewed.keyFile, &error), qPrintable(error));
    const QString newPrint = formatFingerprint(certificateFingerprint(renewed.certificate));

    // Without an option the host is now refused with status 2, and both the new fingerprint and
    // the one trusted before are shown.
    const Run refused = sync({"--config", config, "status"}, rig->dir.path());
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("SHA-256 fingerprint: " + newPrint), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("SHA-256 fingerprint trusted before: " + oldPrint), qPrintable(refused.err));

    const Run trusted = sync({"--fingerprint", newPrint, "--config", config, "status"}, rig->dir.path());
    QCOMPARE(trusted.exitCode, 0);
    QVERIFY2(trusted.out.contains("N index.html"), qPrintable(trusted.out.join('\n')));
    // The new fingerprint was kept in place of the old one, so a run without the option succeeds.
    QCOMPARE(sync({"--config", config, "status"}, rig->dir.path()).exitCode, 0);
}

// Answers fed on standard input: "y" in any case trusts, while "n", an empty line and end of file
// all refuse with status 2.
void KestruneSyncTest::trustAsksOnTheTerminal_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("yes") << QByteArray("y\n") << 0;
    QTest::newRow("YES") << QByteArray("YES\n") << 0;
    QTest::newRow("no") << QByteArray("n\n") << 2;
    QTest::newRow("just Enter") << QByteArray("\n") << 2;
    QTest::newRow("no answer at all") << QByteArray() << 2;
}

void KestruneSyncTest::trustAsksOnTheTerminal() {
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    const QString config = startTlsServer();
    // The answer reaches the program through sync's standard input, which is closed right after
    // it.
    const Run run = sync({"--config", config, "trust"}, rig->dir.path(), answer);
    QCOMPARE(run.exitCode, exitCode);
    const QString fingerprint = formatFingerprint(certificateFingerprint(certificate.certificate));
    QVERIFY2(run.err.contains("SHA-256 fingerprint: " + fingerprint), qPrintable(run.err));
    QVERIFY2(run.err.contains("Trust this certificate? [y/N]"), qPrintable(run.err));
    // On acceptance the last line of standard output names the server connected to.
    if (exitCode == 0)
        QCOMPARE(run.out.last(), "Connected to 127.0.0.1:" + QString::number(tlsServer.port()));
    // What was answered holds for the next run, which asks nothing.
    const Run later = sync({"--config", config, "status"}, rig->dir.path());
    QCOMPARE(later.exitCode, exitCode);
    // The later run asks nothing, whether the answer was yes or no.
    QVERIFY(!later.err.contains("Trust this certificate?"));
}

// Both commands must end with 130 when interrupted while waiting for the server.
void KestruneSyncTest::interruptedRunEndsWith130_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("status") << "status";
    QTest::newRow("upload-all") << "upload-all";
}

// A server that takes the connection and never greets keeps the run waiting; Ctrl+C ends it with 130.
void KestruneSyncTest::interruptedRunEndsWith130() {
    QFETCH(QString, command);
    // Accepts the connection and never writes a greeting, so the run waits there.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QString settings = settingsText(server, *rig, server.password(), "/www");
    // Only the port is changed in the settings text; host, user and folders stay as for the shared
    // server.
    settings.replace("FTP_Port=" + QString::number(server.port()), "FTP_Port=" + QString::number(silent.serverPort()));
    writeFileBytes(rig->dir.filePath("params.txt"), settings.toUtf8());

    // Its own QProcess rather than sync(), because the test must send a signal while the process
    // runs; its environment is the inherited one.
    QProcess process;
    process.setWorkingDirectory(rig->dir.path());
    process.start(QStringLiteral(KESTRUNE_SYNC_PROGRAM), {command});
    QVERIFY(process.waitForStarted());
    // Waits until the program has connected, so the signal comes while it waits for the greeting.
    QVERIFY(silent.waitForNewConnection(30000));
    // POSIX kill with SIGINT, the signal Ctrl+C sends.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(30000));
    // A normal exit with code 130 means the program handled the signal and exited on its own
    // rather than being ended by it.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(QStringLiteral("Interrupted")));
}

// Two rows: a pseudo-terminal, and the pipes sync() uses.
void KestruneSyncTest::progressLineOnlyOnATerminal_data() {
    QTest::addColumn<bool>("terminal");
    QTest::newRow("terminal") << true;
    QTest::newRow("pipe") << false;
}

// On a terminal the run draws one line that rewrites itself; a script reading a pipe gets none.
void KestruneSyncTest::progressLineOnlyOnATerminal() {
    // Runs upload-all on a terminal or through pipes and collects the text where the progress line
    // would appear.
    QFETCH(bool, terminal);
    QString output;
    if (terminal) {
        // script(1) gives the program a pseudo-terminal and copies what it writes there.
        QProcess process;
        process.setWorkingDirectory(rig->dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", rig->dir.filePath("config"));
        process.setProcessEnvironment(environment);
        // -q keeps script quiet, -e makes it return the program's exit status, -c gives the
        // command, and /dev/null takes its typescript; the program path is single-quoted for the
        // shell.
        process.start("script", {"-qec", "'" KESTRUNE_SYNC_PROGRAM "' upload-all", "/dev/null"});
        QVERIFY2(process.waitForStarted(), "script (util-linux) is needed");
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        // Through the pseudo-terminal both of the program's streams reach script's standard output
        // together.
        output = QString::fromLocal8Bit(process.readAllStandardOutput());
    } else {
        const Run run = sync({"upload-all"}, rig->dir.path());
        QCOMPARE(run.exitCode, 0);
        // Through pipes the progress line would be written to standard error, so that is the text
        // checked.
        output = run.err;
    }
    // The server holds eight files under www after the run, and the progress line counts the seven
    // files it sends.
    QCOMPARE(serverFiles(server, "www").size(), 8);
    const bool drawn = output.contains(QRegularExpression("\\rUploading, 7/7 files, [0-9.]+ B/[0-9.]+ B"));
    QVERIFY2(drawn == terminal, qPrintable(output));
    // Both the carriage return and the erase-to-end-of-line sequence appear on a terminal only.
    QCOMPARE(output.contains('\r') && output.contains("\x1b[K"), terminal);
    if (terminal) {
        // The line is cleared before each log line and at the end.
        QVERIFY(output.contains("\r\x1b[KFTP PUT "));
        QVERIFY(output.endsWith("\r\x1b[K"));
    }
}

// Ctrl+C in the middle of an upload run stops it as Cancel does: what was sent is whole, nothing
// is left half-written, the run says how far it got, and the status is 130.
void KestruneSyncTest::interruptCancelsTheUploadRun() {
    // Each server reply is delayed by 100 ms so that the run is still uploading when the signal
    // arrives.
    FtpTestServer::Setup setup;
    setup.replyDelayMs = 100;
    FtpTestServer slow(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    QVERIFY2(slow.start(&error), qPrintable(error));
    writeServer(slow);
    writeFileBytes(rig->dir.filePath("params.txt"), settingsText(slow, *rig, slow.password(), "/www").toUtf8());

    QProcess process;
    process.setWorkingDirectory(rig->dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", rig->dir.filePath("config"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRUNE_SYNC_PROGRAM), {"upload-all"});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    QDeadlineTimer deadline(60000);
    // Reads standard output until the first upload line, the process ends, or 60 seconds pass.
    while (!out.contains("FTP PUT ") && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    QVERIFY2(out.contains("FTP PUT "), out.constData());
    // The signal comes after at least one upload has started.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(30000));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QVERIFY2(out.contains("Upload All cancelled: "), out.constData());
    // Either the run's last line is a final listing, or the cancel message follows a listing right
    // away.
    QVERIFY(out.endsWith("FTP List\n") || out.contains("FTP List\nUpload All cancelled: "));

    // Counts the files sent in this run: a server file that equals the local one, not counting
    // same.txt and sub/keep.txt, which were equal before the run.
    int sent = 0;
    for (const auto& [path, content] : localFiles()) {
        const QString onServer = "www/" + path;
        if (!serverHas(slow, onServer))
            continue;
        const QByteArray served = readServerFile(slow, onServer);
        if (served == content && path != u"same.txt" && path != u"sub/keep.txt")
            ++sent;
        // index.html and sub/a.txt may still hold their old server contents, not yet replaced; any
        // other file present must have the full local content, so no partly written file is left.
        const bool old = (path == u"index.html" && served == kOldIndex) || (path == u"sub/a.txt" && served == kOldA);
        QVERIFY2(served == content || old, qPrintable(onServer));
    }
    // At least one file was sent and fewer than five, so the run stopped before its end.
    QVERIFY(sent >= 1 && sent < 5);
    // The archive of the server's old copies was made before any write.
    QCOMPARE(rig->archives().size(), 1);
}

// The server kind travels through the QTest data as an int and is cast back in the test.
void KestruneSyncTest::sftpSiteStatusAndUploadAll_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("sshd") << static_cast<int>(FtpTestServer::Kind::Sshd);
    QTest::newRow("proftpd-sftp") << static_cast<int>(FtpTestServer::Kind::ProftpdSftp);
}

// An SFTP site read through --config: an unknown host key ends the run with its SHA256 fingerprint
// (exit 2) before anything is sent; --fingerprint trusts exactly that key, for later runs too; status
// and upload-all then work as over FTP, with the same log lines, and say nothing of a missing
// encryption.
void KestruneSyncTest::sftpSiteStatusAndUploadAll() {
    QFETCH(int, kind);
    FtpTestServer sftp(static_cast<FtpTestServer::Kind>(kind));
    QString error;
    QVERIFY2(sftp.start(&error), qPrintable(error));
    writeServer(sftp);
    const QString config = rig->dir.filePath("sftp.txt");
    // The remote folder comes from the SFTP server's own parameters for www, and FTP_Protocol=sftp
    // is appended after the settings.
    writeFileBytes(config, settingsText(sftp, *rig, sftp.password(), sftp.params("www").RemoteFolder).toUtf8() +
                               "FTP_Protocol=sftp\r\n");
    const QString work = rig->dir.path();

    Run run = sync({"--config", config, "status"}, work);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QStringList());
    QVERIFY2(run.err.contains(sftp.hostKeyFingerprint()), qPrintable(run.err));
    QVERIFY2(run.err.contains("is not trusted"), qPrintable(run.err));

    // The OpenSSH form is parsed to the 32-byte digest and passed in the hex pairs form, so the
    // run must take one form for the other.
    const QByteArray digest = parseHostKeyFingerprint(sftp.hostKeyFingerprint()).value_or(QByteArray());
    QCOMPARE(digest.size(), 32);
    run = sync({"--fingerprint", formatFingerprint(digest), "--config", config, "status"}, work);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"N docs/", "< sub/", "> index.html", "N new.txt", "= same.txt",
                                   "N docs/readme.txt", "N sub/Bin/app.exe", "N sub/Bin/", "> sub/a.txt",
                                   "= sub/keep.txt"}));
    // No encryption notice is printed over SFTP.
    QVERIFY(!run.err.contains(kNotEncrypted));

    run = sync({"--connections", "1", "--config", config, "upload-all"}, work);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(rig->archives().size(), 1);
    const QString archive = rig->backupFolder() + rig->archives().first();
    // The log starts with the listing alone, with no encryption notice, followed by the same lines
    // as over FTP.
    QCOMPARE(run.out, (QStringList{"FTP List"} + runLogLines(rig->localRoot(), rig->tempFolder(), archive)));
    for (const auto& [path, content] : localFiles())
        QCOMPARE(readServerFile(sftp, "www/" + path), content);

    // After the upload, status shows the ten entries and none of them new or newer locally.
    run = sync({"--config", config, "status"}, work);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.size(), 10);
    QCOMPARE(run.out.filter(QRegularExpression("^[N>] ")), QStringList());
}

// Rows: no fingerprint, the server key's own SHA256: form, and another key's.
void KestruneSyncTest::sftpHostKeyFingerprint_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("unknown key, no fingerprint") << "" << 2;
    QTest::newRow("the key's SHA256: form") << "key" << 0;
    QTest::newRow("another key's SHA256: form") << "other" << 2;
}

// Nobody is asked: an unknown host key is refused with what the user needs to check it (host, key
// type, fingerprint as ssh-keygen prints it), and --fingerprint in OpenSSH's form trusts exactly
// that key, kept in the trust file for the runs after it.
void KestruneSyncTest::sftpHostKeyFingerprint() {
    // Runs status against an SFTP server with the row's fingerprint, then checks the trust file
    // under the rig's config folder and a later run without any fingerprint.
    QFETCH(QString, given);
    QFETCH(int, exitCode);
    FtpTestServer sftp(FtpTestServer::Kind::Sshd);
    QString error;
    QVERIFY2(sftp.start(&error), qPrintable(error));
    writeServer(sftp);
    const QString config = rig->dir.filePath("sftp.txt");
    writeFileBytes(config,
                   settingsText(sftp, *rig, sftp.password(), sftp.params("www").RemoteFolder).toUtf8() +
                       "FTP_Protocol=sftp\r\n");
    const QString fingerprint = sftp.hostKeyFingerprint();
    // The key type is the second space-separated field of the server's known_hosts line.
    const QString keyType = sftp.knownHostsLine().section(u' ', 1, 1);
    QVERIFY2(fingerprint.startsWith("SHA256:") && !keyType.isEmpty(), qPrintable(sftp.knownHostsLine()));
    QStringList arguments{"--config", config, "status"};
    if (given == u"key") {
        arguments = QStringList{"--fingerprint", fingerprint} + arguments;
    } else if (given == u"other") {
        // Flips the lowest bit of the first byte, so the digest differs from the key's; the 32
        // zero bytes in value_or keep the index valid if parsing failed.
        QByteArray digest = parseHostKeyFingerprint(fingerprint).value_or(QByteArray(32, '\0'));
        digest[0] = char(digest.at(0) ^ 0x01);
        arguments = QStringList{"--fingerprint", formatHostKeyFingerprint(digest)} + arguments;
    }

    const Run run = sync(arguments, rig->dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QStringList trustFiles;
    // Searches the whole config folder for a file named trusted-certificates; only the first one
    // found is read.
    QDirIterator files(rig->dir.filePath("config"), {"trusted-certificates"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        trustFiles.append(files.next());
    const QByteArray trusted = trustFiles.isEmpty() ? QByteArray() : readFileBytes(trustFiles.first());
    // The line a kept key must have in the trust file: "ssh-host-key", host, port and fingerprint,
    // ended by a newline.
    const QByteArray kept =
        QStringLiteral("ssh-host-key %1 %2 %3\n").arg(sftp.host()).arg(sftp.port()).arg(fingerprint).toUtf8();
    if (exitCode == 0) {
        QVERIFY2(run.out.contains("N new.txt"), qPrintable(run.out.join('\n')));
        QVERIFY2(trusted.contains(kept), trusted.constData());
    } else {
        QCOMPARE(run.out, QStringList());
        // The key shown is the server's, whatever fingerprint was given.
        for (const QString& part :
             QStringList{sftp.host() + u':' + QString::number(sftp.port()), keyType, fingerprint})
            QVERIFY2(run.err.contains(part), qPrintable(part + " in\n" + run.err));
        // A refused key leaves no ssh-host-key line, also when a wrong fingerprint was given.
        QVERIFY2(!trusted.contains("ssh-host-key"), trusted.constData());
    }
    // What was kept holds for the next run, which names no fingerprint.
    QCOMPARE(sync({"--config", config, "status"}, rig->dir.path()).exitCode, exitCode);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication and runs the case; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(KestruneSyncTest)
#include "tst_kestrunesync.moc"
