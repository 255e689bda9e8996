#include "FtpTestServer.h"
#include "TestFiles.h"
#include "UploadRig.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <csignal>

namespace {

using namespace StandardTree;

struct Run {
    int exitCode = -1;
    QStringList out;
    QString err;
};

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
    return lines.join("\r\n") + "\r\n";
}

void emptyFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

class KestruneSyncTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { QVERIFY2(!passwordShown, "a password was printed"); }
    void cleanupTestCase() { server.stop(); }

    void statusUploadAllStatusRollback();
    void remoteListsServerTree();
    void uploadSendsOneFile();
    void exitStatusTellsWhatFailed_data();
    void exitStatusTellsWhatFailed();
    void interruptedRunEndsWith130_data();
    void interruptedRunEndsWith130();

private:
    // Runs the program in the working folder; every output it gives is checked for the password.
    Run sync(const QStringList& arguments, const QString& workingFolder);
    void writeSettings(const QString& file, const QString& password,
                       const QString& remoteFolder = QStringLiteral("/www"));

    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};
    std::unique_ptr<UploadRig> rig;
    bool passwordShown = false;
};

void KestruneSyncTest::initTestCase() {
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
}

void KestruneSyncTest::init() {
    emptyFolder(server.rootPath());
    rig = std::make_unique<UploadRig>();
    writeServer(server);
    writeLocal(*rig);
    writeSettings(rig->dir.filePath("params.txt"), server.password());
}

void KestruneSyncTest::writeSettings(const QString& file, const QString& password,
                                     const QString& remoteFolder) {
    writeFileBytes(file, settingsText(server, *rig, password, remoteFolder).toUtf8());
}

Run KestruneSyncTest::sync(const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");
    environment.insert("XDG_CONFIG_HOME", rig->dir.filePath("config"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRUNE_SYNC_PROGRAM), arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.out = out.split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    for (const QString& password : {server.password(), QStringLiteral("Wrong-Pass-99")}) {
        if (out.contains(password) || run.err.contains(password))
            passwordShown = true;
    }
    return run;
}

void KestruneSyncTest::statusUploadAllStatusRollback() {
    const QString work = rig->dir.path();
    const QString local = rig->localRoot();
    const QString temp = rig->tempFolder();

    Run run = sync({"status"}, work);
    QCOMPARE(run.exitCode, 0);
    // Standard output holds the rows alone; the log line of the listing goes to standard error.
    QCOMPARE(run.out, (QStringList{"N docs/", "< sub/", "> index.html", "N new.txt", "= same.txt",
                                   "N docs/readme.txt", "N sub/Bin/app.exe", "N sub/Bin/", "> sub/a.txt",
                                   "= sub/keep.txt"}));
    QCOMPARE(run.err, QStringLiteral("FTP List\n"));

    run = sync({"upload-all"}, work);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(rig->archives().size(), 1);
    const QString archive = rig->backupFolder() + rig->archives().first();
    // The run's own listing comes first: the command connects as the program does at start.
    QCOMPARE(run.out, QStringList{"FTP List"} + runLogLines(local, temp, archive));
    QCOMPARE(readServerFile(server, "www/sub/Bin/app.exe"), readFileBytes(local + "sub/Bin/app.exe"));

    run = sync({"status"}, work);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.size(), 10);
    QCOMPARE(run.out.filter(QRegularExpression("^[N>] ")), QStringList());

    run = sync({"rollback"}, work);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"FTP List", "FTP PUT (" + temp + "index.html) -> (index.html)",
                                   "FTP MakeDir (sub)", "FTP PUT (" + temp + "sub/a.txt) -> (a.txt)"}));
    QCOMPARE(readServerFile(server, "www/index.html"), kOldIndex);
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kOldA);
    QCOMPARE(rig->archives(), QStringList());

    // Nothing left to roll back: the script is told so.
    run = sync({"rollback"}, work);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());
}

void KestruneSyncTest::remoteListsServerTree() {
    // Read through --config from another working folder.
    const QString elsewhere = rig->dir.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    const Run run = sync({"--config", rig->dir.filePath("params.txt"), "remote"}, elsewhere);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.size(), 6);
    QCOMPARE(run.err, QStringLiteral("FTP List\n"));
    const QString time = "2023-01-10T12:00:00";
    const QStringList expected{"f 16 " + time + " index.html", "f 4 " + time + " same.txt",
                               "f 4 " + time + " remote-only.txt", "f 5 " + time + " sub/a.txt",
                               "f 4 " + time + " sub/keep.txt"};
    for (const QString& line : expected)
        QVERIFY2(run.out.contains(line), qPrintable(line + " in\n" + run.out.join('\n')));
    QCOMPARE(run.out.filter(QRegularExpression("^d \\d+ " + time + " sub/$")).size(), 1);
}

void KestruneSyncTest::uploadSendsOneFile() {
    const QString work = rig->dir.path();
    Run run = sync({"upload", "sub/a.txt"}, work);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"FTP List", "FTP List"}));
    QCOMPARE(readServerFile(server, "www/sub/a.txt"), kNewA);

    run = sync({"status"}, work);
    QVERIFY2(run.out.contains("= sub/a.txt"), qPrintable(run.out.join('\n')));
    QVERIFY(run.out.contains("> index.html"));
}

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
    QTest::newRow("server refuses a file") << QStringList{"upload-all"} << ""
                                           << "/www" << 1 << "";
}

void KestruneSyncTest::exitStatusTellsWhatFailed() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(QString, remoteFolder);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    writeSettings(rig->dir.filePath("params.txt"), password.isEmpty() ? server.password() : password,
                  remoteFolder);
    // A folder where the run would store new.txt.
    QDir().mkpath(server.rootPath() + "/www/new.txt");

    const Run run = sync(arguments, rig->dir.path());

    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.trimmed().isEmpty());
    // A command that prints data prints nothing else on standard output, also when it fails.
    if (arguments.contains(QStringLiteral("status")))
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out.join(u'|')));
    if (!error.isEmpty())
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
}

void KestruneSyncTest::interruptedRunEndsWith130_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("status") << "status";
    QTest::newRow("upload-all") << "upload-all";
}

// A server that takes the connection and never greets keeps the run waiting; Ctrl+C ends it with 130.
void KestruneSyncTest::interruptedRunEndsWith130() {
    QFETCH(QString, command);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QString settings = settingsText(server, *rig, server.password(), "/www");
    settings.replace("FTP_Port=" + QString::number(server.port()), "FTP_Port=" + QString::number(silent.serverPort()));
    writeFileBytes(rig->dir.filePath("params.txt"), settings.toUtf8());

    QProcess process;
    process.setWorkingDirectory(rig->dir.path());
    process.start(QStringLiteral(KESTRUNE_SYNC_PROGRAM), {command});
    QVERIFY(process.waitForStarted());
    QVERIFY(silent.waitForNewConnection(30000));
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(QStringLiteral("Interrupted")));
}

QTEST_GUILESS_MAIN(KestruneSyncTest)
#include "tst_kestrunesync.moc"
