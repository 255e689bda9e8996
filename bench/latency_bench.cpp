// Times listing and Upload All over a slow link: a pyftpdlib server on 127.0.0.1 behind a proxy that
// holds every chunk 12.5 ms in each direction, on the control and on the passive data connections, so
// that each round trip costs 25 ms and replies in flight together pay it once, as on a real link.
// --server-delay instead has the server sleep 25 ms before each reply (the older way, which
// serialises the delays). Each step runs once with one connection and once with four:
//   list    a tree of 500 folders with ten files each (the tree of remote_list_bench), the extra
//           connections' logins included;
//   upload  Upload All of 1 000 new files of 4 KiB in 50 folders into an empty remote folder, from
//           the first command to the reloaded lists.
// The server logs every command; the replies waited for per uploaded file are counted from the
// commands it received during the four-connection upload, on all connections: each STOR waits for
// two replies (its opening and its completion), every other command for one; the data connections
// of the listings (EPSV/PASV before MLSD or LIST) and the folders' commands (MKD, CWD) are left out
// and counted per folder instead. The round trips per file are those of the one-connection upload,
// counted by the client (a batch of commands is one). --direct stores files directly under their names
// instead of renaming them into place (FTP_SafeUpload=0).
// --tls runs the FTP steps with TLS required (explicit, on control and data connections). The proxy
// cannot read the passive replies under TLS, so only the control connection is delayed then: the
// data connections go straight to the server, and the times leave out what each of them costs on a
// real link (its connection and handshake). The round trips per file are the client's own count and
// are the same either way.

#include "FtpTestServer.h"
#include "ListingTree.h"
#include "LoggedRun.h"
#include "TestCertificateGate.h"
#include "TestHostKeyGate.h"
#include "TransitDelayProxy.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/ConnectionPool.h"
#include "engine/RemoteListing.h"
#include "engine/Upload.h"
#include "ftp/FtpSession.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/ConsoleUserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRoundTripMs = 25;
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 20; // 1 000 files
constexpr int kFileSize = 4096;

void writeUploadTree(const QString& localRoot) {
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString path = localRoot + QStringLiteral("folder%1/").arg(folder, 2, 10, QChar(u'0'));
        QDir().mkpath(path);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            QFile out(path + QStringLiteral("file%1.bin").arg(file));
            if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(kFileSize, 'a')) != kFileSize)
                qFatal("cannot write %s", qPrintable(out.fileName()));
        }
    }
}

// The bench's server as the client reaches it: through the proxy when there is one.
quint16 reachedPort = 0;

TFTPConnectionParams reachedParams(const FtpTestServer& server, const QString& remoteFolder) {
    TFTPConnectionParams params = server.params(remoteFolder);
    if (reachedPort != 0)
        params.Port = reachedPort;
    return params;
}

void connectOrFail(AppState& state, const TFTPConnectionParams& params) {
    if (!runConnectionCheck(state, params) || state.FTPSession->FTPConnectionState() != FCOK)
        qFatal("cannot connect to the bench server: %s", qPrintable(state.FTPSession->FTErrorMessage()));
}

// The verb of each command line ("SITE CHMOD" and "SITE UTIME" as two words), counted.
QHash<QString, int> verbCounts(const QStringList& commands) {
    QHash<QString, int> counts;
    for (const QString& line : commands) {
        QString verb = line.section(u' ', 0, 0).toUpper();
        if (verb == u"SITE")
            verb += u' ' + line.section(u' ', 1, 1).toUpper();
        ++counts[verb];
    }
    return counts;
}

// Lists the tree of the session's remote folder with the given number of connections; the time of
// the extra logins and of the listing, in ms.
qint64 timeListing(AppState& state, FtpTestServer& server, int connections) {
    state.settings.FTPConnections = connections;
    QElapsedTimer timer;
    timer.start();
    TFileList list;
    int open = 1;
    runWhileReadingServerLog(server, state, [&state, &list, &open, connections] {
        ConnectionPool pool(state);
        if (connections > 1)
            pool.open();
        open = pool.size();
        loadRemoteFileList(state, list, QString(), false);
    });
    const qint64 elapsed = timer.elapsed();
    std::printf("list, %d connection(s) (%d open): %lld entries, %lld ms\n", connections, open,
                static_cast<long long>(list.count()), static_cast<long long>(elapsed));
    return elapsed;
}

struct UploadFigures {
    qint64 ms = 0;
    QHash<QString, int> verbs;
    // Of the session's own connection: every connection with one, a quarter or so with four.
    int roundTrips = 0;
};

// The FTP client counts its round trips; an SFTP session has no such count (0).
int roundTripsOf(RemoteSession& session) {
    auto* ftp = dynamic_cast<TFTPNonThrd*>(&session);
    return ftp ? ftp->iFTP().roundTrips() : 0;
}

// Upload All of the local tree into the empty remote folder, with the given number of connections.
UploadFigures timeUpload(AppState& state, FtpTestServer& server, const QString& remoteFolder, int connections) {
    QDir().mkpath(server.rootPath() + remoteFolder);
    server.handOverRoot();
    state.settings.FTPConnections = connections;
    state.settings.FTPParams = reachedParams(server, remoteFolder);
    connectOrFail(state, state.settings.FTPParams);
    int newEntries = 0;
    for (const TFldList& entry : std::as_const(state.LocalFileList))
        newEntries += entry.Action == kActionNew ? 1 : 0;
    const qsizetype commandsBefore = server.isSftp() ? 0 : server.receivedCommands().size();
    const int tripsBefore = roundTripsOf(*state.FTPSession);
    QElapsedTimer timer;
    timer.start();
    runWhileReadingServerLog(server, state, [&state] { uploadAll(state); });
    UploadFigures figures;
    figures.ms = timer.elapsed();
    figures.roundTrips = roundTripsOf(*state.FTPSession) - tripsBefore;
    if (!server.isSftp())
        figures.verbs = verbCounts(server.receivedCommands().mid(commandsBefore));
    std::printf("upload, %d connection(s): %d new entries, %lld ms\n", connections, newEntries,
                static_cast<long long>(figures.ms));
    return figures;
}

// The time of an lftp session with the commands, through the proxy, in ms. lftp reaches sftp://
// through the ssh program: the bench's server has a key of its own that nobody's known_hosts holds.
qint64 timeLftpSftp(const FtpTestServer& server, const QString& workFolder, const QStringList& commands) {
    QDir().mkpath(workFolder);
    const QStringList script = QStringList{
        QStringLiteral("set cmd:fail-exit yes"),
        QStringLiteral("set net:max-retries 1"),
        QStringLiteral("set sftp:connect-program \"ssh -a -x -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null\""),
        QStringLiteral("open -u %1,%2 -p %3 sftp://127.0.0.1").arg(server.user(), server.password()).arg(reachedPort),
    } + commands;
    // The password goes in a file only the bench reads, not on a command line others can see.
    QFile file(workFolder + QStringLiteral("/lftp-script"));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write((script.join(u'\n') + u'\n').toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.close();
    QProcess lftp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), workFolder);
    lftp.setProcessEnvironment(environment);
    lftp.setProcessChannelMode(QProcess::MergedChannels);
    lftp.setStandardOutputFile(workFolder + QStringLiteral("/lftp-output"));
    QElapsedTimer timer;
    timer.start();
    lftp.start(QStringLiteral("lftp"), {QStringLiteral("-f"), file.fileName()});
    if (!lftp.waitForFinished(30 * 60 * 1000) || lftp.exitStatus() != QProcess::NormalExit || lftp.exitCode() != 0)
        qFatal("lftp failed (%d), see %s/lftp-output", lftp.exitCode(), qPrintable(workFolder));
    return timer.elapsed();
}

void compareWithLftp(FtpTestServer& server, const QString& localRoot, const QString& workFolder) {
    // The SFTP servers keep the test user's files below a folder of their own.
    const auto remote = [&server](const QString& folder) { return server.params(folder).RemoteFolder; };
    const qint64 list =
        timeLftpSftp(server, workFolder, {QStringLiteral("cd ") + remote(QStringLiteral("/site")), QStringLiteral("find -l .")});
    std::printf("lftp sftp://, find -l of the listing tree: %lld ms\n", static_cast<long long>(list));
    for (const int parallel : {1, 4}) {
        const QString folder = QStringLiteral("/lftp%1").arg(parallel);
        QDir().mkpath(server.rootPath() + folder);
        server.handOverRoot();
        const qint64 upload = timeLftpSftp(
            server, workFolder,
            {QStringLiteral("mirror -R -P %1 %2 %3").arg(parallel).arg(localRoot, remote(folder))});
        std::printf("lftp sftp://, mirror -R -P %d of %d files: %lld ms\n", parallel, kFolders * kFilesPerFolder,
                    static_cast<long long>(upload));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool direct = app.arguments().contains(QStringLiteral("--direct"));
    const qsizetype sftpAt = app.arguments().indexOf(QStringLiteral("--sftp"));
    const bool sftp = sftpAt >= 0;
    const FtpTestServer::Kind kind = !sftp                                                  ? FtpTestServer::Kind::Pyftpdlib
                                     : app.arguments().value(sftpAt + 1) == u"proftpd" ? FtpTestServer::Kind::ProftpdSftp
                                                                                         : FtpTestServer::Kind::Sshd;
    const bool serverDelay = !sftp && app.arguments().contains(QStringLiteral("--server-delay"));
    const bool tls = !sftp && app.arguments().contains(QStringLiteral("--tls"));
    FtpTestServer::Setup setup;
    if (serverDelay)
        setup.replyDelayMs = kRoundTripMs;
    if (tls)
        setup.tls = FtpTestServer::Tls::Explicit;
    setup.logCommands = !sftp;
    FtpTestServer server(kind, setup);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the FTP server: %s\n", qPrintable(error));
        return 1;
    }
    const int folders = buildListingTree(server.rootPath() + QStringLiteral("/site"));
    server.handOverRoot();
    // Under TLS the proxy can read no reply: it forwards the control connection's bytes as they are.
    TransitDelayProxy proxy(server.port(), kRoundTripMs,
                            sftp || tls ? TransitDelayProxy::Mode::Raw : TransitDelayProxy::Mode::Ftp);
    if (!serverDelay) {
        if (!proxy.start(&error)) {
            std::fprintf(stderr, "cannot start the delay proxy: %s\n", qPrintable(error));
            return 1;
        }
        reachedPort = proxy.port();
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/latency_bench-XXXXXX"));
    const QString localRoot = dir.filePath(QStringLiteral("local")) + u'/';
    ConsoleUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    TestCertificateGate gate;
    gate.trusted = {server.certificate()};
    state.certificateGate = &gate;
    TestHostKeyGate hostKeys;
    if (sftp)
        hostKeys.trusted = server.hostKeyFingerprint();
    state.hostKeyGate = &hostKeys;
    state.settings.lfolder = localRoot;
    state.settings.lFldTemp = dir.filePath(QStringLiteral("temp")) + u'/';
    state.settings.lFldBck = dir.filePath(QStringLiteral("Bck")) + u'/';
    state.settings.lSafeUpload = !direct;
    writeUploadTree(localRoot);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%s%s, %s %d ms, %s uploads; %d folders to list\n", qPrintable(server.name()),
                tls ? " (TLS)" : "", serverDelay ? "every reply late by" : "round trip in transit",
                kRoundTripMs, direct ? "direct" : "safe", folders);

    state.FTPSession = state.sessionFactory(state.translator, ui, reachedParams(server, QStringLiteral("/site")));
    state.FTPSession->setCertificateGate(&gate);
    state.FTPSession->setHostKeyGate(&hostKeys);
    state.FTPSession->Execute();
    if (state.FTPSession->FTPConnectionState() != FCOK) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(state.FTPSession->FTErrorMessage()));
        return 1;
    }
    state.settings.FTPParams = reachedParams(server, QStringLiteral("/site"));
    const qint64 listOne = timeListing(state, server, 1);
    const qint64 listFour = timeListing(state, server, 4);

    const UploadFigures uploadOne = timeUpload(state, server, QStringLiteral("/up1"), 1);
    const UploadFigures uploadFour = timeUpload(state, server, QStringLiteral("/up4"), 4);

    if (sftp) {
        compareWithLftp(server, localRoot, dir.filePath(QStringLiteral("lftp")));
        std::printf("latency %d ms, SFTP: list 1 conn %lld ms, 4 conn %lld ms; upload 1 conn %lld ms, 4 conn %lld ms\n",
                    kRoundTripMs, static_cast<long long>(listOne), static_cast<long long>(listFour),
                    static_cast<long long>(uploadOne.ms), static_cast<long long>(uploadFour.ms));
        return 0;
    }
    const QHash<QString, int>& verbs = uploadFour.verbs;
    QStringList breakdown;
    for (auto it = verbs.begin(); it != verbs.end(); ++it)
        breakdown.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    breakdown.sort();
    std::printf("commands of the 4-connection upload: %s\n", qPrintable(breakdown.join(QStringLiteral(", "))));
    const int files = verbs.value(QStringLiteral("STOR"));
    const int listings = verbs.value(QStringLiteral("MLSD")) + verbs.value(QStringLiteral("LIST"));
    const int dataConnections = verbs.value(QStringLiteral("EPSV")) + verbs.value(QStringLiteral("PASV"));
    const int fileReplies = (dataConnections - listings) + 2 * files + verbs.value(QStringLiteral("MFMT")) +
                            verbs.value(QStringLiteral("SITE UTIME")) + verbs.value(QStringLiteral("MDTM")) +
                            verbs.value(QStringLiteral("RNFR")) + verbs.value(QStringLiteral("RNTO")) +
                            verbs.value(QStringLiteral("DELE")) + verbs.value(QStringLiteral("SITE CHMOD"));
    const int folderCommands = verbs.value(QStringLiteral("MKD")) + verbs.value(QStringLiteral("CWD"));
    const double perFile = files > 0 ? static_cast<double>(fileReplies) / files : 0.0;
    std::printf("files stored %d, replies per file %.2f; folders made %d, their commands per folder %.2f\n", files,
                perFile, verbs.value(QStringLiteral("MKD")),
                static_cast<double>(folderCommands) / std::max(1, verbs.value(QStringLiteral("MKD"))));
    // With one connection every command went over the session's own: the commands that are not a
    // file's (folders, listings, logins) go one at a time, and what is left of the round trips is the
    // files'.
    const QHash<QString, int>& single = uploadOne.verbs;
    int allCommands = 0;
    for (const int count : single)
        allCommands += count;
    const int singleFiles = single.value(QStringLiteral("STOR"));
    const int singleFileCommands =
        (single.value(QStringLiteral("EPSV")) + single.value(QStringLiteral("PASV")) -
         single.value(QStringLiteral("MLSD")) - single.value(QStringLiteral("LIST"))) +
        singleFiles + single.value(QStringLiteral("MFMT")) + single.value(QStringLiteral("SITE UTIME")) +
        single.value(QStringLiteral("MDTM")) + single.value(QStringLiteral("MLST")) +
        single.value(QStringLiteral("RNFR")) + single.value(QStringLiteral("RNTO")) +
        single.value(QStringLiteral("DELE")) + single.value(QStringLiteral("SITE CHMOD")) +
        // Closes a passive port a batch opened for a transfer that did not follow, in the write of
        // the command that did: no round trip of its own.
        single.value(QStringLiteral("ABOR"));
    const int fileTrips = uploadOne.roundTrips - (allCommands - singleFileCommands);
    std::printf("1-connection upload: %d round trips, %d of them for %d files: %.2f per file\n",
                uploadOne.roundTrips, fileTrips, singleFiles,
                singleFiles > 0 ? static_cast<double>(fileTrips) / singleFiles : 0.0);
    std::printf("ratios: list %.2f, upload %.2f\n", static_cast<double>(listOne) / std::max<qint64>(1, listFour),
                static_cast<double>(uploadOne.ms) / std::max<qint64>(1, uploadFour.ms));

    std::printf("latency %d ms: list 1 conn %lld ms, 4 conn %lld ms; upload 1 conn %lld ms, 4 conn %lld ms; "
                "replies per file %.2f\n",
                kRoundTripMs, static_cast<long long>(listOne), static_cast<long long>(listFour),
                static_cast<long long>(uploadOne.ms), static_cast<long long>(uploadFour.ms), perFile);
    return 0;
}
