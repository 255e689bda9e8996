#pragma once

#include "ftp/TlsRunRecord.h"
#include "ftp/TlsTypes.h"

#include <QByteArray>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

class QSslSocket;

// The TLS side of one control connection and its data connections. The control connection's
// certificate is the one every data connection must present, and each data connection resumes the
// newest session the server handed out: servers that insist on session reuse refuse a data
// connection with a fresh handshake, and under TLS 1.3 a ticket is good for one resumption only.
class FtpTlsSession {
public:
    FtpTlsSession() = default;
    FtpTlsSession(const FtpTlsSession&) = delete;
    FtpTlsSession& operator=(const FtpTlsSession&) = delete;
    ~FtpTlsSession();

    // Runs the handshake on the connected control socket and decides whether its certificate may be
    // used: the system's roots, else the gate (asked once), and always the certificate this run saw
    // before on the host and port. Raises FtpError tlsHandshakeFailed or certificateRefused, the
    // socket aborted, before anything else is sent.
    void secureControl(QSslSocket& socket, const QString& host, quint16 port, CertificateGate* gate,
                       TlsRunRecord& run, int timeoutMs);
    // Forgets the connection; its data connections are plain again.
    void end();
    bool isActive() const { return active; }

    // Starts the handshake on a connected data socket, resuming the newest session.
    void startData(QSslSocket& data);
    // After the data handshake: the data connection must present the control connection's
    // certificate. Raises FtpError certificateRefused otherwise.
    void checkData(QSslSocket& data) const;

private:
    bool active = false;
    QString hostName;
    QSslCertificate certificate;
    QByteArray newestSession;
    // The key exchange group the server chose for the control connection (empty: the default one).
    QString keyGroup;
    QMetaObject::Connection controlTickets;
};

// Set on a TLS data socket once the server has closed the TLS connection (close_notify).
inline constexpr char kPeerClosedProperty[] = "tlsClosedByServer";

// The configuration every TLS connection of the client starts from: TLS 1.2 or newer, sessions kept
// so that data connections can resume them.
QSslConfiguration ftpTlsConfiguration();
