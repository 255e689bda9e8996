#pragma once

#include "ftp/FtpReplyReader.h"
#include "util/CancelFlag.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <memory>

// The control connection: one command line out, one reply (single- or multi-line, RFC 959) in. Each
// reply has one deadline for all its lines and the bounds of FtpReplyReader, and a command gets at
// most kMaxPreliminaryReplies 1xx replies before its final one, so that no server can keep the
// client waiting or growing. Nothing is sent that was not asked for. The socket is TLS-capable:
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
    // As command, for an argument that is a secret (UTF-8): the line is put together in memory that
    // is wiped once the socket has taken it, and the secret is never shown.
    FtpReply secretCommand(const QString& verb, QByteArrayView secret);
    // Sends the command without waiting for its reply, for a transfer whose data connection must be
    // served while the reply is on its way.
    void send(const QString& verb, const QString& argument = QString());
    // One command of a batch.
    struct Command {
        QString verb;
        QString argument;
    };
    // Sends the commands in one write, without waiting for a reply in between: one round trip for
    // all of them. Their replies then come one by one from readReply, in the order of the commands,
    // each with its own deadline and bounds, and lastVerb names the command the last one answered.
    // Only for commands whose replies the caller reads at once: the next command sent first takes
    // whatever the batch still owes.
    void sendBatch(const QList<Command>& commands);
    // The next reply, for the ones that follow a preliminary reply. Raises FtpError (timedOut,
    // connectionLost) when it does not come within the reply timeout, breaks a bound or is no reply;
    // the connection is closed then, since whatever comes later cannot be matched to a command.
    // Raises RunCancelled when the cancel flag is set while it waits; the connection stays open,
    // and the next command first takes the replies still owed to the last one.
    FtpReply readReply();

    // The server holds a passive data port open that no transfer will use (the reply that opened it
    // was kept for a transfer that did not come): the next command goes out behind an ABOR, in the
    // same write, which closes the port, so that no server times the port out later with a reply
    // nobody asked for. A transfer that takes the port calls passivePortTaken first.
    void notePassivePortOpen() { passivePortOpen = true; }
    void passivePortTaken() { passivePortOpen = false; }
    bool holdsPassivePort() const { return passivePortOpen; }

    // Checked while connecting and while waiting for a reply (within kCancelCheckMs); null: a wait
    // is never cancelled.
    void setCancelFlag(const CancelFlag* flag) { cancelFlag = flag; }
    const CancelFlag* cancelFlagInUse() const { return cancelFlag; }
    static constexpr int kCancelCheckMs = 50;
    // While cleaning up after a cancel (taking the replies a cancelled step left, removing a file it
    // cut short) the request does not stop the waits, but they end kCleanupAfterCancelMs after the
    // press: the connection is closed then, and the clean-up is left to the next listing.
    void setCleaningUp(bool on) { cleaningUp = on; }
    bool isCleaningUp() const { return cleaningUp; }
    static constexpr int kCleanupAfterCancelMs = 600;

    const FtpReply& lastReply() const { return reply; }
    // The command the last reply answered, without its argument.
    const QString& lastVerb() const { return verb; }
    // The command as it may be shown: arguments that are secrets are left out.
    QString describe(const QString& verb, const QString& argument) const;

    [[noreturn]] void raiseReplyError(const QString& what);

    // How many times each command was sent on this connection, for measuring round trips.
    const QHash<QString, int>& commandCounts() const { return sentCommands; }
    // How many times a command or a batch of them went out on this connection: the round trips paid
    // for, a transfer's own data aside.
    int roundTrips() const { return writes; }

    QHostAddress localAddress() const { return socket->localAddress(); }
    QHostAddress peerAddress() const { return socket->peerAddress(); }
    // The socket itself, for starting TLS on it and for waiting on it beside a data connection.
    QSslSocket& transport() { return *socket; }
    QSsl::SslProtocol sessionProtocol() const { return socket->sessionProtocol(); }

    static constexpr int kReadTimeoutMs = 60000;
    static constexpr int kMaxPreliminaryReplies = 10;
    // The time one whole reply may take; kReadTimeoutMs unless set.
    void setReplyTimeout(int milliseconds) { replyTimeoutMs = milliseconds; }
    int replyTimeout() const { return replyTimeoutMs; }
    // Milliseconds since the server last said anything on this connection (since the connection was
    // made, before its greeting); -1 when no connection was ever made.
    qint64 msSinceLastReply() const { return lastHeard.isValid() ? lastHeard.elapsed() : -1; }

private:
    void sendLine(const QString& commandVerb, const QString& shownCommand, const QByteArray& line);
    void checkSendable(const QString& commandVerb, const QString& argument) const;
    void acknowledgeAtOnce();
    // The only place that reads the socket: what has arrived, once something has, before the deadline.
    QByteArray receiveSome(const QDeadlineTimer& deadline);
    [[noreturn]] void raiseLost(const QString& what);
    bool cancelRequested() const { return cancelFlag && cancelFlag->requested(); }
    // Reads what a cancelled wait left unread, up to the command's final reply.
    void takeOwedReplies();
    // What goes out before the command to close an unused passive port; empty when none is open.
    QByteArray portClosingLine();
    // Reads the reply to that ABOR, whatever it is but a 421, before the command's own.
    void takeReplyToPortClosing();
    // A connected descriptor to the host, for the socket to take over. Raises FtpError, or
    // RunCancelled when the flag is set while it waits.
    int connectDescriptor(const QString& host, quint16 port);
    // -1 with the system's error when this address cannot be reached.
    int connectOne(const QHostAddress& address, quint16 port, int& failure);

    // A new socket for every connection: a socket that once spoke TLS keeps reading as TLS even with
    // a new descriptor, and would swallow the next server's plain greeting.
    std::unique_ptr<QSslSocket> socket;
    FtpReplyReader replies;
    int replyTimeoutMs = kReadTimeoutMs;
    int preliminaryReplies = 0;
    FtpReply reply;
    QString verb;
    QString lastCommandText;
    QHash<QString, int> sentCommands;
    int writes = 0;
    // The commands of a batch after the one being answered: verb and how it is shown.
    QList<std::pair<QString, QString>> awaited;
    // Replies of a batch are still to come.
    bool batchInFlight = false;
    const CancelFlag* cancelFlag = nullptr;
    // The last command's final reply has not been read yet (a wait for it was cancelled).
    bool replyOwed = false;
    bool cleaningUp = false;
    bool passivePortOpen = false;
    // Restarted by every reply: a connection the server has not spoken on for a while may have been
    // closed at its end without this side noticing.
    QElapsedTimer lastHeard;
};
