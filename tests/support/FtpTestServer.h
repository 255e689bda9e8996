#pragma once

#include "settings/AppSettings.h"

#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class SftpTestServer;

// A real FTP server on 127.0.0.1 for tests: one user with a password of its own and a writable root
// folder, on a free port. pyftpdlib speaks MLSD and MFMT; vsftpd only LIST and MDTM with a time, and
// needs root to run (it logs in a local system user through a PAM service of its own). The server
// is stopped by its process id when the object goes. pure-ftpd (TLS only here) runs from the
// unpacked package that scripts/common.sh puts in place, since its package conflicts with vsftpd's.
class FtpTestServer {
public:
    // PyftpdlibListOnly has no MLSD and reads "LIST -a <folder>" as a folder named "-a <folder>".
    // The hostile kinds refuse to list any folder named "unlistable" (550) and never end the listing
    // of one named "endless"; the listing of a folder named "stalled" and the download of a file
    // named "stalled.bin" stop after their first block, and that connection says nothing more.
    // PyftpdlibHostileListOnly has only LIST, shows a link to a folder as a folder and answers PWD
    // with where a link leads, as servers that resolve links do.
    //
    // Sshd and ProftpdSftp are SFTP servers (SftpTestServer) behind the same face, so that a table
    // of cases runs over both protocols: the root folder is the one the SFTP user writes in, and
    // params() names the protocol and that folder.
    enum class Kind {
        Pyftpdlib,
        PyftpdlibListOnly,
        Vsftpd,
        PureFtpd,
        PyftpdlibHostile,
        PyftpdlibHostileListOnly,
        Sshd,
        ProftpdSftp,
    };
    enum class Tls { None, Explicit, Implicit };

    // How a server departs from its plain default.
    struct Setup {
        // TLS required on the control and data connections (explicit: AUTH TLS; implicit: from the
        // first byte), with a self-signed certificate made for the server.
        Tls tls = Tls::None;
        // The newest TLS version the server speaks, as OpenSSL names it ("TLSv1.2"); empty: its
        // library's newest.
        QString maxTlsVersion;
        // Commands the server refuses (vsftpd, pyftpdlib): "EPSV", "PASV"; pyftpdlib takes a SITE
        // command with its name ("SITE CHMOD").
        QStringList refusedCommands;
        // pyftpdlib with TLS only: the data connections present a certificate of their own, not the
        // control connection's.
        bool otherDataCertificate = false;
        // The address the server names in its PASV replies (vsftpd, pyftpdlib).
        QString passiveAddress;
        // The server logs every command it receives (vsftpd, pyftpdlib): see commandLog.
        bool logCommands = false;
        // pyftpdlib only: every reply (the greeting included) is sent this long after its command,
        // each connection on a thread of its own, as over a slow link.
        int replyDelayMs = 0;
        // pyftpdlib only: the control connection is closed right after the reply to the STOR with
        // this number (counted from 1 over the server's life) ...
        int dropAfterStor = 0;
        // ... or in the middle of that STOR's transfer, after its first 4 KiB arrived.
        int cutStor = 0;
        // ... and every STOR after it as well, so that no attempt to send the file again gets through.
        bool cutLaterStors = false;
        // pyftpdlib only: the STOR with this number (counted from 1 over the server's life) stops
        // taking data after its first 64 KiB, and its connection says nothing more.
        int stallStor = 0;
        // pyftpdlib only: after that drop or cut the server process ends, so nothing answers again.
        bool stayDown = false;
        // pyftpdlib only: RNTO onto an existing file is refused (553), as some servers do.
        bool refuseRenameOver = false;
        // pyftpdlib only: each command named here is refused (550) the time it comes with this
        // number (counted from 1 over the server's life, on all connections), as a server may refuse
        // one file a rename or a time; every other time it is carried out.
        QMap<QString, int> refusedOnce;
        // pyftpdlib only: the server greets this many connections (its start-up check not counted)
        // and accepts every later one without a word, as an overloaded server may. 0: it greets all.
        int greetedConnections = 0;
        // pyftpdlib only: LIST of one of these folders (server paths such as "/www") sends these
        // lines instead of what pyftpdlib would write, as a server with another "ls" does. The
        // files the lines name are the test's to put there, so that fetches and stores still work.
        QMap<QString, QStringList> cannedListings;
        // vsftpd only: connections at once from one address (max_per_ip), and in all (max_clients);
        // one more is greeted with 421 and closed. 0: no limit.
        int maxConnectionsPerAddress = 0;
        int maxClients = 0;
        // pyftpdlib only: the user's password, as hex digits of its UTF-8, instead of one the server
        // makes up. A test that searches its own memory for the password thus holds no plain copy;
        // password() is then empty and params() has no password.
        QString passwordHex;
        // pyftpdlib only: a control connection that sends no command for this many seconds is told
        // "421 Control connection timed out" and closed, as servers end idle sessions. 0: pyftpdlib's
        // own five minutes.
        double idleTimeoutSeconds = 0;
    };

    explicit FtpTestServer(Kind kind);
    FtpTestServer(Kind kind, Setup setup);
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;
    ~FtpTestServer();

    // Starts the server and waits until it greets a connection. False, with the reason, when it
    // cannot be started.
    bool start(QString* error);
    void stop();

    Kind kind() const { return serverKind; }
    bool isSftp() const { return serverKind == Kind::Sshd || serverKind == Kind::ProftpdSftp; }
    // An SFTP server's host key, "SHA256:…"; empty for an FTP server.
    QString hostKeyFingerprint() const;
    // An SFTP server's known_hosts line ("[127.0.0.1]:port type base64"); empty for an FTP server.
    QString knownHostsLine() const;
    QString name() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return serverPort; }
    QString user() const { return userName; }
    QString password() const { return userPassword; }
    // The folder the user sees as "/".
    QString rootPath() const;
    // Hands everything below the root to the server's user, so that the server may replace files a
    // test put there (vsftpd acts as that user; pyftpdlib runs as whoever started it).
    void handOverRoot() const;
    // The server's settings; a TLS server gets the encryption it requires.
    TFTPConnectionParams params(const QString& remoteFolder = QString()) const;
    // The certificate a TLS server presents (null for a plain one).
    QSslCertificate certificate() const;
    // What the server logged of the commands it received (needs Setup::logCommands).
    QString commandLog();
    // The command lines the server logged as received, oldest first (needs Setup::logCommands).
    QStringList receivedCommands();

private:
    bool startPyftpdlib(QString* error);
    bool startVsftpd(QString* error);
    bool startPureFtpd(QString* error);
    bool makeCertificate(QString* error);
    QString certificatePath() const;
    QString keyPath() const;
    // Starts the server process, with OpenSSL capped at the newest TLS version when asked.
    void launch(const QString& program, const QStringList& arguments);
    bool prepareVsftpdUser(QString* error);
    bool useSharedVsftpdPassword(QString* error);
    bool waitForGreeting(QString* error);
    QString processOutput();

    Kind serverKind;
    Setup setup;
    QByteArray collectedOutput;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QProcess> process;
    quint16 serverPort = 0;
    QString userName;
    QString userPassword;
    std::unique_ptr<SftpTestServer> sftpServer;
};

// A port on 127.0.0.1 that nobody listens on at the moment.
quint16 unusedLocalPort();
