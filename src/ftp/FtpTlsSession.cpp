#include "ftp/FtpTlsSession.h"

#include "ftp/DataSocket.h"
#include "util/Errors.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslKey>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// The groups a client offers by default, strongest-supported first; the key share goes with the first.
const QStringList kKeyGroups{QStringLiteral("X25519"), QStringLiteral("P-256"), QStringLiteral("X448"),
                             QStringLiteral("P-521"), QStringLiteral("P-384")};

// The group of the server's key share on the control connection, when it is one of the NIST curves a
// server may insist on (vsftpd takes P-256 only). Empty when it cannot be told or is the default.
QString keyGroupOf(const QSslKey& serverKey) {
    if (serverKey.isNull() || serverKey.algorithm() != QSsl::Ec)
        return QString();
    switch (serverKey.length()) {
    case 256: return QStringLiteral("P-256");
    case 384: return QStringLiteral("P-384");
    case 521: return QStringLiteral("P-521");
    default: return QString();
    }
}

[[noreturn]] void refuse(QSslSocket& socket, const QString& message, FtpErrorKind kind) {
    socket.abort();
    throw FtpError(message, 0, QString(), kind);
}

[[noreturn]] void refuse(DataSocket& data, const QString& message) {
    data.abort();
    throw FtpError(message, 0, QString(), FtpErrorKind::certificateRefused);
}

// The context every data connection of one control connection is made from: TLS 1.2 or newer like
// the control connection, the client side of the sessions the server hands out kept (outside
// OpenSSL's own cache, which a client does not look in), and no verification of its own: the data
// connection is judged by its certificate alone (checkData), which must be the one the control
// connection presented and that was decided on there.
SSL_CTX* makeDataContext(const QString& keyGroup) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        throw FtpError(QStringLiteral("TLS for the data connections cannot be set up"), 0, QString(),
                       FtpErrorKind::tlsHandshakeFailed);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // Records are taken in as they arrive, several with one read, not a header and a body apiece.
    SSL_CTX_set_read_ahead(context, 1);
    // A key share in a group the server does not take costs a HelloRetryRequest, one more round trip
    // on every data connection: lead with the group the control connection ended up with.
    if (!keyGroup.isEmpty()) {
        QStringList groups = kKeyGroups;
        groups.removeAll(keyGroup);
        groups.prepend(keyGroup);
        SSL_CTX_set1_groups_list(context, groups.join(u':').toLatin1().constData());
    }
    return context;
}

QByteArray derOf(X509* certificate) {
    const int length = certificate ? i2d_X509(certificate, nullptr) : 0;
    if (length <= 0)
        return QByteArray();
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(certificate, &out);
    return der;
}

QString errorList(const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& error : errors)
        texts.append(error.errorString());
    return texts.join(QStringLiteral("; "));
}

} // namespace

QSslConfiguration ftpTlsConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    return configuration;
}

void FtpTlsSession::ContextFree::operator()(SSL_CTX* context) const {
    SSL_CTX_free(context);
}

void FtpTlsSession::SessionFree::operator()(SSL_SESSION* session) const {
    SSL_SESSION_free(session);
}

FtpTlsSession::~FtpTlsSession() {
    end();
}

void FtpTlsSession::end() {
    QObject::disconnect(controlTickets);
    active = false;
    certificate = QSslCertificate();
    certificateDer.clear();
    newestSession.reset();
    dataContext.reset();
}
namespace {

// How often a handshake that waits looks at the cancel flag.
constexpr int kHandshakeSliceMs = 50;

// Waits for the handshake in slices, so that a server that takes the connection and then says
// nothing keeps a Cancel waiting no longer than a slice. A slice that runs out leaves the socket as
// it was; only a socket that is no longer connected ends the wait early.
bool waitForHandshake(QSslSocket& socket, int timeoutMs, const CancelFlag* cancel, const QString& endpoint) {
    if (!cancel)
        return socket.waitForEncrypted(timeoutMs);
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket.isEncrypted()) {
        if (cancel->requested()) {
            socket.abort();
            throw RunCancelled(QStringLiteral("TLS handshake with %1: cancelled").arg(endpoint));
        }
        if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        const int slice = static_cast<int>(std::min<qint64>(kHandshakeSliceMs, deadline.remainingTime()));
        if (socket.waitForEncrypted(std::max(slice, 1)))
            return true;
        if (socket.error() != QAbstractSocket::SocketTimeoutError)
            return false;
    }
    return true;
}

} // namespace

void FtpTlsSession::secureControl(QSslSocket& socket, const QString& host, quint16 port, CertificateGate* gate,
                                  TlsRunRecord& run, int timeoutMs, const CancelFlag* cancel) {
    end();
    socket.setSslConfiguration(ftpTlsConfiguration());
    // The handshake is let through whatever the errors; the decision comes after it, before a word
    // is sent, so that the gate may take its time and never runs inside the socket's signal.
    QList<QSslError> errors;
    const QMetaObject::Connection watch =
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, &errors](const QList<QSslError>& found) {
            errors = found;
            socket.ignoreSslErrors();
        });
    socket.startClientEncryption();
    bool encrypted = false;
    try {
        encrypted = waitForHandshake(socket, timeoutMs, cancel, TlsRunRecord::endpoint(host, port));
    } catch (const RunCancelled&) {
        QObject::disconnect(watch);
        throw;
    }
    QObject::disconnect(watch);
    // The handshake's last message may still sit in the socket's buffer; an implicit TLS server
    // greets only once it has it.
    socket.flush();
    if (!encrypted)
        refuse(socket, QStringLiteral("TLS handshake with %1:%2 failed: %3").arg(host, QString::number(port), socket.errorString()),
               FtpErrorKind::tlsHandshakeFailed);
    const QSslCertificate presented = socket.peerCertificate();
    const QString endpoint = TlsRunRecord::endpoint(host, port);
    if (presented.isNull())
        refuse(socket, QStringLiteral("%1 presented no certificate").arg(endpoint), FtpErrorKind::certificateRefused);
    // A certificate other than the one this run saw here goes to the gate as a changed one, so that
    // the user sees both and decides: the session's gate asks, the extra connections' gate refuses.
    std::optional<QSslCertificate> earlier = run.certificateOf(endpoint);
    if (earlier && *earlier == presented)
        earlier.reset();
    if ((earlier || !errors.isEmpty()) &&
        !(gate && gate->accept(PresentedCertificate{host, port, presented, errors, earlier})))
        refuse(
            socket,
            earlier
                ? QStringLiteral("%1 presented another certificate than earlier in this run").arg(endpoint)
                : QStringLiteral("The certificate of %1 is not trusted: %2").arg(endpoint, errorList(errors)),
            FtpErrorKind::certificateRefused);
    run.recordCertificate(endpoint, presented);
    dataContext.reset(makeDataContext(keyGroupOf(socket.sslConfiguration().ephemeralServerKey())));
    SSL_CTX_set_app_data(dataContext.get(), this);
    SSL_CTX_sess_set_new_cb(dataContext.get(), &FtpTlsSession::onNewSession);
    active = true;
    hostName = host;
    certificate = presented;
    certificateDer = presented.toDer();
    keepTicket(socket.sslConfiguration().sessionTicket());
    controlTickets = QObject::connect(&socket, &QSslSocket::newSessionTicketReceived, &socket,
                                      [this, &socket] { keepTicket(socket.sslConfiguration().sessionTicket()); });
}

void FtpTlsSession::keepSession(SSL_SESSION* session) {
    newestSession.reset(session);
}

void FtpTlsSession::keepTicket(const QByteArray& ticket) {
    // Decoded once here, not for each data connection that resumes it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(ticket.constData());
    if (SSL_SESSION* session = ticket.isEmpty() ? nullptr : d2i_SSL_SESSION(nullptr, &bytes, ticket.size()))
        keepSession(session);
}

// Called by OpenSSL when a data connection receives a session; the reference is ours from then.
int FtpTlsSession::onNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<FtpTlsSession*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    self->keepSession(session);
    return 1;
}

void FtpTlsSession::startData(DataSocket& data) {
    SSL* ssl = SSL_new(dataContext.get());
    if (!ssl)
        throw FtpError(QStringLiteral("TLS for the data connection cannot be set up"), 0, QString(),
                       FtpErrorKind::tlsHandshakeFailed);
    if (newestSession)
        SSL_set_session(ssl, newestSession.get());
    // The server name goes along as on the control connection; an address is not sent.
    if (QHostAddress(hostName).isNull())
        SSL_set_tlsext_host_name(ssl, QUrl::toAce(hostName).constData());
    data.startTls(ssl);
    // The client's first message goes out now.
    data.advanceHandshake();
}

void FtpTlsSession::checkData(DataSocket& data) const {
    const QByteArray presented = derOf(data.peerCertificate());
    if (presented.isEmpty() || presented != certificateDer)
        refuse(data, QStringLiteral("The data connection presented another certificate than the control connection"));
}
