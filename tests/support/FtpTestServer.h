#pragma once

#include "settings/AppSettings.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real FTP server on 127.0.0.1 for tests: one user with a password of its own and a writable root
// folder, on a free port. pyftpdlib speaks MLSD and MFMT; vsftpd only LIST and MDTM with a time, and
// needs root to run (it logs in a local system user through a PAM service of its own). The server
// is stopped by its process id when the object goes.
class FtpTestServer {
public:
    // PyftpdlibListOnly has no MLSD and reads "LIST -a <folder>" as a folder named "-a <folder>".
    // The hostile kinds refuse to list any folder named "unlistable" (550) and never end the listing
    // of one named "endless"; PyftpdlibHostileListOnly has only LIST, shows a link to a folder as a
    // folder and answers PWD with where a link leads, as servers that resolve links do.
    enum class Kind { Pyftpdlib, PyftpdlibListOnly, Vsftpd, PyftpdlibHostile, PyftpdlibHostileListOnly };

    explicit FtpTestServer(Kind kind);
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;
    ~FtpTestServer();

    // Starts the server and waits until it greets a connection. False, with the reason, when it
    // cannot be started.
    bool start(QString* error);
    void stop();

    Kind kind() const { return serverKind; }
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
    TFTPConnectionParams params(const QString& remoteFolder = QString()) const;

private:
    bool startPyftpdlib(QString* error);
    bool startVsftpd(QString* error);
    bool prepareVsftpdUser(QString* error);
    bool useSharedVsftpdPassword(QString* error);
    bool waitForGreeting(QString* error);
    QString processOutput();

    Kind serverKind;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QProcess> process;
    quint16 serverPort = 0;
    QString userName;
    QString userPassword;
};

// A port on 127.0.0.1 that nobody listens on at the moment.
quint16 unusedLocalPort();
