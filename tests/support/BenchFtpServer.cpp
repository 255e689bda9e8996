/*
 * Runs pyftpdlib as a child Python process for benchmarks and gives its login settings and a count
 * of logged commands. The constructor passes user, random password, root, log file and optional
 * certificate to an inline script, which binds port 0 and prints the port it got. The constructor
 * reads that port, and the destructor stops the process. A port of 0 means nothing was read in
 * time.
 */
#include "BenchFtpServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>

namespace {

// A non-empty certificate switches to the TLS handler and makes TLS required on both control and
// data connections.
const char* const kServerScript = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
user, password, root, log, cert = sys.argv[1:6]
logging.basicConfig(filename=log, level=logging.DEBUG)
handler = FTPHandler
if cert:
    from pyftpdlib.handlers import TLS_FTPHandler
    handler = TLS_FTPHandler
    handler.certfile = cert
    handler.tls_control_required = True
    handler.tls_data_required = True
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

} // namespace

BenchServer::BenchServer(const QString& root, const QString& logFile, const QString& certificate)
    : logPath(logFile) {
    password = QString::number(QRandomGenerator::global()->generate64(), 36);
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QString::fromUtf8(kServerScript), QStringLiteral("bench"), password,
                   root, logFile, certificate});
    // Waits up to 15 seconds for the port line; if none comes, readLine gives nothing, the port
    // parses to 0 and isRunning() is false.
    const QDeadlineTimer deadline(15000);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    port = static_cast<quint16>(process.readLine().trimmed().toUInt());
}

BenchServer::~BenchServer() {
    process.terminate();
    // Terminate is tried first, kill only if it has not ended within 5 seconds; the last wait
    // reaps the process before the QProcess is destroyed.
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

TFTPConnectionParams BenchServer::params() const {
    return {QStringLiteral("/www"), QStringLiteral("127.0.0.1"), QStringLiteral("bench"),
            SealedSecret(password), port};
}

// Reads the whole log again on each call; a log that cannot be opened counts as 0 commands.
qint64 BenchServer::commandsReceived() const {
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    qint64 count = 0;
    while (!log.atEnd())
        count += log.readLine().contains("<- ") ? 1 : 0;
    return count;
}
