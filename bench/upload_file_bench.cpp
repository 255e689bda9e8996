// Times Upload file over a slow link: a pyftpdlib server on 127.0.0.1 that answers every command
// (and greets every connection) 50 ms late, each connection on a thread of its own, holding the
// same 50 000 small files in 50 folders as the local folder, but for one changed file in the middle.
// Printed: the Upload file of that one file (its folder listed again first, the old file fetched and
// archived, the new one sent, and then its folder read again on both sides); the one-folder reload
// alone; and the reload of both whole lists that Upload file used to end with, for comparison.
// --files N and --delay MS change the size of the tree and the delay; --connections N the number of
// simultaneous connections (the setting's default unless given).

#include "BenchOptions.h"
#include "FtpTestServer.h"
#include "TestCertificateGate.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/FolderReload.h"
#include "engine/LocalScan.h"
#include "engine/Upload.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/ConsoleUserInterface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kFolders = 50;

int intOption(const QStringList& arguments, const QString& name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    bool ok = false;
    const int value = at < 0 ? 0 : arguments.value(at + 1).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

QString folderName(int folder) {
    return QStringLiteral("folder%1/").arg(folder, 2, 10, QChar(u'0'));
}

// The same small file on both sides, with the same time: every entry "=".
void writeTrees(const QString& localRoot, const QString& remoteRoot, int files) {
    const QDateTime time(QDate(2024, 1, 10), QTime(10, 0));
    for (int folder = 0; folder < kFolders; ++folder) {
        for (const QString& root : {localRoot, remoteRoot})
            QDir().mkpath(root + folderName(folder));
    }
    for (int file = 0; file < files; ++file) {
        const QString path = folderName(file % kFolders) + QStringLiteral("file%1.txt").arg(file);
        for (const QString& root : {localRoot, remoteRoot}) {
            writeFileBytes(root + path, "same");
            setModificationTime(root + path, time);
        }
    }
}

qint64 timed(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int files = intOption(arguments, QStringLiteral("--files"), 50000);
    const int delay = intOption(arguments, QStringLiteral("--delay"), 50);
    FtpTestServer::Setup setup;
    setup.replyDelayMs = delay;
    FtpTestServer server(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the FTP server: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/upload_file_bench-XXXXXX"));
    const QString localRoot = dir.filePath(QStringLiteral("local")) + u'/';
    writeTrees(localRoot, server.rootPath() + QStringLiteral("/site/"), files);
    server.handOverRoot();
    const QString changed = folderName(kFolders / 2) + QStringLiteral("file%1.txt").arg(kFolders / 2);
    writeFileBytes(localRoot + changed, "changed here");
    setModificationTime(localRoot + changed, QDateTime(QDate(2024, 2, 10), QTime(10, 0)));

    ConsoleUserInterface ui;
    AppState state(ui, remoteSessionFactory());
    TestCertificateGate gate;
    state.certificateGate = &gate;
    state.settings.lfolder = localRoot;
    state.settings.lFldTemp = dir.filePath(QStringLiteral("temp")) + u'/';
    state.settings.lFldBck = dir.filePath(QStringLiteral("Bck")) + u'/';
    state.settings.FTPConnections = connectionsOption(arguments);
    state.settings.FTPParams = server.params(QStringLiteral("/site"));
    qint64 connectMs = 0;
    bool connected = false;
    connectMs = timed([&] { connected = runConnectionCheck(state, state.settings.FTPParams); });
    if (!connected || state.FTPSession->FTPConnectionState() != FCOK) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(state.FTPSession->FTErrorMessage()));
        return 1;
    }
    std::printf(
        "pyftpdlib, every reply %d ms late, %d connection(s); %d files in %d folders, %d remote entries "
        "listed at the start in %lld ms\n",
        delay, state.settings.FTPConnections, files, kFolders, state.RemoteFileList.count(),
        static_cast<long long>(connectMs));

    int index = -1;
    for (int i = 0; i < state.LocalFileList.count() && index < 0; ++i) {
        const TFldList& entry = state.LocalFileList.at(i);
        if (state.FolderTable.getFolderName(entry.FldID) + entry.FName == changed)
            index = i;
    }
    if (index < 0 || state.LocalFileList.at(index).Action != kActionLocalNewer) {
        std::fprintf(stderr, "the changed file is not \">\"\n");
        return 1;
    }
    const qint64 uploadMs = timed([&] { uploadFile(state, index); });
    std::printf("Upload file of %s: %lld ms\n", qPrintable(changed), static_cast<long long>(uploadMs));
    const qint64 folderMs = timed([&] { reloadFolders(state, {folderName(kFolders / 2)}); });
    std::printf("  of which its folder read again on both sides, alone: %lld ms\n",
                static_cast<long long>(folderMs));
    const qint64 wholeMs = timed([&] { reloadBothLists(state); });
    std::printf("both whole lists read again, as Upload file did before: %lld ms (%d remote entries)\n",
                static_cast<long long>(wholeMs), state.RemoteFileList.count());
    std::printf("Upload file then: about %lld ms, now: %lld ms\n",
                static_cast<long long>(uploadMs - folderMs + wholeMs), static_cast<long long>(uploadMs));
    return 0;
}
