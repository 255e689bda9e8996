#pragma once

#include "settings/AppSettings.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A pyftpdlib server on 127.0.0.1 that requires TLS on the control and data connections and shows
// the certificate the test gives it. Restarted with another certificate it keeps its port, as a
// real server whose certificate changed does: trust is kept per host and port.
class TrustTestServer {
public:
    TrustTestServer();
    TrustTestServer(const TrustTestServer&) = delete;
    TrustTestServer& operator=(const TrustTestServer&) = delete;
    ~TrustTestServer();

    // Starts (or restarts) the server with the certificate and key files. False, with the reason,
    // when it does not come up.
    bool start(const QString& certificateFile, const QString& keyFile, QString* error);
    void stop();

    quint16 port() const { return serverPort; }
    QString user() const { return QStringLiteral("webmaster"); }
    QString password() const { return QStringLiteral("Trust-Test-7"); }
    // The folder the user sees as "/".
    QString rootPath() const { return folder.path(); }
    // Explicit TLS required, passive data connections.
    TFTPConnectionParams params() const;

private:
    QTemporaryDir folder;
    std::unique_ptr<QProcess> process;
    quint16 serverPort = 0;
};
