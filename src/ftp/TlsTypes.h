#pragma once

#include "settings/AppSettings.h"

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

// A certificate a server presented that the system's trusted roots did not accept for the host, with
// the reasons they gave.
struct PresentedCertificate {
    QString host;
    quint16 port = 0;
    QSslCertificate certificate;
    QList<QSslError> errors;
};

// Decides whether a TLS connection may go on with a certificate the system does not trust: a
// fingerprint the user stored for this host and port, or the user's answer now. Nothing else is sent
// on the connection until it has answered.
class CertificateGate {
public:
    virtual ~CertificateGate() = default;
    virtual bool accept(const PresentedCertificate& presented) = 0;
};
