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

namespace {

// The certificate of a sibling connection was decided on when this session's connection presented
// it: the same one is taken without a question, any other is refused (the run record refuses one
// that differs before the gate is asked; this refuses one the run has not seen at all).
class RecordedCertificateGate : public CertificateGate {
public:
    explicit RecordedCertificateGate(const TlsRunRecord& record) : record(record) {}
    bool accept(const PresentedCertificate& presented) override {
        const std::optional<QSslCertificate> known =
            record.certificateOf(TlsRunRecord::endpoint(presented.host, presented.port));
        return known && *known == presented.certificate;
    }

private:
    // Locked by itself.
    const TlsRunRecord& record;
};

} // namespace

std::unique_ptr<RemoteSession> TFTPNonThrd::makeSibling(Translator& siblingTranslator,
                                                        UserInterface& siblingUi) {
    auto sibling = std::make_unique<TFTPNonThrd>(siblingTranslator, siblingUi);
    sibling->params = params;
    // Copied sealed: the plain text is opened only for the moment of the sibling's login.
    sibling->password = password;
    sibling->tlsRunRecord = &client.runRecord();
    sibling->recordedGate = std::make_unique<RecordedCertificateGate>(client.runRecord());
    sibling->certificateGate = sibling->recordedGate.get();
    sibling->client.shareCapabilities(client.capabilities());
    return sibling;
}

qint32 TFTPNonThrd::serverPort() const {
    return effectiveFtpPort(params.Port);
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

FolderContents TFTPNonThrd::listFolder(const QString& path, ListingTimes times) {
    struct TimesAsRead {
        FtpClient& client;
        ~TimesAsRead() { client.setListingTimesAsRead(false); }
    } restore{client};
    client.setListingTimesAsRead(times == ListingTimes::asServerReads);
    FolderContents contents;
    contents.items = client.list(path);
    contents.rejectedNames = client.rejectedNames();
    contents.folderUnique = client.listedFolderUnique();
    contents.unreadLines = client.unreadLines();
    contents.firstUnreadLine = client.firstUnreadLine();
    // A listing is read whole or fails (a cut connection, the size cap): only unread lines leave it
    // incomplete.
    contents.complete = contents.unreadLines == 0;
    return contents;
}

// An MLSD listing is in UTC and was turned into local time as it was read.
void TFTPNonThrd::settleListingTimes(QList<RemoteListItem>& items, const QString& path) {
    if (!client.features().mlst)
        client.convertListingTimes(items, path);
}

void TFTPNonThrd::deleteFolder(const QString& path) {
    client.RemoveDir(path);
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

bool TFTPNonThrd::recordFailure(const KestruneError& error, const QString& operation) {
    if (!errorMessage.isEmpty())
        errorMessage += QStringLiteral("\r\n");
    errorMessage += failedStepLine(error, operation);
    return false;
}

bool TFTPNonThrd::usesSettings(const TFTPConnectionParams& other) const {
    TFTPConnectionParams withoutPassword = other;
    withoutPassword.Password.clear();
    if (!(FTPConnectionParams() == withoutPassword))
        return false;
    return password == other.Password;
}

QString TFTPNonThrd::encryptionShown(Translator& translator) const {
    if (!client.isEncrypted())
        return translator.translateText(QStringLiteral("none (plain FTP)"));
    switch (client.sessionProtocol()) {
    case QSsl::TlsV1_3:
        return QStringLiteral("TLS 1.3");
    case QSsl::TlsV1_2:
        return QStringLiteral("TLS 1.2");
    default:
        return QStringLiteral("TLS");
    }
}

QString TFTPNonThrd::describeError(const FtpError& error, Translator& translator) const {
    return describeFtpError(error, translator);
}
