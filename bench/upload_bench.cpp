// Times an upload run against a pyftpdlib server on 127.0.0.1: 1 000 files of 4 KiB in 50 folders
// are uploaded as new, then 200 of them change and the run is timed (the downloads of the replaced
// files, the archive, the uploads and the reloads of both lists). The server logs every command it
// receives; the last lines give the archive's share of the second run and the run's time, commands
// per file, and the round trips of its first connection (all of them with --connections 1).
// --tls: the server requires explicit TLS on control and data connections (a self-signed
// certificate the bench trusts); --active: active data connections instead of passive ones;
// --direct: files are stored directly under their names (FTP_SafeUpload=0) instead of being renamed
// into place; --connections N: the number of simultaneous connections (4 unless given, as the setting).

#include "BenchFtpServer.h"
#include "BenchOptions.h"
#include "RunStepClock.h"
#include "TestCertificateGate.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/Upload.h"
#include "ftp/FtpSession.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/ConsoleUserInterface.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 20; // 1 000 files
constexpr int kChangedFiles = 200;
constexpr int kFileSize = 4096;

void writeFile(const QString& path, char fill, const QDateTime& time) {
    QFile file(path);
    // Flushed first: data written after the time is set would set it again.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kFileSize, fill)) != kFileSize ||
        !file.flush() || !file.setFileTime(time, QFileDevice::FileModificationTime))
        qFatal("cannot write %s", qPrintable(path));
}

QString filePath(const QString& localRoot, int folder, int file) {
    return localRoot + QStringLiteral("folder%1/file%2.bin").arg(folder, 2, 10, QChar(u'0')).arg(file);
}

void connectOrFail(AppState& state, const TFTPConnectionParams& params) {
    if (!runConnectionCheck(state, params) || state.FTPSession->FTPConnectionState() != FCOK)
        qFatal("cannot connect to the bench server: %s", qPrintable(state.FTPSession->FTErrorMessage()));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/upload_bench-XXXXXX"));
    const QString serverRoot = dir.filePath(QStringLiteral("server"));
    const QString localRoot = dir.filePath(QStringLiteral("local")) + u'/';
    // One file on the server: against an empty remote folder nothing would count as new.
    QDir().mkpath(serverRoot + QStringLiteral("/www"));
    QFile marker(serverRoot + QStringLiteral("/www/marker.txt"));
    if (!marker.open(QIODevice::WriteOnly))
        qFatal("cannot prepare the server folder");
    marker.close();

    const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
    for (int folder = 0; folder < kFolders; ++folder) {
        QDir().mkpath(localRoot + QStringLiteral("folder%1").arg(folder, 2, 10, QChar(u'0')));
        for (int file = 0; file < kFilesPerFolder; ++file)
            writeFile(filePath(localRoot, folder, file), 'a', written);
    }

    const QStringList options = app.arguments();
    const bool tls = options.contains(QStringLiteral("--tls"));
    QString certificate;
    if (tls) {
        certificate = dir.filePath(QStringLiteral("server.pem"));
        if (QProcess::execute(QStringLiteral("openssl"),
                              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                               QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=bench.invalid"),
                               QStringLiteral("-keyout"), certificate, QStringLiteral("-out"), certificate}) != 0)
            qFatal("openssl could not make the certificate");
    }
    BenchServer server(serverRoot, dir.filePath(QStringLiteral("server.log")), certificate);
    if (!server.isRunning())
        qFatal("pyftpdlib did not start (is python3-pyftpdlib installed?)");
    ConsoleUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    TestCertificateGate gate;
    if (tls)
        gate.trusted = QSslCertificate::fromPath(certificate);
    state.certificateGate = &gate;
    state.settings.lfolder = localRoot;
    state.settings.lFldTemp = dir.filePath(QStringLiteral("temp")) + u'/';
    state.settings.lFldBck = dir.filePath(QStringLiteral("Bck")) + u'/';
    state.settings.FTPParams = server.params();
    state.settings.FTPParams.Encryption = tls ? FtpEncryption::explicitTls : FtpEncryption::plain;
    state.settings.FTPParams.Passive = !options.contains(QStringLiteral("--active"));
    state.settings.lSafeUpload = !options.contains(QStringLiteral("--direct"));
    state.settings.FTPConnections = connectionsOption(options);
    std::printf("%s, %s data connections, %s uploads, %d connection(s)\n", tls ? "TLS" : "plain",
                state.settings.FTPParams.Passive ? "passive" : "active", state.settings.lSafeUpload ? "safe" : "direct",
                state.settings.FTPConnections);

    QElapsedTimer timer;
    connectOrFail(state, state.settings.FTPParams);
    timer.start();
    uploadAll(state);
    std::printf("first run, %d new files: %lld ms\n", kFolders * kFilesPerFolder,
                static_cast<long long>(timer.elapsed()));

    // Every tenth file of each folder's first half changes, spread over all folders.
    const QDateTime changed = QDateTime::currentDateTime().addSecs(3600);
    int changedCount = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kChangedFiles / kFolders; ++file, ++changedCount)
            writeFile(filePath(localRoot, folder, file * 5), 'b', changed);
    }
    connectOrFail(state, state.settings.FTPParams);
    const qint64 commandsBefore = server.commandsReceived();
    FtpClient& ownConnection = dynamic_cast<TFTPNonThrd&>(*state.FTPSession).iFTP();
    const int tripsBefore = ownConnection.roundTrips();
    RunStepClock clock(timer);
    state.ActivityLog.attachTarget(&clock);
    timer.restart();
    uploadAll(state);
    const qint64 elapsed = timer.elapsed();
    state.ActivityLog.attachTarget(nullptr);
    const qint64 archiveWait = clock.backup - clock.lastGet;
    std::printf("archive of %d replaced files: written from the first download on, done %lld ms after the last "
                "one: %.1f%% of the run\n",
                changedCount, static_cast<long long>(archiveWait),
                100.0 * static_cast<double>(archiveWait) / static_cast<double>(std::max<qint64>(elapsed, 1)));
    const qint64 commands = server.commandsReceived() - commandsBefore;
    std::printf("upload-all %d files: %lld ms, commands per file: %.2f\n", changedCount,
                static_cast<long long>(elapsed), static_cast<double>(commands) / changedCount);
    // All of the run's round trips with one connection; the first connection's share with more.
    const int trips = ownConnection.roundTrips() - tripsBefore;
    std::printf("round trips of the first connection: %d, %.2f per changed file (all steps of the run)\n",
                trips, static_cast<double>(trips) / changedCount);
    return 0;
}
