#include "FtpTestServer.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"
#include "TestCertificates.h"
#include "TrustTestServer.h"
#include "settings/TrustStore.h"
#include "ui/CertificateDialog.h"
#include "ui/ProgressPanel.h"
#include "ui/SingleInstance.h"
#include "util/CertificateFingerprint.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket file such as a crashed instance leaves: bound once, listened on by nobody.
bool leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), name.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// Answers the certificate dialog once it shows. It opens on the window thread at the worker's
// request, some time after the command started, so a single look at the start would miss it.
class CertificateAnswer {
public:
    explicit CertificateAnswer(std::function<void(TfCertificate*)> action) {
        QObject::connect(&timer, &QTimer::timeout, [this, action = std::move(action)] {
            auto* dialog = qobject_cast<TfCertificate*>(QApplication::activeModalWidget());
            if (!dialog || opened)
                return;
            opened = true;
            action(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        timer.start(20);
    }

    bool opened = false;

private:
    QTimer timer;
};

// The window's frame is known only once it is shown: the middle is the middle within its margins.
bool standsInTheMiddle(const QWidget& window) {
    const QPoint offset = window.frameGeometry().center() - window.screen()->availableGeometry().center();
    return std::abs(offset.x()) <= 8 && std::abs(offset.y()) <= 8;
}

QStringList detailTexts(const TfCertificate& dialog) {
    QStringList texts;
    for (const QLabel* value : dialog.detailValues)
        texts.append(value->text());
    return texts;
}

} // namespace

// What the user sees first: the window at once while the start-up lists in the background, one
// window however often the program is started, and a certificate that changed put to the user.
class MainWindowStartTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FtpTestServer> slowServer() {
        FtpTestServer::Setup slow;
        slow.replyDelayMs = 150;
        auto server = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, slow);
        QString error;
        if (!server->start(&error)) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        return server;
    }

    // Shows the window and leaves its start-up to the event loop, as the program's main() does.
    static void showAsTheProgramDoes(MainWindowFixture& bed) {
        bed.show();
        QTimer::singleShot(0, &bed.window(), &TfMain::startUp);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Against a server that answers every command 150 ms late, the window stands in the middle of
    // the screen with empty grids and the progress panel while the listing runs; the grids fill in
    // once it ends. The start-up runs inside the event loop, so a timer looks at the window then.
    void windowShowsBeforeTheListingEnds() {
        const auto server = slowServer();
        QVERIFY(server);
        MainWindowFixture bed(server->params());
        writeSampleTrees(bed.localPath(QString()), server->rootPath() + u'/');
        showAsTheProgramDoes(bed);
        TfMain& window = bed.window();
        QSignalSpy finished(&window, &TfMain::startUpFinished);
        struct Seen {
            bool taken = false;
            bool exposed = false;
            bool panelShown = false;
            int localRows = -1;
            int remoteRows = -1;
            bool commandsHeld = false;
            bool centred = false;
        } seen;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (seen.taken || !window.operationRunning() ||
                window.pnlRun->shownProgress().phase != RunPhase::listing)
                return;
            seen.taken = true;
            seen.exposed = window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
            seen.panelShown = window.pnlRun->isVisible();
            seen.localRows = window.sgLocal->model()->rowCount();
            seen.remoteRows = window.sgRemote->model()->rowCount();
            seen.commandsHeld = !window.actUploadAll->isEnabled() && !window.actRefresh->isEnabled();
            seen.centred = standsInTheMiddle(window);
        });
        look.start(10);

        QVERIFY(finished.wait(30000));
        QVERIFY(seen.taken);
        QVERIFY(seen.exposed);
        QVERIFY(seen.panelShown);
        QCOMPARE(seen.localRows, 0);
        QCOMPARE(seen.remoteRows, 0);
        QVERIFY(seen.commandsHeld);
        QVERIFY(seen.centred);

        QVERIFY(!window.pnlRun->isVisible());
        QCOMPARE(window.sgLocal->model()->rowCount(), 5);
        QCOMPARE(window.sgRemote->model()->rowCount(), 4);
        QVERIFY(window.actRefresh->isEnabled());
        QVERIFY2(bed.boxes.isEmpty(), qPrintable(bed.boxes.value(0).text));
        QVERIFY(logLines(window.lstLog).contains(QStringLiteral("FTP List")));
    }

    // Cancel on the panel ends the start-up's listing soon, with no box, and the window goes on
    // with every command back.
    void cancelEndsTheStartUpSoon() {
        const auto server = slowServer();
        QVERIFY(server);
        MainWindowFixture bed(server->params());
        // Enough folders that the listing takes many seconds at 150 ms a reply.
        for (int folder = 0; folder < 40; ++folder)
            writeFileBytes(server->rootPath() + QStringLiteral("/f%1/a.txt").arg(folder), "a");
        showAsTheProgramDoes(bed);
        TfMain& window = bed.window();
        QElapsedTimer sincePress;
        qint64 endedAfterMs = -1;
        QObject::connect(&window, &TfMain::startUpFinished, [&] {
            if (sincePress.isValid())
                endedAfterMs = sincePress.elapsed();
        });
        QSignalSpy finished(&window, &TfMain::startUpFinished);
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (sincePress.isValid() || window.pnlRun->shownProgress().phase != RunPhase::listing ||
                window.pnlRun->shownProgress().itemsDone < 2)
                return;
            sincePress.start();
            QTest::mouseClick(window.pnlRun->btnRunCancel, Qt::LeftButton);
        });
        press.start(10);

        QVERIFY(finished.wait(60000));
        QVERIFY(sincePress.isValid());
        QVERIFY2(endedAfterMs >= 0 && endedAfterMs < 2000, qPrintable(QString::number(endedAfterMs)));
        QVERIFY(!window.operationRunning());
        QVERIFY(window.actRefresh->isEnabled());
        QVERIFY(window.actConfig->isEnabled());
        QVERIFY2(bed.boxes.isEmpty(), qPrintable(bed.boxes.value(0).text));
        // Stopped part of the way: not every folder was listed.
        QVERIFY(window.sgRemote->model()->rowCount() < 80);
    }

    // A window whose last layout is stored comes back where the user left it, not in the middle.
    void storedPlaceWinsOverTheMiddle() {
        MainWindowFixture bed{TFTPConnectionParams()};
        QVERIFY(bed.start());
        const QRect screen = bed.window().screen()->availableGeometry();
        bed.window().resize(screen.width() / 2, screen.height() / 2);
        bed.window().move(screen.topLeft() + QPoint(20, 30));
        const QPoint left = bed.window().pos();
        QVERIFY(bed.restart());
        QCOMPARE(bed.window().pos(), left);
        QVERIFY(bed.window().frameGeometry().center() != screen.center());
    }

    void requestsToTheFirstInstance_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("activates");
        QTest::newRow("the activation line") << QByteArray("activate\n") << true;
        QTest::newRow("another line") << QByteArray("activatf\n") << false;
        QTest::newRow("a long stream") << QByteArray(4096, 'a') << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    // Only the request a later start sends brings the window up; anything else on the socket is
    // dropped within a second.
    void requestsToTheFirstInstance() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, activates);
        QTemporaryDir dir;
        SingleInstance first(dir.filePath(QStringLiteral("k.socket")));
        QVERIFY(first.listen());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QLocalSocket caller;
        caller.connectToServer(first.socketName());
        QVERIFY(caller.waitForConnected(2000));
        caller.write(sent);
        QVERIFY(caller.waitForBytesWritten(2000) || sent.isEmpty());
        // The first instance ends the connection either way.
        QTRY_COMPARE_WITH_TIMEOUT(caller.state(), QLocalSocket::UnconnectedState, 3000);
        QCOMPARE(asked.count(), activates ? 1 : 0);
    }

    // A second start finds the first one, which comes to the front; a socket left by a crashed run
    // is taken over rather than blocking the start.
    void secondStartBringsTheFirstWindowToTheFront_data() {
        QTest::addColumn<bool>("staleSocketFirst");
        QTest::newRow("clean start") << false;
        QTest::newRow("socket left by a crashed run") << true;
    }
    void secondStartBringsTheFirstWindowToTheFront() {
        QFETCH(bool, staleSocketFirst);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("kestrune.socket"));
        if (staleSocketFirst)
            QVERIFY(leaveStaleSocket(name));

        SingleInstance first(name);
        QVERIFY(!first.activateRunningInstance(500));
        QVERIFY(first.listen());
        QWidget firstWindow;
        firstWindow.setWindowTitle(QStringLiteral("first"));
        QObject::connect(&first, &SingleInstance::activationRequested, &firstWindow,
                         [&firstWindow] { bringWindowToFront(&firstWindow); });
        firstWindow.show();
        firstWindow.showMinimized();
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        SingleInstance second(name);
        QVERIFY(second.activateRunningInstance());
        QTRY_VERIFY(firstWindow.isActiveWindow());
        QVERIFY(!firstWindow.isMinimized());
    }

    // The program itself: started while an instance listens in its runtime folder, it asks that one
    // for its window and ends at once, without a window of its own.
    void programStartedTwiceEndsAndActivatesTheFirst() {
        QTemporaryDir runtime;
        SingleInstance first(runtime.filePath(QStringLiteral("kestrune.socket")));
        QVERIFY(first.listen());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QTemporaryDir work;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Should it open a window after all, it closes it at once rather than hang the test.
        environment.insert(QStringLiteral("KESTRUNE_CLOSE_WHEN_STARTED"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(work.path());
        program.start(QStringLiteral(KESTRUNE_PROGRAM), {});
        QVERIFY(program.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 10000);
        // It may have ended while the events above were processed: waiting then reports no wait.
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // The server's certificate changes while the window runs: the next connection puts the new one
    // to the user beside the one trusted before, Cancel first; "Trust the new certificate" makes
    // the connection work and replaces the stored fingerprint.
    void changedCertificateIsShownAndCanBeTrusted() {
        QFile::remove(trustStoreFileName());
        QTemporaryDir certificates;
        const TestCertificate first =
            makeTestCertificate(certificates.path(), QStringLiteral("first.example"));
        const TestCertificate second =
            makeTestCertificate(certificates.path(), QStringLiteral("second.example"));
        QVERIFY(!first.certificate.isNull() && !second.certificate.isNull());
        TrustTestServer server;
        writeFileBytes(server.rootPath() + QStringLiteral("/index.html"), "<h1>remote</h1>");
        QString error;
        QVERIFY2(server.start(first.certificateFile, first.keyFile, &error), qPrintable(error));
        TrustStore().remember(QStringLiteral("127.0.0.1"), server.port(),
                              certificateFingerprint(first.certificate));
        MainWindowFixture bed(server.params());
        QVERIFY(bed.start());
        TfMain& window = bed.window();
        QCOMPARE(bed.state().FTPSession->FTPConnectionState(), FCOK);
        QCOMPARE(window.sgRemote->model()->rowCount(), 1);

        QVERIFY2(server.start(second.certificateFile, second.keyFile, &error), qPrintable(error));
        const QString oldPrint = formatFingerprint(certificateFingerprint(first.certificate));
        const QString newPrint = formatFingerprint(certificateFingerprint(second.certificate));
        QStringList shown;
        bool cancelIsDefault = false;
        bool warningShown = false;
        QString trustCaption;
        // Enter answers with the default button.
        CertificateAnswer enter([&](TfCertificate* question) {
            shown = detailTexts(*question);
            cancelIsDefault = question->btnCancel->isDefault() && !question->btnTrust->isDefault();
            warningShown = question->imgWarning->isVisible();
            trustCaption = question->btnTrust->text();
            QTest::keyClick(question, Qt::Key_Return);
        });
        // The session may not know yet that the restart closed its connection: its first listing
        // then fails, and the refresh after it connects anew.
        for (int attempt = 0; attempt < 2 && !enter.opened; ++attempt)
            window.Refresh2->trigger();
        QVERIFY(enter.opened);
        QVERIFY2(shown.contains(oldPrint) && shown.contains(newPrint), qPrintable(shown.join(u'|')));
        QVERIFY(cancelIsDefault);
        QVERIFY(warningShown);
        QCOMPARE(trustCaption, QStringLiteral("Trust the new certificate"));
        QVERIFY(bed.state().FTPSession->FTPConnectionState() != FCOK);
        QCOMPARE(TrustStore().fingerprintFor(QStringLiteral("127.0.0.1"), server.port()),
                 std::optional(certificateFingerprint(first.certificate)));

        CertificateAnswer trust(
            [](TfCertificate* question) { QTest::mouseClick(question->btnTrust, Qt::LeftButton); });
        window.Refresh2->trigger();
        QTRY_VERIFY(!window.operationRunning());
        QVERIFY(trust.opened);
        QCOMPARE(bed.state().FTPSession->FTPConnectionState(), FCOK);
        QCOMPARE(window.sgRemote->model()->rowCount(), 1);
        QCOMPARE(TrustStore().fingerprintFor(QStringLiteral("127.0.0.1"), server.port()),
                 std::optional(certificateFingerprint(second.certificate)));
        QFile::remove(trustStoreFileName());
    }
};

QTEST_MAIN(MainWindowStartTest)
#include "tst_mainwindowstart.moc"
