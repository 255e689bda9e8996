// Before a command: a connection that was used a moment ago is taken as it is, one that sat idle is
// asked whether it still answers, and one the server closed is made again with the same settings.

#include "FtpSessionAccess.h"
#include "FtpTestServer.h"
#include "UploadRig.h"
#include "engine/Reconnect.h"

#include <QTest>
#include <QThread>
#include <map>
#include <memory>

namespace {

const QString kReconnectedLine = QStringLiteral("The FTP server had closed the connection; connected again");
constexpr int kProbeAfterMs = 500;

} // namespace

class ReconnectTest : public QObject {
    Q_OBJECT

private:
    // "patient" keeps idle connections for pyftpdlib's five minutes, "impatient" closes them after a
    // second of silence, as a server's idle timeout does.
    std::map<QString, std::unique_ptr<FtpTestServer>> servers;

private slots:
    void initTestCase() {
        FtpTestServer::Setup impatient;
        impatient.idleTimeoutSeconds = 1;
        servers["patient"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib);
        servers["impatient"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, impatient);
        for (auto& [name, server] : servers) {
            QString error;
            QVERIFY2(server->start(&error), qPrintable(name + u": " + error));
        }
    }

    void commandFindsAConnectionThatAnswers_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("mishap");
        QTest::addColumn<int>("idleMs");
        // NOOPs sent on the connection the command then uses; -1 when that is a new one.
        QTest::addColumn<int>("probes");
        QTest::addColumn<bool>("reconnected");
        QTest::newRow("used a moment ago: no round trip") << "patient"
                                                          << "" << 0 << 0 << false;
        QTest::newRow("idle, still answering: one NOOP") << "patient"
                                                         << "" << 800 << 1 << false;
        QTest::newRow("idle, timed out by the server unnoticed") << "impatient"
                                                                 << "" << 1600 << -1 << true;
        QTest::newRow("closed on this side: no NOOP") << "patient"
                                                      << "closed" << 0 << -1 << true;
    }
    void commandFindsAConnectionThatAnswers() {
        QFETCH(QString, server);
        QFETCH(QString, mishap);
        QFETCH(int, idleMs);
        QFETCH(int, probes);
        QFETCH(bool, reconnected);
        UploadRig rig;
        QVERIFY(rig.connect(*servers.at(server), QString()));
        FtpClient& ftp = ftpClientOf(*rig.state.FTPSession);
        if (mishap == u"closed")
            ftp.disconnectFromHost();
        // No events are processed meanwhile, so the socket does not notice a close by itself: only the
        // probe can tell.
        QThread::msleep(static_cast<unsigned long>(idleMs));
        const int noopsBefore = ftp.commandCounts().value(QStringLiteral("NOOP"));
        bool told = false;

        reconnectBeforeCommand(
            rig.state, [&told] { told = true; }, kProbeAfterMs);

        QCOMPARE(told, reconnected);
        QCOMPARE(rig.logLines().contains(kReconnectedLine), reconnected);
        QCOMPARE(rig.state.FTPSession->FTPConnectionState(), FCOK);
        QVERIFY(ftp.isConnected());
        if (probes >= 0)
            QCOMPARE(ftp.commandCounts().value(QStringLiteral("NOOP")) - noopsBefore, probes);
        // Silently, and in its folder.
        QVERIFY(rig.ui.messageBoxes.isEmpty());
        QCOMPARE(ftp.currentDir(), QStringLiteral("/"));
    }

    // The server is gone for good: the command stops with the reason, and the session says that it
    // is not connected.
    void reconnectionThatFailsSaysWhy() {
        FtpTestServer doomed(FtpTestServer::Kind::Pyftpdlib);
        QString error;
        QVERIFY2(doomed.start(&error), qPrintable(error));
        UploadRig rig;
        QVERIFY(rig.connect(doomed, QString()));
        doomed.stop();
        QThread::msleep(200);
        try {
            reconnectBeforeCommand(rig.state, {}, kProbeAfterMs - 400);
            QFAIL("a server that is gone was taken as connected");
        } catch (const RunCancelled&) {
            QFAIL("not cancelled");
        } catch (const KestruneError& failure) {
            const QString message = failure.message();
            QVERIFY2(message.startsWith(QStringLiteral(
                         "The FTP server closed the connection, and connecting again failed: ")),
                     qPrintable(message));
            // Refused, or unreachable when this machine answers no echo request: either names the host.
            QVERIFY2(message.contains(QStringLiteral("(127.0.0.1")), qPrintable(message));
        }
        QVERIFY(rig.state.FTPSession->FTPConnectionState() != FCOK);
        QVERIFY(!rig.logLines().contains(kReconnectedLine));
    }

    // A session that never got into its folder is left to a new connection check.
    void sessionWithoutItsFolderIsLeftAlone() {
        UploadRig rig;
        QVERIFY(!rig.connect(*servers.at(QStringLiteral("patient")), QStringLiteral("/nowhere")));
        QCOMPARE(rig.state.FTPSession->FTPConnectionState(), FCInitDirNOTExists);
        bool told = false;
        reconnectBeforeCommand(
            rig.state, [&told] { told = true; }, 0);
        QVERIFY(!told);
        QCOMPARE(ftpClientOf(*rig.state.FTPSession).commandCounts().value(QStringLiteral("NOOP")), 0);
        QCOMPARE(rig.state.FTPSession->FTPConnectionState(), FCInitDirNOTExists);
    }
};

QTEST_GUILESS_MAIN(ReconnectTest)
#include "tst_reconnect.moc"
