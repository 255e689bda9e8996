#pragma once

#include "util/Errors.h"

#include <QString>

// What went wrong on the way to an SFTP server, in the classes the connection check tells apart: the
// host could not be reached, nothing listened on the port or what did is no SSH server, the host key
// or the login was refused, a folder or file is not there, or the server refused a request (its
// status text is the detail). The rest is a broken or silent connection, a server that broke the
// protocol, or the local side of a transfer.
enum class SftpErrorKind {
    serverReply,
    noRoute,
    connectionRefused,
    notSshServer,
    hostKeyRefused,
    authenticationRefused,
    noSuchPath,
    connectionLost,
    timedOut,
    protocolViolation,
    localFile,
};

class SftpError : public KestruneError {
public:
    SftpError(const QString& message, SftpErrorKind kind, const QString& serverText = QString(),
              int status = -1)
        : KestruneError(message), kind_(kind), serverText_(serverText), status_(status) {}
    SftpErrorKind kind() const { return kind_; }
    // The server's own words: its SFTP status message, or what the SSH library reported.
    QString serverText() const { return serverText_; }
    // The SFTP status code of a refused request; -1 when the failure was not such a reply.
    int status() const { return status_; }
    // True when no SSH session came about at all.
    bool isConnectFailure() const {
        return kind_ == SftpErrorKind::noRoute || kind_ == SftpErrorKind::connectionRefused ||
               kind_ == SftpErrorKind::notSshServer;
    }

private:
    SftpErrorKind kind_;
    QString serverText_;
    int status_;
};
