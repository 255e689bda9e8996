/*
 * Runs a pyftpdlib FTP server that requires TLS as a Python child process, with a fixed user, a
 * fixed password and a temporary root folder. start() first stops any earlier run, then launches
 * the script on the remembered port (0 the first time, meaning any free one) and reads back the
 * bound port. It reports success only after a plain-text FTP greeting arrives. stop() keeps
 * serverPort, so a restart with a new certificate listens on the same port.
 */
#include "TrustTestServer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 20000;

// Arguments: user, password, root, certificate, key, port (0: any free one). Prints the port.
const char kScript[] = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer
user, password, root, cert, key, port = sys.argv[1:7]
logging.basicConfig(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elradfmwMT')
class Handler(TLS_FTPHandler):
    pass
Handler.authorizer = authorizer
Handler.certfile = cert
Handler.keyfile = key
Handler.tls_control_required = True
Handler.tls_data_required = True
server = FTPServer(('127.0.0.1', int(port)), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

} // namespace

TrustTestServer::TrustTestServer() = default;

TrustTestServer::~TrustTestServer() {
    stop();
}

bool TrustTestServer::start(const QString& certificateFile, const QString& keyFile, QString* error) {
    stop();
    process = std::make_unique<QProcess>();
    process->start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kScript), user(), password(), rootPath(),
                    certificateFile, keyFile, QString::number(serverPort)});
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!process->canReadLine()) {
        if (deadline.hasExpired() || !process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *error = QStringLiteral("the TLS server did not start: ") +
                     QString::fromLocal8Bit(process->readAllStandardError());
            return false;
        }
    }
    // The script prints the port before serve_forever runs, so a printed port does not yet mean
    // the server answers; the probe below waits for the greeting.
    serverPort = static_cast<quint16>(process->readLine().trimmed().toUInt());
    // Its greeting comes in the clear, before AUTH TLS.
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, serverPort);
        // Each try waits up to one second to connect and one second to read, and a line starting
        // with "220" is the FTP greeting.
        if (probe.waitForConnected(1000) && probe.waitForReadyRead(1000) && probe.readLine().startsWith("220"))
            return true;
        // The 50 ms wait also paces the retries, and it ends the loop early when the server
        // process has exited.
        if (process->waitForFinished(50))
            break;
    }
    *error = QStringLiteral("the TLS server did not greet: ") + QString::fromLocal8Bit(process->readAllStandardError());
    return false;
}

void TrustTestServer::stop() {
    if (!process)
        return;
    const qint64 pid = process->processId();
    // SIGTERM comes first so the server can shut down on its own; SIGKILL follows if it has not
    // exited after five seconds.
    if (pid > 0 && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!process->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            process->waitForFinished(5000);
        }
    }
    // serverPort is left as it was, so the next start() binds the same port.
    process.reset();
}

TFTPConnectionParams TrustTestServer::params() const {
    TFTPConnectionParams params;
    params.Host = QStringLiteral("127.0.0.1");
    params.Port = serverPort;
    params.Username = user();
    params.Password = SealedSecret(password());
    params.Encryption = FtpEncryption::explicitTls;
    params.Passive = true;
    return params;
}
