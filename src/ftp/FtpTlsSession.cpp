#include "ftp/FtpTlsSession.h"

#include "util/Errors.h"

#include <QSslKey>
#include <QSslSocket>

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

FtpTlsSession::~FtpTlsSession() {
    end();
}

void FtpTlsSession::end() {
    QObject::disconnect(controlTickets);
    active = false;
    certificate = QSslCertificate();
    newestSession.clear();
    keyGroup.clear();
}

void FtpTlsSession::secureControl(QSslSocket& socket, const QString& host, quint16 port, CertificateGate* gate,
                                  TlsRunRecord& run, int timeoutMs) {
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
    const bool encrypted = socket.waitForEncrypted(timeoutMs);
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
    const auto earlier = run.encryptedEndpoints.constFind(endpoint);
    if (earlier != run.encryptedEndpoints.constEnd() && *earlier != presented)
        refuse(socket,
               QStringLiteral("%1 presented another certificate than earlier in this run").arg(endpoint),
               FtpErrorKind::certificateRefused);
    if (!errors.isEmpty() && !(gate && gate->accept(PresentedCertificate{host, port, presented, errors})))
        refuse(socket, QStringLiteral("The certificate of %1 is not trusted: %2").arg(endpoint, errorList(errors)),
               FtpErrorKind::certificateRefused);
    run.encryptedEndpoints.insert(endpoint, presented);
    active = true;
    hostName = host;
    certificate = presented;
    newestSession = socket.sslConfiguration().sessionTicket();
    keyGroup = keyGroupOf(socket.sslConfiguration().ephemeralServerKey());
    controlTickets = QObject::connect(&socket, &QSslSocket::newSessionTicketReceived, &socket,
                                      [this, &socket] { newestSession = socket.sslConfiguration().sessionTicket(); });
}

void FtpTlsSession::startData(QSslSocket& data) {
    QSslConfiguration resumed = ftpTlsConfiguration();
    resumed.setSessionTicket(newestSession);
    // A key share in a group the server does not take costs a HelloRetryRequest, one more round trip
    // on every data connection: lead with the group the control connection ended up with.
    if (!keyGroup.isEmpty()) {
        QStringList groups = kKeyGroups;
        groups.removeAll(keyGroup);
        groups.prepend(keyGroup);
        resumed.setBackendConfigurationOption("Groups", groups.join(u':'));
    }
    data.setSslConfiguration(resumed);
    data.setPeerVerifyName(hostName);
    // The data connection is judged by its certificate alone (checkData): it must be the one the
    // control connection presented and that was decided on there.
    QObject::connect(&data, &QSslSocket::sslErrors, &data, [&data](const QList<QSslError>&) { data.ignoreSslErrors(); });
    QObject::connect(&data, &QSslSocket::newSessionTicketReceived, &data,
                     [this, &data] { newestSession = data.sslConfiguration().sessionTicket(); });
    // Kept apart from error(), which the next zero wait overwrites with a time-out.
    QObject::connect(&data, &QAbstractSocket::errorOccurred, &data, [&data](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            data.setProperty(kPeerClosedProperty, true);
    });
    data.startClientEncryption();
    data.flush();
}

void FtpTlsSession::checkData(QSslSocket& data) const {
    if (data.peerCertificate() != certificate)
        refuse(data, QStringLiteral("The data connection presented another certificate than the control connection"),
               FtpErrorKind::certificateRefused);
}
