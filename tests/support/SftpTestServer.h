#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real SFTP server on 127.0.0.1 for tests, on a free port, with a host key of its own: OpenSSH's
// sshd (internal-sftp, the user shut in a chroot) or ProFTPD's mod_sftp (unpacked by
// scripts/common.sh, since its package conflicts with vsftpd's). One system user logs in with a
// password or with a key the server makes for the test. Both need root (a system user, a chroot).
// The server and the sessions it started are stopped by their process ids when the object goes.
class SftpTestServer {
public:
    enum class Kind { OpenSsh, ProFtpd };

    // With logRequests the server keeps a log of the sessions it began and the requests it carried
    // out (see receivedRequests).
    explicit SftpTestServer(Kind kind, bool logRequests = false);
    SftpTestServer(const SftpTestServer&) = delete;
    SftpTestServer& operator=(const SftpTestServer&) = delete;
    ~SftpTestServer();

    // Starts the server and waits for its SSH banner. False, with the reason, when it cannot start.
    bool start(QString* error);
    void stop();

    Kind kind() const { return serverKind; }
    QString name() const {
        return serverKind == Kind::OpenSsh ? QStringLiteral("sshd") : QStringLiteral("proftpd");
    }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return serverPort; }
    QString user() const;
    QString password() const { return userPassword; }
    // The user's writable folder as the server shows it, and where it is on this machine.
    QString remoteRoot() const { return QStringLiteral("/data"); }
    QString rootPath() const;
    // Hands everything below the root to the server's user, so that the server may change what a
    // test put there.
    void handOverRoot() const;
    // A private key (OpenSSH format) the server accepts for the user, with its passphrase (may be
    // empty: then the key has none).
    QString clientKeyFile() const { return keyFile; }
    QString clientKeyPassphrase() const { return QStringLiteral("kestrune key phrase"); }
    // The line a known_hosts file holds for this server ("[127.0.0.1]:port type base64").
    QString knownHostsLine() const;
    // The host key's SHA256:… fingerprint, as ssh-keygen prints it.
    QString hostKeyFingerprint() const;

    // Stops, or lets go on, every process of the server's sessions (not the listener): a client
    // with a session open then hears nothing, as from a server that hangs.
    void freezeSessions();
    void thawSessions();

    // The server's log of sessions and requests as it wrote it (needs logRequests).
    QString requestLog() const;
    // That log as lines of one form for both servers, oldest first: "SESSION user" for each SFTP
    // session begun for a logged-in user, and each request as its name and the path it named
    // ("STAT /data/www/a.txt", "OPEN …", "SETSTAT …", "RENAME …", "MKDIR …", "REMOVE …"). What a server
    // logs of a request on a handle (a write, a close) is left out: the two do not log it alike.
    QStringList receivedRequests() const;

private:
    bool prepare(QString* error);
    bool startSshd(QString* error);
    bool startProftpd(QString* error);
    bool waitForBanner(QString* error);
    bool startSyslogReceiver(QString* error);
    void stopSyslogReceiver();
    QString requestLogPath() const;
    QList<qint64> sessionProcesses() const;

    Kind serverKind;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QProcess> process;
    // sshd only: what internal-sftp sends to /dev/log in the chroot, written to the request log.
    std::unique_ptr<QProcess> syslogReceiver;
    bool logRequests = false;
    quint16 serverPort = 0;
    QString userPassword;
    QString keyFile;
    QString hostKeyFile;
};
