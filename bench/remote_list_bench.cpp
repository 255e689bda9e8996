// Lists a remote tree of 500 folders and 5 000 files on a local pyftpdlib server, as the connection
// check does, and prints how long it took and how many commands each folder cost. --vsftpd lists
// from vsftpd instead (needs root), --pure-ftpd from pure-ftpd; --tls makes the server require explicit TLS (a self-signed
// certificate the bench trusts); --active uses active data connections instead of passive ones;
// --connections N lists over N connections (4 unless given, as the setting), their logins timed too.
// Beside the time, it prints the processor time the listing cost this process and the server's
// processes: on a busy machine the time swings with the load, the processor time much less.
#include "BenchOptions.h"
#include "FtpTestServer.h"
#include "ListingTree.h"
#include "TestCertificateGate.h"
#include "engine/AppState.h"
#include "engine/ConnectionPool.h"
#include "engine/RemoteListing.h"
#include "ftp/FtpSession.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/ConsoleUserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Processor time (user and system) of the processes started from this one, the server's, in ms.
qint64 serverProcessorMs() {
    QHash<qint64, qint64> parentOf;
    QHash<qint64, qint64> ticksOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ... utime stime ...": the fields after the name, which may hold spaces.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parentOf.insert(pid, fields.at(1).toLongLong());
        ticksOf.insert(pid, fields.at(11).toLongLong() + fields.at(12).toLongLong());
    }
    const qint64 self = getpid();
    qint64 ticks = 0;
    for (auto it = parentOf.constBegin(); it != parentOf.constEnd(); ++it) {
        for (qint64 ancestor = it.value(); ancestor > 1; ancestor = parentOf.value(ancestor, 0)) {
            if (ancestor == self) {
                ticks += ticksOf.value(it.key());
                break;
            }
        }
    }
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

qint64 ownProcessorMs() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<qint64>(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList options = app.arguments();
    FtpTestServer::Setup setup;
    if (options.contains(QStringLiteral("--tls")))
        setup.tls = FtpTestServer::Tls::Explicit;
    FtpTestServer::Kind kind = FtpTestServer::Kind::Pyftpdlib;
    if (options.contains(QStringLiteral("--vsftpd")))
        kind = FtpTestServer::Kind::Vsftpd;
    else if (options.contains(QStringLiteral("--pure-ftpd")))
        kind = FtpTestServer::Kind::PureFtpd;
    FtpTestServer server(kind, setup);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the FTP server: %s\n", qPrintable(error));
        return 1;
    }
    const int folders = buildListingTree(server.rootPath() + QStringLiteral("/site"));
    server.handOverRoot();

    ConsoleUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    TFTPConnectionParams params = server.params(QStringLiteral("/site"));
    params.Passive = !options.contains(QStringLiteral("--active"));
    TestCertificateGate gate;
    gate.trusted = {server.certificate()};
    state.settings.FTPConnections = connectionsOption(options);
    state.settings.FTPParams = params;
    std::printf("%s, %s, %s data connections, %d connection(s)\n", qPrintable(server.name()),
                setup.tls == FtpTestServer::Tls::None ? "plain" : "TLS", params.Passive ? "passive" : "active",
                state.settings.FTPConnections);
    auto ftpSession = std::make_unique<TFTPNonThrd>(state.translator, ui, params);
    // The bench counts the FTP commands the listing sends.
    FtpClient& ftp = ftpSession->iFTP();
    state.FTPSession = std::move(ftpSession);
    state.FTPSession->setCertificateGate(&gate);
    state.certificateGate = &gate;
    state.FTPSession->Execute();
    if (state.FTPSession->FTPConnectionState() != FCOK) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(state.FTPSession->FTErrorMessage()));
        return 1;
    }
    const QHash<QString, int> before = ftp.commandCounts();
    const qint64 ownBefore = ownProcessorMs();
    const qint64 serverBefore = serverProcessorMs();
    QElapsedTimer timer;
    timer.start();
    ConnectionPool pool(state);
    if (state.settings.FTPConnections > 1)
        pool.open();
    loadRemoteFileList(state, state.RemoteFileList, QString(), false);
    const qint64 elapsed = timer.elapsed();
    const qint64 ownUsed = ownProcessorMs() - ownBefore;
    const qint64 serverUsed = serverProcessorMs() - serverBefore;
    const QHash<QString, int> after = ftp.commandCounts();

    int listings = 0;
    int others = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const int sent = it.value() - before.value(it.key());
        std::printf("  %s: %d\n", qPrintable(it.key()), sent);
        if (it.key() == u"MLSD" || it.key() == u"LIST")
            listings += sent;
        else if (it.key() != u"PORT" && it.key() != u"EPRT" && it.key() != u"EPSV" && it.key() != u"PASV")
            others += sent;
    }
    // The commands of the session's own connection; the extra connections' are not seen here.
    std::printf("commands other than listings and their data connections: %d\n", others);
    std::printf("listed %d entries in %d folders: %lld ms, requests per folder: %.2f\n",
                state.RemoteFileList.count(), folders, static_cast<long long>(elapsed),
                static_cast<double>(listings) / folders);
    std::printf("processor time of the listing: client %lld ms, server %lld ms\n", static_cast<long long>(ownUsed),
                static_cast<long long>(serverUsed));
    return 0;
}
