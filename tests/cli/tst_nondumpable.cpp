#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// The settings of a run that goes straight to connecting to the silent server.
QByteArray settingsFor(quint16 port, const QString& folder) {
    const QStringList lines{
        "lfolder=" + folder + "/local/", "lFldTemp=" + folder + "/temp/", "lFldBck=" + folder + "/Bck/",
        "lSucesfullFTPConnect=1",        "FTP_Host=127.0.0.1",            "FTP_Port=" + QString::number(port),
        "FTP_Username=webmaster",        "FTP_Password=Secret-4711",      "FTP_RemoteFolder=",
        "lExcludedFolders=",             "lLanguage=EN",
    };
    return (lines.join("\r\n") + "\r\n").toUtf8();
}

QStringList coreFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("core*")}, QDir::Files);
}

// Starts the program in the folder with core files allowed, waits until it has connected to the
// server (so it is well inside main), and crashes it.
bool crashWhileConnected(const QString& program, const QStringList& arguments, const QString& folder,
                         QTcpServer& server, QString* problem) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
    });
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *problem = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    if (!server.waitForNewConnection(20000)) {
        process.kill();
        process.waitForFinished(10000);
        *problem = QStringLiteral("%1 did not connect").arg(program);
        return false;
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGSEGV);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::CrashExit) {
        *problem = QStringLiteral("%1 did not end by the signal").arg(program);
        return false;
    }
    return true;
}

} // namespace

class NonDumpableTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void crashLeavesNoCore_data();
    void crashLeavesNoCore();
};

// Both halves of the check depend on the machine writing core files into the working folder: a
// dumpable program that crashes must leave one, or the absence of one proves nothing.
void NonDumpableTest::initTestCase() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess sleeper;
    sleeper.setWorkingDirectory(folder.path());
    sleeper.setChildProcessModifier([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
    });
    sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(sleeper.processId()), SIGSEGV);
    QVERIFY(sleeper.waitForFinished());
    if (coreFilesIn(folder.path()).isEmpty())
        QSKIP("this machine writes no core file into the working folder (see kernel.core_pattern)");
}

void NonDumpableTest::crashLeavesNoCore_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("withConfigOption");
    const QString folder = QFileInfo(QStringLiteral(KESTRUNE_SYNC_PROGRAM)).absolutePath();
    QTest::newRow("kestrune-sync") << QStringLiteral(KESTRUNE_SYNC_PROGRAM) << true;
    QTest::newRow("kestrune") << folder + QStringLiteral("/kestrune") << false;
}

// The password is in the program's memory while it logs in: a crash then must not write it to disk.
void NonDumpableTest::crashLeavesNoCore() {
    QFETCH(QString, program);
    QFETCH(bool, withConfigOption);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Listening is enough: the system completes the connection, and the program then waits in vain
    // for the greeting.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QFile settings(folder.filePath(QStringLiteral("params.txt")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(settingsFor(silent.serverPort(), folder.path()));
    settings.close();
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("local"))));
    const QStringList arguments = withConfigOption
                                      ? QStringList{QStringLiteral("--config"), settings.fileName(),
                                                    QStringLiteral("status")}
                                      : QStringList{};
    QString problem;
    QVERIFY2(crashWhileConnected(program, arguments, folder.path(), silent, &problem), qPrintable(problem));
    QCOMPARE(coreFilesIn(folder.path()), QStringList());
}

QTEST_GUILESS_MAIN(NonDumpableTest)
#include "tst_nondumpable.moc"
