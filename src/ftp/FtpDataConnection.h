#pragma once

#include "ftp/DataSocket.h"

#include <QHostAddress>
#include <QIODevice>
#include <QTcpServer>
#include <deque>
#include <memory>
#include <optional>

class CancelFlag;
class QSslSocket;

// Data connections come in two kinds: passive (the client connects to the port the server names in
// its EPSV or PASV reply) and active (the server connects to a port the client names with EPRT or
// PORT). Either way the connection is a DataSocket, on which a protected data connection starts its
// handshake.

// The port of an EPSV ("229 ... (|||port|)") or PASV ("227 ... (h1,h2,h3,h4,p1,p2)") reply. The
// address a PASV reply names is ignored on purpose: the data connection goes to the control
// connection's peer only. Nothing when the reply holds no usable port.
std::optional<quint16> passivePort(const QString& verb, const QString& replyText);

// Connects a passive data connection, waiting at most timeoutMs. The connection watches the cancel
// flag (may be null) from the start: RunCancelled ends the wait.
std::unique_ptr<DataSocket> connectPassive(const QHostAddress& address, quint16 port, int timeoutMs,
                                           const CancelFlag* cancel = nullptr);
// The two halves of connectPassive, for a connection that is on its way while the control
// connection does something else: the first sends the connection request and waits for nothing,
// the second waits at most timeoutMs for it to be taken. Both raise as connectPassive does.
std::unique_ptr<DataSocket> beginPassiveConnect(const QHostAddress& address, quint16 port,
                                                const CancelFlag* cancel = nullptr);
void completePassiveConnect(DataSocket& socket, const QHostAddress& address, quint16 port, int timeoutMs);

// Waits for the TLS handshake of a data connection. With a control connection given, also returns
// (false) as soon as a reply line has arrived there: a server may refuse the command instead of
// taking the data connection, and one may answer only after the handshake, so both are watched at
// once. True once the data connection is encrypted; raises FtpError tlsHandshakeFailed when the
// handshake fails or does not end within timeoutMs, RunCancelled when the data connection's cancel
// flag is set meanwhile.
bool awaitDataHandshake(DataSocket& data, QSslSocket* control, int timeoutMs);

// A listening socket whose connections arrive as bare descriptors, for DataSocket to take over.
class DataConnectionServer : public QTcpServer {
public:
    ~DataConnectionServer() override;
    // The oldest connection not taken yet, or -1.
    int takeDescriptor();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::deque<int> arrived;
};

// The listening side of an active-mode data connection: we listen, tell the server where (PORT for
// IPv4, EPRT for IPv6), and the server connects back.
class ActiveDataListener {
public:
    // Listens on the address the control connection uses locally, on a port the system picks.
    explicit ActiveDataListener(const QHostAddress& localAddress);
    ActiveDataListener(const ActiveDataListener&) = delete;
    ActiveDataListener& operator=(const ActiveDataListener&) = delete;

    QString portVerb() const;
    QString portArgument() const;

    // Takes the server's connection, waiting at most timeoutMs. A connection from any other address
    // than the server's is turned away, so nobody else can slip data into a transfer. The cancel flag
    // (may be null) ends the wait with RunCancelled and is watched by the connection taken.
    std::unique_ptr<DataSocket> accept(const QHostAddress& serverAddress, int timeoutMs,
                                       const CancelFlag* cancel = nullptr);
    void close() { server.close(); }

private:
    DataConnectionServer server;
    QHostAddress address;
};

// Copies everything the server sends until it closes the connection, then closes ours. Raises
// FtpError when the sink cannot be written, or when nothing arrives within timeoutMs.
void receiveAll(DataSocket& socket, QIODevice& sink, int timeoutMs);
// Sends the whole source in large blocks and closes the connection, which tells the server the
// transfer is complete.
void sendAll(QIODevice& source, DataSocket& socket, int timeoutMs);
