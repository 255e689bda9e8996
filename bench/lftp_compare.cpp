// Runs the upload jobs people script with lftp, once with kestrune-sync as a user runs it and once
// with lftp, against the same server, and prints their times side by side:
//   loopback  1 000 new files of 4 KiB in 50 folders, vsftpd on 127.0.0.1; lftp `mirror -R`
//   distance  200 new files of 4 KiB in 10 folders, pyftpdlib behind a proxy that holds every chunk
//             12.5 ms in each direction (a 25 ms round trip); lftp `mirror -R -P 4`
//   replace   2 000 text files of a site (17 MB) replaced on pyftpdlib on 127.0.0.1, the old ones
//             kept in a 7z; lftp `mirror -P 4` down, `7zz a`, `mirror -R -P 4` up
// kestrune-sync runs `upload-all` with safe uploads and four connections, and once more with one.
// Each figure is a whole command (or the three of lftp's replace) from its start to its exit, logins
// and listings included; the server's log gives the commands each sent. Every job gets a remote
// folder of its own per run, so that every run starts from the same state.
// --job NAME runs only that job; --trace shows what each tool printed, each line stamped with the
// time since the tool started; --four-only leaves out kestrune-sync's one-connection runs.

#include "FtpTestServer.h"
#include "SiteTextCorpus.h"
#include "TransitDelayProxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRoundTripMs = 25;
constexpr int kSmallFileSize = 4096;

// Where a run's server is reached, and where it keeps the remote folder's tree on disk.
struct Target {
    FtpTestServer& server;
    quint16 port = 0; // the proxy's, when there is one
};

void writeSmallFiles(const QString& root, int folders, int filesPerFolder) {
    for (int folder = 0; folder < folders; ++folder) {
        const QString path = root + QStringLiteral("folder%1/").arg(folder, 2, 10, QChar(u'0'));
        QDir().mkpath(path);
        for (int file = 0; file < filesPerFolder; ++file) {
            QFile out(path + QStringLiteral("file%1.bin").arg(file));
            if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(kSmallFileSize, 'a')) != kSmallFileSize)
                qFatal("cannot write %s", qPrintable(out.fileName()));
        }
    }
}

struct Figure {
    qint64 ms = 0;
    qint64 commands = 0;
    QHash<QString, int> verbs;
};

QHash<QString, int> verbCounts(const QStringList& commands) {
    QHash<QString, int> counts;
    for (const QString& line : commands)
        ++counts[line.section(u' ', 0, 0).toUpper()];
    return counts;
}

// Times the work and counts the commands the server received meanwhile.
Figure measure(FtpTestServer& server, const std::function<void()>& work) {
    const qsizetype before = server.receivedCommands().size();
    QElapsedTimer timer;
    timer.start();
    work();
    Figure figure;
    figure.ms = timer.elapsed();
    const QStringList commands = server.receivedCommands().mid(before);
    figure.commands = commands.size();
    figure.verbs = verbCounts(commands);
    return figure;
}

// --trace: every line a tool prints is shown with the milliseconds since it started, so that the
// phases of a run (login, listing, folders, uploads, archive, exit) can be told apart.
bool traceOutput = false;
// --four-only: the one-connection runs of the upload jobs are left out (they take minutes at a distance).
bool skipOneConnection = false;

void runOrFail(const QString& program, const QStringList& arguments, const QString& workFolder) {
    QProcess process;
    process.setWorkingDirectory(workFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the user's own configuration is read or written.
    environment.insert(QStringLiteral("HOME"), workFolder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), workFolder + QStringLiteral("/config"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray output;
    const auto takeLines = [&](bool all) {
        while (process.canReadLine() || (all && process.bytesAvailable() > 0)) {
            const QByteArray line = process.readLine();
            output += line;
            std::printf("  %7lld ms  %s\n", static_cast<long long>(clock.elapsed()),
                        line.trimmed().right(160).constData());
        }
    };
    // Read as it comes when traced, each line stamped when it arrived.
    while (traceOutput && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        takeLines(false);
    }
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(30 * 60 * 1000);
    if (traceOutput)
        takeLines(true);
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed (%d): %s", qPrintable(program), process.exitCode(),
               QByteArray(output + process.readAll()).right(2000).constData());
    if (traceOutput)
        std::printf("  %7lld ms  (%s ended)\n", static_cast<long long>(clock.elapsed()),
                    qPrintable(QFileInfo(program).fileName()));
}

// kestrune-sync's settings for the job, in a folder of the run's own.
QString writeSyncSettings(const QString& workFolder, const QString& localRoot, const Target& target,
                          const QString& remoteFolder, int connections) {
    const QStringList lines{
        QStringLiteral("lfolder=") + localRoot,
        QStringLiteral("lFldTemp=") + workFolder + QStringLiteral("/temp/"),
        QStringLiteral("lFldBck=") + workFolder + QStringLiteral("/Bck/"),
        QStringLiteral("lSucesfullFTPConnect=1"),
        QStringLiteral("FTP_Host=127.0.0.1"),
        QStringLiteral("FTP_Port=") + QString::number(target.port),
        QStringLiteral("FTP_Username=") + target.server.user(),
        QStringLiteral("FTP_Password=") + target.server.password(),
        QStringLiteral("FTP_RemoteFolder=") + remoteFolder,
        QStringLiteral("lExcludedFolders="),
        QStringLiteral("lLanguage=EN"),
        QStringLiteral("lExcludeBelow=1"),
        QStringLiteral("FTP_Encryption=plain"),
        QStringLiteral("FTP_Passive=1"),
        QStringLiteral("FTP_SafeUpload=1"),
        QStringLiteral("FTP_Connections=") + QString::number(connections),
    };
    const QString file = workFolder + QStringLiteral("/params.txt");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write((lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file));
    return file;
}

Figure runKestrune(const Target& target, const QString& localRoot, const QString& remoteFolder,
                   const QString& workFolder, int connections) {
    QDir().mkpath(workFolder);
    const QString settings = writeSyncSettings(workFolder, localRoot, target, remoteFolder, connections);
    return measure(target.server, [&] {
        runOrFail(QStringLiteral(KESTRUNE_SYNC_PROGRAM),
                  {QStringLiteral("--config"), settings, QStringLiteral("upload-all")}, workFolder);
    });
}

// One lftp session running the commands; the login and settings lines come first.
void runLftp(const Target& target, const QString& workFolder, const QStringList& commands) {
    QDir().mkpath(workFolder);
    const QStringList script = QStringList{
        QStringLiteral("set cmd:fail-exit yes"),
        QStringLiteral("set ftp:ssl-allow no"),
        QStringLiteral("set net:max-retries 1"),
        QStringLiteral("set net:timeout 60"),
        QStringLiteral("open -u %1,%2 -p %3 ftp://127.0.0.1")
            .arg(target.server.user(), target.server.password())
            .arg(target.port),
    } + commands;
    // The password is in a file only the bench reads, not on a command line others can see.
    const QString file = workFolder + QStringLiteral("/lftp-script");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        out.write((script.join(u'\n') + u'\n').toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file));
    out.close();
    runOrFail(QStringLiteral("lftp"), {QStringLiteral("-f"), file}, workFolder);
}

void makeRemoteFolder(FtpTestServer& server, const QString& remoteFolder) {
    QDir().mkpath(server.rootPath() + remoteFolder);
}

void printFigure(const char* job, const char* who, const Figure& figure) {
    QStringList verbs;
    for (auto it = figure.verbs.begin(); it != figure.verbs.end(); ++it)
        verbs.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    verbs.sort();
    std::printf("%-9s %-26s %8lld ms  %6lld commands (%s)\n", job, who, static_cast<long long>(figure.ms),
                static_cast<long long>(figure.commands), qPrintable(verbs.join(QStringLiteral(", "))));
    std::fflush(stdout);
}

struct JobResult {
    QString job;
    qint64 kestruneOne = 0;
    qint64 kestruneFour = 0;
    qint64 lftp = 0;
    QString lftpCommand;
};

// Uploads of new files: each tool into a remote folder of its own.
JobResult uploadJob(const char* job, const Target& target, const QString& work, int folders, int filesPerFolder,
                    const QString& lftpMirror) {
    const QString localRoot = work + QStringLiteral("/local/");
    writeSmallFiles(localRoot, folders, filesPerFolder);
    const QString one = QStringLiteral("/%1-k1").arg(QLatin1String(job));
    const QString four = QStringLiteral("/%1-k4").arg(QLatin1String(job));
    const QString lftpFolder = QStringLiteral("/%1-lftp").arg(QLatin1String(job));
    for (const QString& folder : {one, four, lftpFolder})
        makeRemoteFolder(target.server, folder);
    target.server.handOverRoot();

    JobResult result{QString::fromLatin1(job), 0, 0, 0, lftpMirror};
    Figure kestruneOne;
    if (!skipOneConnection) {
        kestruneOne = runKestrune(target, localRoot, one, work + QStringLiteral("/k1"), 1);
        printFigure(job, "kestrune-sync, 1 conn", kestruneOne);
    }
    const Figure kestruneFour = runKestrune(target, localRoot, four, work + QStringLiteral("/k4"), 4);
    printFigure(job, "kestrune-sync, 4 conn", kestruneFour);
    const Figure lftp = measure(target.server, [&] {
        runLftp(target, work + QStringLiteral("/lftp"),
                {lftpMirror + QStringLiteral(" ") + localRoot + QStringLiteral(" ") + lftpFolder});
    });
    printFigure(job, qPrintable(QStringLiteral("lftp ") + lftpMirror), lftp);
    result.kestruneOne = kestruneOne.ms;
    result.kestruneFour = kestruneFour.ms;
    result.lftp = lftp.ms;
    return result;
}

// Every file of the site changed locally: the old versions are kept in a 7z, then replaced.
JobResult replaceJob(const Target& target, const QString& work) {
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    const QDateTime edited = QDateTime::currentDateTime().addDays(-1);
    const QString localRoot = work + QStringLiteral("/local/");
    writeSiteTextCorpus(localRoot, {2000, 40, 17 * 1000 * 1000, 77, edited});
    for (const char* folder : {"/replace-k1", "/replace-k4", "/replace-lftp"})
        writeSiteTextCorpus(target.server.rootPath() + QLatin1String(folder) + u'/',
                            {2000, 40, 17 * 1000 * 1000, 20240517, old});
    target.server.handOverRoot();

    JobResult result{QStringLiteral("replace"), 0, 0, 0,
                     QStringLiteral("mirror -P 4, 7zz a, mirror -R -P 4")};
    const Figure kestruneOne =
        runKestrune(target, localRoot, QStringLiteral("/replace-k1"), work + QStringLiteral("/k1"), 1);
    printFigure("replace", "kestrune-sync, 1 conn", kestruneOne);
    const Figure kestruneFour =
        runKestrune(target, localRoot, QStringLiteral("/replace-k4"), work + QStringLiteral("/k4"), 4);
    printFigure("replace", "kestrune-sync, 4 conn", kestruneFour);
    const QString lftpWork = work + QStringLiteral("/lftp");
    const QString oldCopy = lftpWork + QStringLiteral("/old");
    const Figure lftp = measure(target.server, [&] {
        runLftp(target, lftpWork, {QStringLiteral("mirror -P 4 /replace-lftp ") + oldCopy});
        runOrFail(QStringLiteral("7zz"),
                  {QStringLiteral("a"), QStringLiteral("-bd"), lftpWork + QStringLiteral("/backup.7z"),
                   oldCopy + QStringLiteral("/*")},
                  lftpWork);
        runLftp(target, lftpWork, {QStringLiteral("mirror -R -P 4 ") + localRoot + QStringLiteral(" /replace-lftp")});
    });
    printFigure("replace", "lftp mirror, 7zz, mirror -R", lftp);
    result.kestruneOne = kestruneOne.ms;
    result.kestruneFour = kestruneFour.ms;
    result.lftp = lftp.ms;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype jobAt = arguments.indexOf(QStringLiteral("--job"));
    const QString onlyJob = jobAt >= 0 ? arguments.value(jobAt + 1) : QString();
    traceOutput = arguments.contains(QStringLiteral("--trace"));
    skipOneConnection = arguments.contains(QStringLiteral("--four-only"));
    const auto wanted = [&onlyJob](const char* job) { return onlyJob.isEmpty() || onlyJob == QLatin1String(job); };
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/lftp_compare-XXXXXX"));
    QList<JobResult> results;
    QString error;

    if (wanted("loopback")) {
        FtpTestServer::Setup setup;
        setup.logCommands = true;
        FtpTestServer vsftpd(FtpTestServer::Kind::Vsftpd, setup);
        if (!vsftpd.start(&error))
            qFatal("cannot start vsftpd: %s", qPrintable(error));
        results.append(uploadJob("loopback", {vsftpd, vsftpd.port()}, dir.filePath(QStringLiteral("loopback")), 50,
                                 20, QStringLiteral("mirror -R")));
    }
    if (wanted("distance")) {
        FtpTestServer::Setup setup;
        setup.logCommands = true;
        FtpTestServer pyftpdlib(FtpTestServer::Kind::Pyftpdlib, setup);
        if (!pyftpdlib.start(&error))
            qFatal("cannot start pyftpdlib: %s", qPrintable(error));
        TransitDelayProxy proxy(pyftpdlib.port(), kRoundTripMs, TransitDelayProxy::Mode::Ftp);
        if (!proxy.start(&error))
            qFatal("cannot start the delay proxy: %s", qPrintable(error));
        results.append(uploadJob("distance", {pyftpdlib, proxy.port()}, dir.filePath(QStringLiteral("distance")), 10,
                                 20, QStringLiteral("mirror -R -P 4")));
    }
    if (wanted("replace")) {
        FtpTestServer::Setup setup;
        setup.logCommands = true;
        FtpTestServer pyftpdlib(FtpTestServer::Kind::Pyftpdlib, setup);
        if (!pyftpdlib.start(&error))
            qFatal("cannot start pyftpdlib: %s", qPrintable(error));
        results.append(replaceJob({pyftpdlib, pyftpdlib.port()}, dir.filePath(QStringLiteral("replace"))));
    }

    std::printf("\n%-9s %12s %12s %12s %8s %8s  lftp's command\n", "job", "kestrune 1", "kestrune 4", "lftp",
                "4/lftp", "1/lftp");
    for (const JobResult& result : results)
        std::printf("%-9s %9lld ms %9lld ms %9lld ms %8.2f %8.2f  %s\n", qPrintable(result.job),
                    static_cast<long long>(result.kestruneOne), static_cast<long long>(result.kestruneFour),
                    static_cast<long long>(result.lftp),
                    static_cast<double>(result.kestruneFour) / static_cast<double>(std::max<qint64>(1, result.lftp)),
                    static_cast<double>(result.kestruneOne) / static_cast<double>(std::max<qint64>(1, result.lftp)),
                    qPrintable(result.lftpCommand));
    return 0;
}
