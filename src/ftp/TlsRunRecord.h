#pragma once

#include <QHash>
#include <QSslCertificate>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>

// What the connections of one program run have learnt about encryption. A host and port that was
// reached with TLS once is never reached without it again in the same run, and must keep
// presenting the certificate it presented then: a later plain or differently signed answer is the
// sign of someone in between, not of a server that changed its mind. The connections of one
// operation log in on threads of their own at the same time, so every access is locked.
class TlsRunRecord {
public:
    // The certificate the endpoint ("host:port") presented earlier in the run, if it was reached
    // with TLS.
    std::optional<QSslCertificate> certificateOf(const QString& endpoint) const {
        const std::lock_guard lock(mutex);
        const auto found = encryptedEndpoints.constFind(endpoint);
        return found == encryptedEndpoints.constEnd() ? std::nullopt : std::optional(*found);
    }
    bool wasEncrypted(const QString& endpoint) const { return certificateOf(endpoint).has_value(); }
    void recordCertificate(const QString& endpoint, const QSslCertificate& certificate) {
        const std::lock_guard lock(mutex);
        encryptedEndpoints.insert(endpoint, certificate);
    }
    // True for the first caller only: the log says once per run that a connection is not encrypted.
    bool takePlainNotice() {
        const std::lock_guard lock(mutex);
        return !std::exchange(plainNoticeGiven, true);
    }

    static QString endpoint(const QString& host, quint16 port) { return host + u':' + QString::number(port); }

private:
    mutable std::mutex mutex;
    // "host:port" of every encrypted connection, with the certificate it presented.
    QHash<QString, QSslCertificate> encryptedEndpoints;
    bool plainNoticeGiven = false;
};
