// Runs "Upload All" of 30 new files from the main window against a server that answers every
// command 200 ms late, and prints the longest time the window thread's event loop went without
// answering a timer (target: 100 ms), with the run's length.

#include "FtpTestServer.h"
#include "GuiGapProbe.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QToolButton>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    constexpr int kFiles = 30;
    FtpTestServer::Setup slow;
    slow.replyDelayMs = 200;
    FtpTestServer server(FtpTestServer::Kind::Pyftpdlib, slow);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    MainWindowFixture bed(server.params());
    for (int number = 1; number <= kFiles; ++number)
        writeFileBytes(bed.localPath(QStringLiteral("batch/f%1.txt").arg(number)), "batch file");
    if (!bed.start()) {
        std::fprintf(stderr, "the window did not start\n");
        return 1;
    }
    TfMain& window = bed.window();
    window.sgLocal->setFocus();
    QElapsedTimer clock;
    clock.start();
    GuiGapProbe probe;
    QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
    probe.stop();
    const int uploaded = int(QDir(server.rootPath() + QStringLiteral("/batch")).entryList(QDir::Files).size());
    std::printf("upload all: %d of %d files in %lld ms, %d timer ticks\n", uploaded, kFiles,
                static_cast<long long>(clock.elapsed()), probe.tickCount());
    std::printf("worst gap of the window thread: %lld ms (target 100 ms)\n",
                static_cast<long long>(probe.worstGapMs()));
    return uploaded == kFiles ? 0 : 1;
}
