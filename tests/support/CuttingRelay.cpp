#include "CuttingRelay.h"

#include <QDeadlineTimer>

#include <csignal>

namespace {

const char* const kScript = R"(
import socket, sys, threading
server_port, verb, first_cut, cuts = int(sys.argv[1]), sys.argv[2].upper().encode(), int(sys.argv[3]), int(sys.argv[4])
seen = {"count": 0}
lock = threading.Lock()

def is_cut(line):
    words = line.strip().split(b" ", 1)
    if not words or words[0].upper() != verb:
        return False
    with lock:
        seen["count"] += 1
        return first_cut <= seen["count"] < first_cut + cuts

def close_both(a, b):
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()

def to_client(server, client):
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            client.sendall(data)
    except OSError:
        pass
    close_both(server, client)

def to_server(client, server):
    pending = b""
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if is_cut(line):
                    print("cut", flush=True)
                    close_both(client, server)
                    return
                server.sendall(line + b"\n")
    except OSError:
        pass
    close_both(client, server)

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", server_port))
    threading.Thread(target=to_client, args=(server, client), daemon=True).start()
    threading.Thread(target=to_server, args=(client, server), daemon=True).start()
)";

} // namespace

CuttingRelay::CuttingRelay(quint16 serverPort, const QString& verb, int firstCut, int cuts)
    : serverPort(serverPort), verb(verb), firstCut(firstCut), cuts(cuts) {}

CuttingRelay::~CuttingRelay() {
    if (process && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
        process->waitForFinished(5000);
    }
}

bool CuttingRelay::start(QString* error) {
    process = std::make_unique<QProcess>();
    process->start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kScript), QString::number(serverPort), verb,
                    QString::number(firstCut), QString::number(cuts)});
    const QDeadlineTimer deadline(10000);
    while (!process->canReadLine()) {
        if (deadline.hasExpired() || !process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *error = QStringLiteral("the cutting relay did not start: ") +
                     QString::fromLocal8Bit(process->readAllStandardError());
            return false;
        }
    }
    relayPort = static_cast<quint16>(process->readLine().trimmed().toUInt());
    return relayPort != 0;
}

int CuttingRelay::cutsMade() {
    process->waitForReadyRead(0);
    while (process->canReadLine()) {
        if (process->readLine().trimmed() == "cut")
            ++cutLines;
    }
    return cutLines;
}
