/*
 * Runs an embedded Python asyncio script as a child process. The script listens on a free loopback
 * port and forwards each connection to the test server with a fixed delay in each direction.
 * start() launches it and reads the listening port from its first output line; the destructor
 * kills it. Each direction of a connection queues timestamped chunks and sends each one when it
 * falls due, so chunks in flight wait out their delay together instead of one after another.
 */
#include "TransitDelayProxy.h"

#include <QDeadlineTimer>

#include <csignal>

namespace {

// The script's arguments are the server port, the round trip in milliseconds and a mode word.
// Dividing by 2000 turns the round trip into a one-way delay in seconds, so 80 ms becomes 0.04 s.
// Only server-to-client lines are rewritten, and a partial line is held until its newline arrives,
// so a reply split across reads still matches. A PASV port is the fifth number times 256 plus the
// sixth, so 195,149 names 50069. Each passive proxy stops accepting new connections after 60
// seconds.
const char* const kScript = R"PY(
import asyncio, re, sys
server_port, one_way, ftp_mode = int(sys.argv[1]), float(sys.argv[2]) / 2000.0, sys.argv[3] == "ftp"
PASV = re.compile(rb"^227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)")
EPSV = re.compile(rb"^229 .*?\(\|\|\|(\d+)\|\)")

async def forward(reader, writer, rewrite=None):
    # Each chunk leaves one_way after it arrived, in order: latency without a bandwidth limit.
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()
    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass
    sender = asyncio.ensure_future(send())
    pending = b""
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            arrived = loop.time()
            if rewrite:
                pending += data
                cut = pending.rfind(b"\n") + 1
                data, pending = pending[:cut], pending[cut:]
                if data:
                    data = b"".join([await rewrite(line) for line in data.splitlines(keepends=True)])
            if data:
                queue.put_nowait((arrived + one_way, data))
    except OSError:
        pass
    queue.put_nowait((loop.time() + one_way, None))
    await sender

async def pair(client_reader, client_writer, target_port, rewrite=None):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(forward(client_reader, server_writer),
                         forward(server_reader, client_writer, rewrite), return_exceptions=True)
    for w in (client_writer, server_writer):
        w.close()

async def data_proxy(target_port):
    server = await asyncio.start_server(lambda r, w: pair(r, w, target_port), "127.0.0.1", 0)
    async def close_later():
        await asyncio.sleep(60)
        server.close()
    asyncio.ensure_future(close_later())
    return server.sockets[0].getsockname()[1]

async def rewrite_reply(line):
    m = EPSV.match(line)
    if m:
        port = await data_proxy(int(m.group(1)))
        return b"229 Entering Extended Passive Mode (|||%d|)\r\n" % port
    m = PASV.match(line)
    if m:
        port = await data_proxy(int(m.group(5)) * 256 + int(m.group(6)))
        return b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (port // 256, port % 256)
    return line

async def main():
    rewrite = rewrite_reply if ftp_mode else None
    server = await asyncio.start_server(lambda r, w: pair(r, w, server_port, rewrite), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()

asyncio.run(main())
)PY";

} // namespace

TransitDelayProxy::TransitDelayProxy(quint16 serverPort, int roundTripMs, Mode mode)
    : serverPort(serverPort), roundTripMs(roundTripMs), mode(mode) {}

// SIGKILL ends the script at once, and waitForFinished then lets QProcess see it finish before the
// object is destroyed.
TransitDelayProxy::~TransitDelayProxy() {
    if (process && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
        process->waitForFinished(5000);
    }
}

// error must point to a string, because it is written when no line arrives in time. A first line
// that is not a number yields port 0 and false, and in that case error is left unchanged.
bool TransitDelayProxy::start(QString* error) {
    process = std::make_unique<QProcess>();
    process->start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kScript), QString::number(serverPort),
                    QString::number(roundTripMs),
                    mode == Mode::Ftp ? QStringLiteral("ftp") : QStringLiteral("raw")});
    // One 10-second budget covers every wait, so repeated partial reads cannot extend it.
    const QDeadlineTimer deadline(10000);
    while (!process->canReadLine()) {
        if (deadline.hasExpired() || !process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *error = QStringLiteral("the transit delay proxy did not start: ") +
                     QString::fromLocal8Bit(process->readAllStandardError());
            return false;
        }
    }
    proxyPort = static_cast<quint16>(process->readLine().trimmed().toUInt());
    return proxyPort != 0;
}
