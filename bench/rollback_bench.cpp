// Times an upload run and the Roll Back that undoes it, against a pyftpdlib server on 127.0.0.1: on
// a server that holds 1 000 files of 4 KiB in 50 folders, a run replaces 200 of them and adds 200
// new ones in 10 new folders; Roll Back then puts the 200 back, removes the 200 and the 10 folders.
// A Roll Back takes no longer than the run it undoes: both use the run's connections and the same
// way of sending files. --connections N: the number of simultaneous connections (4 unless given).

#include "BenchFtpServer.h"
#include "BenchOptions.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/Rollback.h"
#include "engine/Upload.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/ConsoleUserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 20; // 1 000 files
constexpr int kNewFolders = 10;
constexpr int kFilesPerNewFolder = 20; // 200 new files
constexpr int kChangedPerFolder = 4;   // 200 changed files
constexpr int kFileSize = 4096;

void writeFile(const QString& path, char fill, const QDateTime& time) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Flushed first: data written after the time is set would set it again.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kFileSize, fill)) != kFileSize ||
        !file.flush() || !file.setFileTime(time, QFileDevice::FileModificationTime))
        qFatal("cannot write %s", qPrintable(path));
}

QString filePath(const QString& root, const QString& prefix, int folder, int file) {
    return root + QStringLiteral("%1%2/file%3.bin").arg(prefix).arg(folder, 2, 10, QChar(u'0')).arg(file);
}

void connectOrFail(AppState& state) {
    if (!runConnectionCheck(state, state.settings.FTPParams) ||
        state.FTPSession->FTPConnectionState() != FCOK)
        qFatal("cannot connect to the bench server: %s", qPrintable(state.FTPSession->FTErrorMessage()));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/rollback_bench-XXXXXX"));
    const QString serverRoot = dir.filePath(QStringLiteral("server")) + QStringLiteral("/www/");
    const QString localRoot = dir.filePath(QStringLiteral("local")) + u'/';

    // The server and the local folder start alike, the server's files an hour older.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-7200);
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            writeFile(filePath(serverRoot, QStringLiteral("folder"), folder, file), 'a', old);
            writeFile(filePath(localRoot, QStringLiteral("folder"), folder, file), 'a', old);
        }
    }
    const QDateTime changed = QDateTime::currentDateTime().addSecs(-3600);
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kChangedPerFolder; ++file)
            writeFile(filePath(localRoot, QStringLiteral("folder"), folder, file * 5), 'b', changed);
    }
    for (int folder = 0; folder < kNewFolders; ++folder) {
        for (int file = 0; file < kFilesPerNewFolder; ++file)
            writeFile(filePath(localRoot, QStringLiteral("new"), folder, file), 'c', changed);
    }

    BenchServer server(dir.filePath(QStringLiteral("server")), dir.filePath(QStringLiteral("server.log")),
                       QString());
    if (!server.isRunning())
        qFatal("pyftpdlib did not start (is python3-pyftpdlib installed?)");
    ConsoleUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    state.settings.lfolder = localRoot;
    state.settings.lFldTemp = dir.filePath(QStringLiteral("temp")) + u'/';
    state.settings.lFldBck = dir.filePath(QStringLiteral("Bck")) + u'/';
    state.settings.FTPParams = server.params();
    state.settings.FTPParams.Encryption = FtpEncryption::plain;
    state.settings.FTPConnections = connectionsOption(app.arguments());
    std::printf("%d connection(s); %d changed and %d new files of %d bytes, %d new folders\n",
                state.settings.FTPConnections, kFolders * kChangedPerFolder, kNewFolders * kFilesPerNewFolder,
                kFileSize, kNewFolders);

    connectOrFail(state);
    QElapsedTimer timer;
    timer.start();
    uploadAll(state);
    std::printf("upload run: %lld ms\n", static_cast<long long>(timer.elapsed()));

    connectOrFail(state);
    timer.restart();
    const RollbackResult result = rollBackLastUpload(state);
    std::printf("roll back: %lld ms%s\n", static_cast<long long>(timer.elapsed()),
                result == RollbackResult::restored ? "" : " (incomplete)");
    return result == RollbackResult::restored ? 0 : 1;
}
