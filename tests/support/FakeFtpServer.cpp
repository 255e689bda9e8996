#include "FakeFtpServer.h"

#include <QDeadlineTimer>

#include <csignal>

namespace {

// In "command" mode the script greets and reads once before misbehaving, so the client's first
// command is taken but never answered. The conversation behaviours ignore the second argument.
// They split only what one recv returned at CRLF, so which commands count as sent together depends
// on how they arrive. Commands missing from the table get 502. With never-accepts, the script
// sleeps 0.2 s so that its own filler connections occupy the backlog before it prints the port. It
// then sleeps instead of reaching the accept loop.
const char* const kScript = R"(
import socket, sys, threading, time
behaviour, when = sys.argv[1], sys.argv[2]

def misbehave(conn):
    if behaviour == "endless-line":
        conn.sendall(b"220 ")
        while True:
            conn.sendall(b"x" * 65536)
    elif behaviour == "endless-multiline":
        conn.sendall(b"220-first\r\n")
        while True:
            conn.sendall(b"220-more of the same\r\n" * 4096)
    elif behaviour == "endless-preliminary":
        while True:
            conn.sendall(b"120 wait a little\r\n" * 1024)
    elif behaviour == "slow-multiline":
        conn.sendall(b"220-first\r\n")
        while True:
            time.sleep(0.1)
            conn.sendall(b"220-still here\r\n")
    elif behaviour == "preliminary-then-final":
        conn.sendall(b"120 wait a little\r\n" * 10 + b"220 ready\r\n")
        time.sleep(5)
    elif behaviour == "silent":
        time.sleep(3600)

ANSWERS = {"USER": b"331 Password, please", "PASS": b"230 Logged in", "TYPE": b"200 Type set",
           "PWD": b'257 "/" is the current folder', "SYST": b"215 UNIX Type: L8", "NOOP": b"200 OK",
           "FEAT": b"211-Features:\r\n MDTM\r\n211 End", "CWD": b"250 OK", "RNFR": b"350 Ready for RNTO",
           "RNTO": b"250 Renamed", "MDTM": b"213 20200101000000", "QUIT": b"221 Bye"}

def answer(line):
    return ANSWERS.get(line.split(b" ")[0].upper().decode(), b"502 Not implemented") + b"\r\n"

def converse(conn):
    conn.sendall(b"220 ready\r\n")
    while True:
        data = conn.recv(65536)
        if not data:
            return
        lines = [line for line in data.split(b"\r\n") if line]
        if behaviour == "first-line-only":
            lines = lines[:1]
        elif behaviour == "reversed-batches":
            lines.reverse()
        elif behaviour == "batches-only-at-login" and len(lines) > 1:
            if [line.split(b" ")[0].upper() for line in lines] != [b"TYPE", b"PWD", b"SYST"]:
                conn.sendall(b"200 OK\r\n" * len(lines))
                continue
        conn.sendall(b"".join(answer(line) for line in lines))

def serve(conn):
    try:
        if behaviour in ("first-line-only", "reversed-batches", "batches-only-at-login"):
            converse(conn)
            return
        if when == "command":
            conn.sendall(b"220 ready\r\n")
            conn.recv(1024)
        misbehave(conn)
    except OSError:
        pass
    finally:
        conn.close()

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
if behaviour == "never-accepts":
    # The queue of connections not taken yet is filled by our own: the system then drops every new
    # connection request unanswered, and the client's connect waits as for a host that is not there.
    listener.listen(0)
    fillers = []
    for _ in range(4):
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.2)
    print(listener.getsockname()[1], flush=True)
    time.sleep(3600)
listener.listen(8)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)";

// Each name must match the script's word exactly. With a word the script does not know, it closes
// the connection without misbehaving, after the greeting in "command" mode and at once otherwise.
QString behaviourName(FakeFtpServer::Behaviour behaviour) {
    switch (behaviour) {
    case FakeFtpServer::Behaviour::EndlessLine:
        return QStringLiteral("endless-line");
    case FakeFtpServer::Behaviour::EndlessMultiLine:
        return QStringLiteral("endless-multiline");
    case FakeFtpServer::Behaviour::EndlessPreliminary:
        return QStringLiteral("endless-preliminary");
    case FakeFtpServer::Behaviour::SlowMultiLine:
        return QStringLiteral("slow-multiline");
    case FakeFtpServer::Behaviour::PreliminaryThenFinal:
        return QStringLiteral("preliminary-then-final");
    case FakeFtpServer::Behaviour::Silent:
        return QStringLiteral("silent");
    case FakeFtpServer::Behaviour::NeverAccepts:
        return QStringLiteral("never-accepts");
    case FakeFtpServer::Behaviour::FirstLineOfEachRead:
        return QStringLiteral("first-line-only");
    case FakeFtpServer::Behaviour::ReversedBatches:
        return QStringLiteral("reversed-batches");
    case FakeFtpServer::Behaviour::BatchesOnlyAtLogin:
        return QStringLiteral("batches-only-at-login");
    }
    return QString();
}

} // namespace

FakeFtpServer::FakeFtpServer(Behaviour behaviour, When when) : behaviour(behaviour), when(when) {}

FakeFtpServer::~FakeFtpServer() {
    // The misbehaving threads loop or sleep for an hour, so the process is killed outright and
    // then reaped, waiting at most 5 s.
    if (process && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
        process->waitForFinished(5000);
    }
}

// The same start-up handshake as the relay's: up to 10 s for one whole line holding the port,
// failing with the script's standard error.
bool FakeFtpServer::start(QString* error) {
    process = std::make_unique<QProcess>();
    // The script checks only for "command"; the "greeting" sent for AtGreeting matches nothing
    // there, so the server misbehaves as soon as it takes the connection.
    process->start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kScript), behaviourName(behaviour),
                    when == When::AtGreeting ? QStringLiteral("greeting") : QStringLiteral("command")});
    const QDeadlineTimer deadline(10000);
    while (!process->canReadLine()) {
        if (deadline.hasExpired() || !process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *error = QStringLiteral("the fake FTP server did not start: ") +
                     QString::fromLocal8Bit(process->readAllStandardError());
            return false;
        }
    }
    // A line that is not a number gives port 0, which start reports as failure.
    serverPort = static_cast<quint16>(process->readLine().trimmed().toUInt());
    return serverPort != 0;
}
