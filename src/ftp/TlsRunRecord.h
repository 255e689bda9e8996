#pragma once

#include <QHash>
#include <QSslCertificate>
#include <QString>

// What the connections of one program run have learnt about encryption. A host and port that was
// reached with TLS once is never reached without it again in the same run, and must keep
// presenting the certificate it presented then: a later plain or differently signed answer is the
// sign of someone in between, not of a server that changed its mind.
struct TlsRunRecord {
    // "host:port" of every encrypted connection, with the certificate it presented.
    QHash<QString, QSslCertificate> encryptedEndpoints;
    // The log says once per run that a connection is not encrypted.
    bool plainNoticeGiven = false;

    static QString endpoint(const QString& host, quint16 port) { return host + u':' + QString::number(port); }
};
