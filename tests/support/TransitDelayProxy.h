#pragma once

#include <QProcess>
#include <QString>
#include <memory>

// Distance on loopback: a proxy on 127.0.0.1 in front of a test server that holds every chunk for
// half the round-trip delay in each direction, so that a request costs the whole delay and requests
// in flight together pay it once, as on a real long link. A server that sleeps before each reply
// would instead serialise the delays and hide what pipelining saves.
//
// In Ftp mode the proxy also reads the server's replies on the control connection and gives every
// passive data connection the same treatment: a 227 (PASV) or 229 (EPSV) reply is rewritten to name
// a port of the proxy's own, which forwards to the port the server named. Under TLS the replies
// cannot be read, so only the control connection is delayed then. Raw mode forwards bytes only
// (SSH/SFTP). It is a small Python process, stopped by its process id when the object goes.
class TransitDelayProxy {
public:
    enum class Mode { Raw, Ftp };

    TransitDelayProxy(quint16 serverPort, int roundTripMs, Mode mode);
    TransitDelayProxy(const TransitDelayProxy&) = delete;
    TransitDelayProxy& operator=(const TransitDelayProxy&) = delete;
    ~TransitDelayProxy();

    bool start(QString* error);
    quint16 port() const { return proxyPort; }

private:
    quint16 serverPort;
    int roundTripMs;
    Mode mode;
    std::unique_ptr<QProcess> process;
    quint16 proxyPort = 0;
};
