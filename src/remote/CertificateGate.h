#pragma once

#include "settings/AppSettings.h"

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <optional>

// A certificate a server presented that the system's trusted roots did not accept for the host, with
// the reasons they gave.
struct PresentedCertificate {
    QString host;
    quint16 port = 0;
    QSslCertificate certificate;
    QList<QSslError> errors;
    // The certificate the same host and port presented earlier in this run, when it was another one:
    // the gate is asked about the change even where the system trusts the new certificate.
    std::optional<QSslCertificate> earlier = std::nullopt;
};

// Why a gate refused the last certificate it was shown, so that the user is told the right thing.
struct CertificateRefusal {
    enum Reason {
        notTrusted,        // nobody trusted it: the user said no, or could not be asked
        changed,           // the server shows another certificate than the one trusted for it
        trustListUnusable, // the list of trusted certificates could not be read or written
    };
    Reason reason = notTrusted;
    // The trust list's problem, for trustListUnusable.
    QString detail;
};

// Decides whether a TLS connection may go on with a certificate the system does not trust: a
// fingerprint the user stored for this host and port, or the user's answer now. Nothing else is sent
// on the connection until it has answered.
class CertificateGate {
public:
    virtual ~CertificateGate() = default;
    virtual bool accept(const PresentedCertificate& presented) = 0;
    // Why the last refused certificate was refused.
    virtual CertificateRefusal lastRefusal() const { return {}; }
};
