#pragma once

#include <QHostAddress>
#include <QIODevice>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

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
    // than the server's is turned away, so nobody else can slip data into a transfer.
    std::unique_ptr<QTcpSocket> accept(const QHostAddress& serverAddress, int timeoutMs);
    void close() { server.close(); }

private:
    QTcpServer server;
    QHostAddress address;
};

// Copies everything the server sends until it closes the connection. Raises FtpError when the sink
// cannot be written, or when nothing arrives within timeoutMs.
void receiveAll(QTcpSocket& socket, QIODevice& sink, int timeoutMs);
// Sends the whole source in large blocks and closes the connection, which tells the server the
// transfer is complete.
void sendAll(QIODevice& source, QTcpSocket& socket, int timeoutMs);
