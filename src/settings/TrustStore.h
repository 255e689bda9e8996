#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The certificates the user chose to trust although the system's roots do not: one SHA-256
// fingerprint per host and port, in a file of the user's own beside the password key. The file is
// read afresh at every question, so that two programs of the user see each other's answers, and is
// used only while nobody but its owner can change it: whoever could write into it could make the
// program accept their certificate for the user's server.
class TrustStore {
public:
    // What a fingerprint stands for: a server's TLS certificate (SHA-256 of its DER form), or an SSH
    // server's host key (SHA-256 of its public key blob). A host and port has one of each at most.
    enum class Kind { certificate, hostKey };

    // The file in the user's config folder (empty when the user has none).
    TrustStore();
    explicit TrustStore(QString fileName) : fileName_(std::move(fileName)) {}

    const QString& fileName() const { return fileName_; }

    // The fingerprint trusted for the host and port, if any. Raises FileError when the file, or its
    // folder, is another user's or writable by others, or cannot be read.
    std::optional<QByteArray> fingerprintFor(const QString& host, quint16 port,
                                             Kind kind = Kind::certificate) const;

    // Trusts the fingerprint for the host and port from now on, replacing an earlier one. Raises
    // FileError under the same conditions, or when the file cannot be written.
    void remember(const QString& host, quint16 port, const QByteArray& fingerprint,
                  Kind kind = Kind::certificate);

private:
    QString fileName_;
};

// Where the user's trust list lives: beside the password key.
QString trustStoreFileName();
