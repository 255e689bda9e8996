#pragma once

#include "ftp/IcmpEcho.h"
#include "remote/CertificateGate.h"
#include "remote/RemoteConnectionState.h"
#include "settings/AppSettings.h"
#include "util/Errors.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class Translator;

// What is known about a failed attempt to connect, log in and enter the remote folder.
struct ConnectionFailure {
    // The message of the error that ended the attempt.
    QString errorText;
    // No control connection came about at all (refused, or the host was not reached).
    bool controlNotOpened = false;
    // The connection was actively refused: nobody listens on that port.
    bool refused = false;
    // What kind of failure ended the attempt; the TLS kinds have sentences of their own.
    FtpErrorKind kind = FtpErrorKind::serverReply;
    // Why the certificate gate refused, for a refused certificate.
    CertificateRefusal certificateRefusal;
    // The control connection was protected by TLS when the failure came.
    bool encrypted = false;
    // The last reply the server sent (none: code 0), and the command it answered.
    int replyCode = 0;
    QStringList replyText;
    QString replyCommand;
};

// The user's sentence for a failure: a format still to be translated, its arguments, and the state
// the session ends in.
struct FailureMessage {
    TFTPConnectionState state = FCConnectionFailed;
    QString format;
    QVariantList arguments;
    // The index of an argument that is itself an English sentence to translate; -1 when none is.
    int sentenceArgument = -1;
};

// The port a session connects to: the standard 21 when none is set.
qint32 effectiveFtpPort(qint32 port);

// The reply text as the messages show it: every line followed by CR LF.
QString joinedReplyText(const QStringList& lines);

// Chooses the sentence for the failure, trying the rules in their fixed order. The echo request is
// made only when the control connection could not be opened; once the server has answered, the host
// was evidently reached.
FailureMessage classifyConnectionFailure(const ConnectionFailure& failure, const TFTPConnectionParams& params,
                                         const EchoRequest& echo);

// What a failed step means in plain words (English, still to be translated): chosen by the failure's
// kind and, for a server's refusal, by the command the error text starts with ("EPSV: 500 ...").
// Empty when the error text is already such a sentence (the data connection's own errors).
QString plainFailureSentence(FtpErrorKind kind, const QString& errorText);

// The error as the user reads it, translated: the plain sentence first, then the command and the
// server's reply as detail in brackets; the error text alone when it is plain words already.
QString describeFtpError(const FtpError& error, Translator& translator);
