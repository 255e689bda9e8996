#pragma once

#include "remote/HostKeyTrust.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <optional>

class CancelFlag;
class SealedSecret;

struct ssh_session_struct;
struct ssh_channel_struct;

// How the SSH side of a connection behaves: where known hosts are read, and how long each wait may
// last. Every wait also ends within kCancelSliceMs of a cancel.
struct SshConnectionOptions {
    // The user's known_hosts (read, never written); empty: ~/.ssh/known_hosts.
    QString knownHostsFile;
    // The system-wide list; empty: the SSH library's own default (/etc/ssh/ssh_known_hosts).
    QString globalKnownHostsFile;
    // From the first packet to an authenticated session.
    int connectTimeoutMs = 20000;
    // Any later wait for the server: a reply, or room to send.
    int replyTimeoutMs = 30000;
};

// One SSH session on libssh and the one channel that carries SFTP: the TCP connection (ours, so that
// "no route" and "nothing listens" can be told apart and the wait can be cancelled), the host key
// check before anything secret is sent, the login, and the channel's bytes both ways. libssh runs
// non-blocking throughout: every wait is a poll of the socket in short slices, which is what lets a
// cancel or a deadline end it. Owned by one thread at a time; the cancel flag is the only thing other
// threads touch.
class SshConnection {
public:
    static constexpr int kCancelSliceMs = 100;

    SshConnection(SshConnectionOptions options, HostKeyGate* gate, const CancelFlag* cancel);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    // Connects, agrees on keys and checks the host key. Raises SftpError (noRoute, connectionRefused,
    // notSshServer, hostKeyRefused, timedOut) or RunCancelled.
    void connect(const QString& host, quint16 port);
    // The key the server showed (valid after the key exchange, also when it was refused).
    const std::optional<PresentedHostKey>& hostKey() const { return shownKey; }
    // The server's identification line ("SSH-2.0-OpenSSH_9.2p1 …") as it sent it; empty before.
    QString serverBanner() const;
    // The cipher that protects what is sent ("aes256-gcm@openssh.com"); empty without a session.
    QString cipher() const;
    // Who stops the waits from now on; the flag outlives the connection's use of it.
    void setCancelFlag(const CancelFlag* flag) { cancel = flag; }
    const CancelFlag* cancelFlag() const { return cancel; }

    // Each raises SftpError (authenticationRefused, or what broke the connection) when it fails.
    void loginPassword(const QString& user, const SealedSecret& password);
    // A private key file, opened with the passphrase when it has one.
    void loginKeyFile(const QString& user, const QString& keyFile, const SealedSecret& passphrase);
    // The keys of the running SSH agent ($SSH_AUTH_SOCK).
    void loginAgent(const QString& user);

    // Opens the channel and starts the subsystem on it ("sftp").
    void openSubsystem(const char* name);
    // Sends the bytes, waiting for room as long as the server lets none; whatever arrives meanwhile
    // is handed to `incoming`, so that a server that waits for its replies to be read cannot stall us.
    void write(QByteArrayView bytes, const std::function<void(QByteArrayView)>& incoming);
    // Waits until some bytes arrive and returns them (at most 64 KiB). Raises SftpError timedOut when
    // none came before the deadline, connectionLost when the channel or session ended.
    QByteArray readSome(const QDeadlineTimer& deadline);

    void close();

private:
    [[noreturn]] void failSession(const QString& what);
    void checkHostKey(const QString& host, quint16 port);
    // Waits once for the socket, at most one slice; raises RunCancelled or SftpError timedOut.
    void waitForSocket(const QDeadlineTimer& deadline, const QString& what);
    void finishLogin(int result, const QString& how);
    template <typename Step>
    int drive(Step step, int again, const QDeadlineTimer& deadline, const QString& what);

    SshConnectionOptions options;
    HostKeyGate* gate;
    const CancelFlag* cancel;
    ssh_session_struct* session = nullptr;
    ssh_channel_struct* channel = nullptr;
    QString server;
    std::optional<PresentedHostKey> shownKey;
};
