#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QSslSocket>

// One reply of the server: its code and its text lines, without the code in front of them.
struct FtpReply {
    int code = 0;
    QStringList lines;

    bool isPreliminary() const { return code >= 100 && code < 200; }
    bool isPositive() const { return code >= 200 && code < 300; }
    bool isIntermediate() const { return code >= 300 && code < 400; }
    // The server did not know the command or its form, as opposed to refusing to carry it out.
    bool isNotUnderstood() const { return code == 500 || code == 501 || code == 502 || code == 504; }
    QString text() const { return lines.join(u' '); }
};

// The control connection: one command line out, one reply (single- or multi-line, RFC 959) in, with
// a read timeout on every reply. Nothing is sent that was not asked for. The socket is TLS-capable:
// it stays plain until the client starts encryption on it (after AUTH TLS, or at once for implicit
// TLS).
class FtpControlConnection {
public:
    FtpControlConnection();
    FtpControlConnection(const FtpControlConnection&) = delete;
    FtpControlConnection& operator=(const FtpControlConnection&) = delete;

    // Connects and reads the greeting. Raises FtpError: connectionRefused or couldNotConnect when
    // the connection did not come about, serverReply when the server greets with a refusal.
    void open(const QString& host, quint16 port);
    // The two halves of open, for a connection that starts TLS before the greeting.
    void connectTo(const QString& host, quint16 port);
    void readGreeting();
    void close();
    bool isOpen() const;

    // Sends the command and returns its reply. The argument may not hold a line break or a NUL,
    // which would let it carry a second command of its own.
    FtpReply command(const QString& verb, const QString& argument = QString());
    // Sends the command without waiting for its reply, for a transfer whose data connection must be
    // served while the reply is on its way.
    void send(const QString& verb, const QString& argument = QString());
    // True when a whole reply line has arrived and readReply will not wait.
    bool hasReplyLine() const { return socket.canReadLine(); }
    // The next reply, for the ones that follow a preliminary reply.
    FtpReply readReply();

    const FtpReply& lastReply() const { return reply; }
    // The command the last reply answered, without its argument.
    const QString& lastVerb() const { return verb; }
    // The command as it may be shown: arguments that are secrets are left out.
    QString describe(const QString& verb, const QString& argument) const;

    [[noreturn]] void raiseReplyError(const QString& what);

    // How many times each command was sent on this connection, for measuring round trips.
    const QHash<QString, int>& commandCounts() const { return sentCommands; }

    QHostAddress localAddress() const { return socket.localAddress(); }
    QHostAddress peerAddress() const { return socket.peerAddress(); }
    // The socket itself, for starting TLS on it and for waiting on it beside a data connection.
    QSslSocket& transport() { return socket; }
    QSsl::SslProtocol sessionProtocol() const { return socket.sessionProtocol(); }

    static constexpr int kReadTimeoutMs = 60000;

private:
    QString readLine();
    [[noreturn]] void raiseLost(const QString& what);

    QSslSocket socket;
    FtpReply reply;
    QString verb;
    QString lastCommandText;
    QHash<QString, int> sentCommands;
};
