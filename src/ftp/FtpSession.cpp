#include "ftp/FtpSession.h"

#include "ftp/ConnectionFailure.h"
#include "translation/Translator.h"
#include "util/Errors.h"
#include "util/UserInterface.h"

#include <limits>

bool TFTPNonThrd::ping(const QString& pURI) {
    return sendIcmpEcho(pURI, kIcmpReplyTimeoutMs);
}

TFTPNonThrd::TFTPNonThrd(Translator& translator, UserInterface& ui) : translator(translator), ui(ui) {}

TFTPNonThrd::TFTPNonThrd(Translator& translator, UserInterface& ui, TFTPConnectionParams pFTPConnectionParams)
    : TFTPNonThrd(translator, ui) {
    params = std::move(pFTPConnectionParams);
    // Kept apart from the other settings: the plain text is opened only for the moment of each login.
    password = std::move(params.Password);
    params.Password.clear();
    state = FCUnnknown;
}

TFTPNonThrd::~TFTPNonThrd() = default;

std::unique_ptr<TFTPNonThrd> TFTPNonThrd::makeSibling(Translator& siblingTranslator, UserInterface& siblingUi) {
    auto sibling = std::make_unique<TFTPNonThrd>(siblingTranslator, siblingUi);
    sibling->params = params;
    // Copied sealed: the plain text is opened only for the moment of the sibling's login.
    sibling->password = password;
    sibling->tlsRunRecord = &client.runRecord();
    return sibling;
}

void TFTPNonThrd::Execute() {
    errorMessage.clear();
    state = FCConnecting;
    failedAt = FCUnnknown;
    failedKind = FtpErrorKind::serverReply;
    client.disconnectFromHost();
    if (params.Host.isEmpty()) {
        state = FCParamsError;
        return;
    }
    try {
        connectAndEnterFolder();
    } catch (const RunCancelled& cancelled) {
        // The user stopped the attempt: there is no failure to look into (a ping would cost seconds).
        client.disconnectFromHost();
        state = FCConnectionFailed;
        errorMessage = cancelled.message();
    } catch (const KestruneError& error) {
        classifyFailure(error);
    }
}

void TFTPNonThrd::connectAndEnterFolder() {
    const qint32 port = effectiveFtpPort(params.Port);
    // A port beyond 16 bits would otherwise be cut down to some other port.
    if (port > std::numeric_limits<quint16>::max())
        throw FtpError(QStringLiteral("Port %1 is not a TCP port").arg(port), 0, QString(),
                       FtpErrorKind::couldNotConnect);
    FtpClientOptions options;
    options.encryption = params.Encryption;
    options.passive = params.Passive;
    askedGate.gate = certificateGate;
    askedGate.asked = false;
    options.gate = &askedGate;
    options.runRecord = tlsRunRecord;
    options.notice = noticeSink;
    client.setOptions(std::move(options));
    client.connectToHost(params.Host, static_cast<quint16>(port));
    state = FCConnected;
    ui.updateInfoMessage(QStringLiteral("Logging in"), QString());
    {
        const SecretBuffer plain = password.open();
        client.login(params.Username, plain.bytes());
    }
    state = FCUserLogged;
    if (!params.RemoteFolder.isEmpty())
        client.ChangeDir(params.RemoteFolder);
    else
        rememberLoginFolder();
    state = FCInitDirExists;
    state = FCOK;
}

// Without a remote folder setting the connection stays in the login folder, and that is where
// listings and transfers must agree to work. A server that will not say where it is leaves "/".
void TFTPNonThrd::rememberLoginFolder() {
    try {
        const QString folder = client.currentDir();
        if (folder.startsWith(u'/'))
            loginFolder_ = folder;
    } catch (const FtpError& error) {
        if (error.replyCode() == 0)
            throw;
    }
}

void TFTPNonThrd::classifyFailure(const KestruneError& error) {
    failedAt = state;
    state = FCConnectionFailed;
    ConnectionFailure failure;
    failure.errorText = error.message();
    if (const auto* ftpError = dynamic_cast<const FtpError*>(&error)) {
        failure.controlNotOpened = ftpError->isConnectFailure();
        failure.refused = ftpError->kind() == FtpErrorKind::connectionRefused;
        failure.kind = ftpError->kind();
    }
    failedKind = failure.kind;
    if (failure.kind == FtpErrorKind::certificateRefused)
        failure.certificateRefusal =
            askedGate.asked ? askedGate.lastRefusal() : CertificateRefusal{CertificateRefusal::changed, QString()};
    failure.encrypted = client.isEncrypted();
    failure.replyCode = client.lastReplyCode();
    failure.replyText = client.lastReplyText();
    failure.replyCommand = client.lastCommand();
    // A failure the server did not answer (a timeout, a lost connection) has no reply of its own; the
    // last one received answered an earlier step and would only mislead.
    if (const auto* ftpError = dynamic_cast<const FtpError*>(&error);
        !ftpError || ftpError->kind() != FtpErrorKind::serverReply) {
        failure.replyCode = 0;
        failure.replyText.clear();
    }
    FailureMessage message = classifyConnectionFailure(failure, params, echoRequest);
    if (message.sentenceArgument >= 0)
        message.arguments[message.sentenceArgument] =
            translator.translateText(message.arguments.at(message.sentenceArgument).toString());
    errorMessage = translator.formatTranslated(message.format, message.arguments);
    state = message.state;
}

bool TFTPNonThrd::getFTPList(const QString& pFolderName) {
    try {
        client.list(pFolderName);
        return true;
    } catch (const KestruneError& error) {
        return recordFailure(error, u"iFTP.list (" + pFolderName + u')');
    }
}

bool TFTPNonThrd::convertListingTimes(QList<FtpListItem>& items, const QString& pFolderName) {
    try {
        client.convertListingTimes(items, pFolderName);
        return true;
    } catch (const KestruneError& error) {
        return recordFailure(error, u"iFTP.list (" + pFolderName + u')');
    }
}

bool TFTPNonThrd::ChangeDir(const QString& pFolderName) {
    try {
        client.ChangeDir(pFolderName);
        return true;
    } catch (const KestruneError& error) {
        return recordFailure(error, u"iFTP.list (" + pFolderName + u')');
    }
}

bool TFTPNonThrd::ChangeDirRoot() {
    try {
        client.ChangeDirUp();
        return true;
    } catch (const KestruneError& error) {
        return recordFailure(error, QStringLiteral("iFTP.list"));
    }
}

QString TFTPNonThrd::getErrorMessage() {
    const QString message = errorMessage;
    errorMessage.clear();
    return message;
}

// The reply that goes with the line is the one that failed; after a failure that was not the
// server's answer (a lost connection), an older reply would only mislead.
bool TFTPNonThrd::recordFailure(const KestruneError& error, const QString& operation) {
    int code = 0;
    QStringList replyLines;
    if (const auto* ftpError = dynamic_cast<const FtpError*>(&error); ftpError && ftpError->replyCode() > 0) {
        code = ftpError->replyCode();
        replyLines = ftpError->replyText().split(QStringLiteral("\r\n"));
    }
    // The client's message already quotes the reply; the line says it once and ends without a line
    // break, so that the gathered lines stay one per failure.
    QString message = error.message();
    const QString reply = joinedReplyText(replyLines).trimmed();
    if (!message.contains(reply))
        message += reply;
    appendErrorMessage(message.trimmed(), code > 0 ? QString::number(code) : QString(), operation);
    return false;
}

void TFTPNonThrd::appendErrorMessage(const QString& message, const QString& replyCode,
                                     const QString& operation) {
    const QString shownOperation = operation.isEmpty() ? operation : u'{' + operation + u'}';
    const QString shownCode = replyCode.isEmpty() ? replyCode : u'[' + replyCode + u']';
    if (!errorMessage.isEmpty())
        errorMessage += QStringLiteral("\r\n");
    errorMessage += shownOperation + u' ' + shownCode + u' ' + message;
}

bool TFTPNonThrd::usesSettings(const TFTPConnectionParams& other) const {
    TFTPConnectionParams withoutPassword = other;
    withoutPassword.Password.clear();
    if (!(FTPConnectionParams() == withoutPassword))
        return false;
    return password == other.Password;
}
