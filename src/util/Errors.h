#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// The project's own error types. A command handler catches KestruneError and shows what().
class KestruneError : public std::runtime_error {
public:
    explicit KestruneError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A file could not be opened, read or written.
class FileError : public KestruneError {
public:
    using KestruneError::KestruneError;
};

// A message format and its arguments do not match.
class FormatError : public KestruneError {
public:
    using KestruneError::KestruneError;
};

// The cipher was given a key it cannot take.
class CipherError : public KestruneError {
public:
    using KestruneError::KestruneError;
};

// The user cancelled the running operation; what was done before stays done.
class RunCancelled : public KestruneError {
public:
    using KestruneError::KestruneError;
};

// A site cannot be made, named, loaded or saved as asked: its name could not be a file's, it does not
// exist, or it would share its backup folder with another site.
// It keeps its English format and arguments, so that the window can say it in the user's language.
class SiteError : public KestruneError {
public:
    SiteError(const QString& message, const QString& format, const QStringList& arguments)
        : KestruneError(message), format_(format), arguments_(arguments) {}
    QString format() const { return format_; }
    QStringList arguments() const { return arguments_; }

private:
    QString format_;
    QStringList arguments_;
};

// A backup archive could not be written or read.
class ArchiveError : public KestruneError {
public:
    using KestruneError::KestruneError;
};

// What went wrong on the way to the FTP server: the server answered with an error, or the connection
// could not be opened (refused, or not reached at all), broke off or stayed silent, or the local side
// of a transfer or a command's own argument was at fault before anything was sent.
enum class FtpErrorKind {
    serverReply,
    connectionRefused,
    couldNotConnect,
    connectionLost,
    timedOut,
    localFile,
    invalidArgument,
    tlsHandshakeFailed,  // the TLS handshake did not complete
    certificateRefused,  // the server's certificate was not trusted
    tlsNotOffered,       // TLS was required and the server did not offer it
};

// A step on the FTP server failed: the message, and the server's last reply when there was one.
class FtpError : public KestruneError {
public:
    FtpError(const QString& message, int replyCode = 0, const QString& replyText = QString(),
             FtpErrorKind kind = FtpErrorKind::serverReply)
        : KestruneError(message), replyCode_(replyCode), replyText_(replyText), kind_(kind) {}
    int replyCode() const { return replyCode_; }
    QString replyText() const { return replyText_; }
    FtpErrorKind kind() const { return kind_; }
    // True when no control connection came about, as opposed to a server that answered.
    bool isConnectFailure() const {
        return kind_ == FtpErrorKind::connectionRefused || kind_ == FtpErrorKind::couldNotConnect;
    }

private:
    int replyCode_;
    QString replyText_;
    FtpErrorKind kind_;
};
