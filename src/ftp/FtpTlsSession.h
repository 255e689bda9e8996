#pragma once

#include "ftp/TlsRunRecord.h"
#include "remote/CertificateGate.h"
#include "util/CancelFlag.h"

#include <QByteArray>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <memory>

#include <openssl/types.h>
// As <openssl/ssl.h> declares it, without all that header brings along.
typedef struct ssl_session_st SSL_SESSION;

class DataSocket;
class QSslSocket;

// The TLS side of one control connection and its data connections. The control connection's
// certificate is the one every data connection must present, and each data connection resumes the
// newest session the server handed out: servers that insist on session reuse refuse a data
// connection with a fresh handshake, and under TLS 1.3 a ticket is good for one resumption only.
// The control connection is Qt's; the data connections are OpenSSL's own, all made from one context
// set up when the control connection is secured, which saves each of them setting one up.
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
    // The handshake's wait ends within a slice of the cancel flag's request, when one is given,
    // with RunCancelled and the socket aborted.
    void secureControl(QSslSocket& socket, const QString& host, quint16 port, CertificateGate* gate,
                       TlsRunRecord& run, int timeoutMs, const CancelFlag* cancel = nullptr);
    // Forgets the connection; its data connections are plain again.
    void end();
    bool isActive() const { return active; }

    // Starts the handshake on a connected data socket, resuming the newest session.
    void startData(DataSocket& data);
    // After the data handshake: the data connection must present the control connection's
    // certificate, byte for byte. Raises FtpError certificateRefused otherwise.
    void checkData(DataSocket& data) const;

private:
    struct ContextFree {
        void operator()(SSL_CTX* context) const;
    };
    struct SessionFree {
        void operator()(SSL_SESSION* session) const;
    };
    // Takes the session the context's connections are to resume next.
    void keepSession(SSL_SESSION* session);
    // A ticket of the control connection, as Qt hands it out (the session in DER).
    void keepTicket(const QByteArray& ticket);
    static int onNewSession(SSL* ssl, SSL_SESSION* session);

    bool active = false;
    QString hostName;
    QSslCertificate certificate;
    QByteArray certificateDer;
    std::unique_ptr<SSL_CTX, ContextFree> dataContext;
    std::unique_ptr<SSL_SESSION, SessionFree> newestSession;
    QMetaObject::Connection controlTickets;
};

// The configuration every TLS connection of the client starts from: TLS 1.2 or newer, sessions kept
// so that data connections can resume them.
QSslConfiguration ftpTlsConfiguration();
