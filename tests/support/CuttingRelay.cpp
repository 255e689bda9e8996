/*
 * Runs one of two Python relay scripts as a child process and drives it from C++. start picks the
 * script by whether a verb was given, passes it the ports and cut numbers as arguments, and reads
 * the first line it prints to learn its listening port, and for the on-demand script its control
 * port too. After that, the counting script reports back only through its output, where it prints
 * "cut" for each connection it breaks; cutsMade tallies these. The on-demand script takes orders
 * over its separate TCP control port, sent by cutNow. The destructor kills the process if it still
 * runs.
 */
#include "CuttingRelay.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <csignal>

namespace {

// Each client connection gets its own server connection and two daemon threads. Only the
// client-to-server direction is split into lines and checked; replies pass unread. A partial line
// waits in pending until its newline arrives, and the verb is compared without regard to case. One
// count under one lock covers all connections. With firstCut 2 and cuts 1, the second matching
// command, on whichever connection, closes both sockets before it is forwarded and prints "cut",
// because 2 <= 2 < 3. The third and later matching commands pass.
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

// Carries bytes both ways unread. Orders come on a second port, one line per connection: "cut"
// closes every connection carried, "down" also closes the listening socket first. Both are done
// before the answer (the number of connections cut) goes back.
const char* const kOnDemandScript = R"(
import select, socket, sys, threading
server_port = int(sys.argv[1])
lock = threading.Lock()
carried = []

def shut(pair):
    for s in pair["sockets"]:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

def pump(source, target, pair):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    shut(pair)
    # The second pump to end closes the sockets: the first may still be reading one of them.
    with lock:
        if pair in carried:
            carried.remove(pair)
        pair["pumps"] -= 1
        last = pair["pumps"] == 0
    if last:
        for s in pair["sockets"]:
            s.close()

def cut_all():
    with lock:
        pairs = list(carried)
        carried.clear()
    for pair in pairs:
        shut(pair)
    return len(pairs)

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
control = socket.socket()
control.bind(("127.0.0.1", 0))
control.listen(4)
print(listener.getsockname()[1], control.getsockname()[1], flush=True)
watched = [listener, control]
while True:
    ready, _, _ = select.select(watched, [], [])
    if control in ready:
        order, _ = control.accept()
        line = b""
        while not line.endswith(b"\n"):
            data = order.recv(64)
            if not data:
                break
            line += data
        if line.strip() == b"down" and listener in watched:
            watched.remove(listener)
            listener.close()
        order.sendall(b"%d\n" % cut_all())
        order.close()
        continue
    if listener in ready:
        client, _ = listener.accept()
        try:
            server = socket.create_connection(("127.0.0.1", server_port))
        except OSError:
            client.close()
            continue
        pair = {"sockets": (client, server), "pumps": 2}
        with lock:
            carried.append(pair)
        threading.Thread(target=pump, args=(client, server, pair), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, pair), daemon=True).start()
)";

} // namespace

// A non-empty verb is what makes start choose the counting script; firstCut and cuts go to it
// unchanged.
CuttingRelay::CuttingRelay(quint16 serverPort, const QString& verb, int firstCut, int cuts)
    : serverPort(serverPort), verb(verb), firstCut(firstCut), cuts(cuts) {}

// verb stays empty, which is how start picks the on-demand script; firstCut and cuts stay 0 and
// are never sent to it.
CuttingRelay::CuttingRelay(quint16 serverPort) : serverPort(serverPort), firstCut(0), cuts(0) {}

CuttingRelay::~CuttingRelay() {
    // Both scripts serve in an endless loop until killed, so the process is killed outright and
    // then reaped, waiting at most 5 s.
    if (process && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
        process->waitForFinished(5000);
    }
}

// Blocks for up to 10 s until the script's first output line, which carries the ports. It fails,
// with the script's standard error in the message, when no whole line comes in time or the process
// stops sending output.
bool CuttingRelay::start(QString* error) {
    process = std::make_unique<QProcess>();
    if (verb.isEmpty())
        process->start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(kOnDemandScript), QString::number(serverPort)});
    else
        process->start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QString::fromUtf8(kScript), QString::number(serverPort), verb,
                        QString::number(firstCut), QString::number(cuts)});
    const QDeadlineTimer deadline(10000);
    // waitForReadyRead returns on any bytes at all, so the loop waits again until a whole line is
    // buffered, each time for what remains of the one shared 10 s deadline.
    while (!process->canReadLine()) {
        if (deadline.hasExpired() || !process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *error = QStringLiteral("the cutting relay did not start: ") +
                     QString::fromLocal8Bit(process->readAllStandardError());
            return false;
        }
    }
    // The counting script prints one port and the on-demand script prints two. simplified squeezes
    // the spaces and drops the newline, so "41234 41235\n" splits into both ports, while with a
    // single port ports.value(1) is empty and controlPort becomes 0.
    const QList<QByteArray> ports = process->readLine().simplified().split(' ');
    relayPort = static_cast<quint16>(ports.value(0).toUInt());
    controlPort = static_cast<quint16>(ports.value(1).toUInt());
    // Success needs a relay port, and for the on-demand script a control port as well; a line that
    // is not a number gives 0 and so false.
    return relayPort != 0 && (!verb.isEmpty() || controlPort != 0);
}

// Each "cut" line is read only once, so cutLines carries the running total from call to call.
int CuttingRelay::cutsMade() {
    // A zero wait lets QProcess take in whatever the pipe already holds without blocking; a cut
    // printed but not yet in the pipe is counted by a later call.
    process->waitForReadyRead(0);
    while (process->canReadLine()) {
        if (process->readLine().trimmed() == "cut")
            ++cutLines;
    }
    return cutLines;
}

// Each call opens, uses and drops a connection of its own. It returns -1 for a refused connect, a
// write that does not finish, no reply within 5 s, or a reply that is not a number.
int CuttingRelay::cutNow(bool refuseLater) {
    // A socket of the call's own, so that the thread of any connection may give the order.
    QTcpSocket order;
    order.connectToHost(QStringLiteral("127.0.0.1"), controlPort);
    if (!order.waitForConnected(5000))
        return -1;
    // The script treats only "down" specially, closing its listener first; any other line, "cut"
    // included, just cuts the carried connections.
    order.write(refuseLater ? "down\n" : "cut\n");
    if (!order.waitForBytesWritten(5000))
        return -1;
    const QDeadlineTimer deadline(5000);
    while (!order.canReadLine()) {
        if (deadline.hasExpired() || !order.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return -1;
    }
    bool isNumber = false;
    // The reply is the count and a newline, such as "3\n"; trimmed removes the newline so that
    // toInt succeeds.
    const int cut = order.readLine().trimmed().toInt(&isNumber);
    return isNumber ? cut : -1;
}
