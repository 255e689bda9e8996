// The main window and the connection as the server leaves it: a session the server closed for being
// idle is made again by the next command, the status bar shows the connection as it is, and a remote
// folder the server does not have is said instead of showing "?" everywhere without a word.

#include "FtpTestServer.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"
#include "ui/MainStatusBar.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

using Shown = MainStatusBar::ConnectionShown;

const QString kReconnectedLine = QStringLiteral("The FTP server had closed the connection; connected again");

QList<Shown> shownStates(const QSignalSpy& spy) {
    QList<Shown> states;
    for (const QList<QVariant>& signal : spy)
        states.append(signal.at(0).value<Shown>());
    return states;
}

} // namespace

class MainWindowConnectionTest : public QObject {
    Q_OBJECT

private:
    // Closes a control connection after a second without a command, as servers end idle sessions
    // (after minutes, usually).
    std::unique_ptr<FtpTestServer> server;

    QString remotePath(const QString& relative) const { return server->rootPath() + u'/' + relative; }

    std::unique_ptr<MainWindowFixture> startOnSampleTrees(const QString& remoteFolder = QString()) {
        emptyFolder(server->rootPath());
        auto bed = std::make_unique<MainWindowFixture>(server->params(remoteFolder));
        writeSampleTrees(bed->localPath(QString()), remotePath(QString()));
        if (!bed->start())
            return nullptr;
        return bed;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        FtpTestServer::Setup impatient;
        impatient.idleTimeoutSeconds = 1;
        server = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, impatient);
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
    }

    void commandAfterTheServerClosedTheIdleConnection_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("Upload All") << "Upload All";
        QTest::newRow("Upload file") << "Upload file";
        QTest::newRow("Refresh") << "Refresh";
    }
    void commandAfterTheServerClosedTheIdleConnection() {
        QFETCH(QString, command);
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        QCOMPARE(window.sbMain->connectionShown(), Shown::connected);
        QSignalSpy shown(window.sbMain, &MainStatusBar::connectionChanged);

        // The window notices the close between commands, and says so.
        QTRY_COMPARE_WITH_TIMEOUT(window.sbMain->connectionShown(), Shown::notConnected, 5000);
        QCOMPARE(window.sbMain->lblConnection->text(), QStringLiteral("Not connected"));
        QVERIFY(!bed->state().FTPSession->isConnected());

        if (command == u"Upload All") {
            window.sgLocal->setFocus();
            window.actUploadAll->trigger();
            QCOMPARE(readFileBytes(remotePath(QStringLiteral("new.txt"))), QByteArray("new"));
            QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))),
                     QByteArray("changed here"));
        } else if (command == u"Upload file") {
            const int row = gridRow(window.sgLocal, QStringLiteral("new.txt"));
            QVERIFY(row >= 0);
            window.sgLocal->setFocus();
            window.sgLocal->setCurrentIndex(window.sgLocal->model()->index(row, 1));
            window.actUpload->trigger();
            QCOMPARE(readFileBytes(remotePath(QStringLiteral("new.txt"))), QByteArray("new"));
        } else {
            writeFileBytes(remotePath(QStringLiteral("added.txt")), "added on the server");
            window.Refresh2->trigger();
            QVERIFY(gridRow(window.sgRemote, QStringLiteral("added.txt")) >= 0);
        }

        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        const QStringList lines = logLines(window.lstLog);
        QVERIFY2(lines.contains(kReconnectedLine), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.filter(QStringLiteral("not connected")).isEmpty(), qPrintable(lines.join(u'|')));
        // Not connected, reconnecting while the command ran, connected at its end.
        const QList<Shown> states = shownStates(shown);
        QVERIFY(states.contains(Shown::reconnecting));
        QCOMPARE(states.indexOf(Shown::notConnected) < states.indexOf(Shown::reconnecting), true);
        QCOMPARE(states.last(), Shown::connected);
        QCOMPARE(window.sbMain->lblConnection->text(),
                 QStringLiteral("Connected to 127.0.0.1:%1, folder /").arg(server->port()));
    }

    // At the start and at each command: the status bar and the log name the folder, a command says
    // it in its box, and nothing is sent to the server.
    void missingRemoteFolderIsSaid() {
        auto bed = startOnSampleTrees(QStringLiteral("/nowhere"));
        QVERIFY(bed);
        TfMain& window = bed->window();
        const QString checkLine =
            QStringLiteral("Connected to the FTP server. The remote folder /nowhere does not exist on it");
        QCOMPARE(window.sbMain->connectionShown(), Shown::folderMissing);
        QCOMPARE(window.sbMain->lblConnection->text(),
                 QStringLiteral("The remote folder /nowhere does not exist"));
        QCOMPARE(logLines(window.lstLog).count(checkLine), 1);
        QVERIFY(bed->boxes.isEmpty());

        window.sgLocal->setFocus();
        window.actUploadAll->trigger();

        QCOMPARE(bed->boxes.size(), 1);
        QCOMPARE(bed->boxes.first().kind, mtError);
        const QString said =
            QStringLiteral("The remote folder /nowhere does not exist on the FTP server. Create it "
                           "with \"Test FTP settings\" in the settings, or choose another folder "
                           "there.");
        QCOMPARE(bed->boxes.first().text, said);
        QVERIFY(bed->questions.isEmpty());
        const QStringList lines = logLines(window.lstLog);
        // The command checked the connection again first, and the box's words stay in the log.
        QCOMPARE(lines.count(checkLine), 2);
        QVERIFY2(lines.contains(QStringLiteral("Error: ") + said), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.filter(QStringLiteral("simultaneous connections")).isEmpty(),
                 qPrintable(lines.join(u'|')));
        QVERIFY(!QFileInfo::exists(remotePath(QStringLiteral("nowhere"))));
        QVERIFY(!QFileInfo::exists(remotePath(QStringLiteral("new.txt"))));
        QCOMPARE(window.sbMain->connectionShown(), Shown::folderMissing);

        // A refresh checks again and says it again, in the log and the status bar.
        window.Refresh2->trigger();
        QCOMPARE(logLines(window.lstLog).count(checkLine), 3);
        QCOMPARE(window.sbMain->connectionShown(), Shown::folderMissing);
        QCOMPARE(bed->boxes.size(), 1);
    }
};

QTEST_MAIN(MainWindowConnectionTest)
#include "tst_mainwindowconnection.moc"
