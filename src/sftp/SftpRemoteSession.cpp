#include "sftp/SftpRemoteSession.h"

#include "sftp/SftpError.h"
#include "translation/Translator.h"
#include "util/CertificateFingerprint.h"
#include "util/Errors.h"
#include "util/UserInterface.h"

#include <QDir>
#include <QTimeZone>
#include <limits>
#include <type_traits>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// A refused request is final, like an FTP reply of the 5xx class: 502 where the server does not know
// the request at all, 550 for every other refusal (no such file, no permission, a plain failure).
constexpr int kRefusedCode = 550;
constexpr int kUnknownRequestCode = 502;
constexpr int kLoginRefusedCode = 530;
// Each step of the clean-up after a cancel: the user is waiting for the run to end.
constexpr int kCleanupTimeoutMs = 1000;

FtpError asFtpError(const SftpError& error) {
    const QString serverText = error.serverText().isEmpty() && error.status() >= 0
                                   ? QStringLiteral("status %1").arg(error.status())
                                   : error.serverText();
    switch (error.kind()) {
    case SftpErrorKind::serverReply:
        return FtpError(error.message(),
                        error.status() == sftp::fxOpUnsupported ? kUnknownRequestCode : kRefusedCode,
                        serverText, FtpErrorKind::serverReply);
    case SftpErrorKind::noSuchPath:
        return FtpError(error.message(), kRefusedCode, serverText, FtpErrorKind::serverReply);
    case SftpErrorKind::authenticationRefused:
        return FtpError(error.message(), kLoginRefusedCode, serverText, FtpErrorKind::serverReply);
    case SftpErrorKind::noRoute:
    case SftpErrorKind::notSshServer:
        return FtpError(error.message(), 0, serverText, FtpErrorKind::couldNotConnect);
    case SftpErrorKind::connectionRefused:
        return FtpError(error.message(), 0, serverText, FtpErrorKind::connectionRefused);
    case SftpErrorKind::hostKeyRefused:
        return FtpError(error.message(), 0, serverText, FtpErrorKind::certificateRefused);
    case SftpErrorKind::timedOut:
        return FtpError(error.message(), 0, serverText, FtpErrorKind::timedOut);
    case SftpErrorKind::localFile:
        return FtpError(error.message(), 0, serverText, FtpErrorKind::localFile);
    case SftpErrorKind::connectionLost:
    case SftpErrorKind::protocolViolation:
        break;
    }
    // The client is unusable after either: what a new connection can do is a reconnection's to try.
    return FtpError(error.message(), 0, serverText, FtpErrorKind::connectionLost);
}

QString folderPartOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString octal(int mode) {
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

void log(const StoreReport& report, const QString& line) {
    if (report.log)
        report.log(line);
}

QString quoted(const QString& path) {
    return u'"' + path + u'"';
}

TIdDirItemType itemType(SftpItemType type) {
    switch (type) {
    case SftpItemType::file:
        return ditFile;
    case SftpItemType::folder:
        return ditDirectory;
    case SftpItemType::linkToFolder:
        return ditSymbolicLinkDir;
    case SftpItemType::linkToFile:
    case SftpItemType::linkUnresolved:
        // The tree walk learns where it leads (and leaves one that leads nowhere alone) before
        // anything is written below or over it, as for a link of an FTP listing.
        return ditSymbolicLink;
    case SftpItemType::other:
        break;
    }
    // A device, a pipe or a socket: no file an upload may replace.
    return ditCharDev;
}

// A sibling connection takes the key its run was shown for the server without a question; any
// other is refused.
class RecordedHostKeyGate : public HostKeyGate {
public:
    explicit RecordedHostKeyGate(std::optional<PresentedHostKey> key) : key(std::move(key)) {}
    bool accept(const PresentedHostKey& presented) override {
        return key && key->host == presented.host && key->port == presented.port &&
               key->fingerprint == presented.fingerprint;
    }

private:
    const std::optional<PresentedHostKey> key;
};

} // namespace

SftpRemoteSession::SftpRemoteSession(Translator& translator, UserInterface& ui, TFTPConnectionParams settings)
    : translator(translator), ui(ui), params(std::move(settings)) {
    // Kept apart from the other settings: the plain text is opened only for the moment of each login.
    password = std::move(params.Password);
    params.Password.clear();
}

SftpRemoteSession::~SftpRemoteSession() = default;

void SftpRemoteSession::close() {
    if (client)
        client->close();
}

bool SftpRemoteSession::usesSettings(const TFTPConnectionParams& other) const {
    TFTPConnectionParams withoutPassword = other;
    withoutPassword.Password.clear();
    return params == withoutPassword && password == other.Password;
}

void SftpRemoteSession::setCancelFlag(const CancelFlag* flag) {
    cancel = flag;
    if (client)
        client->setCancelFlag(flag);
}

void SftpRemoteSession::setTransferProgress(TransferProgress progress_) {
    progress = std::move(progress_);
    if (client)
        client->setTransferProgress(progress);
}

std::unique_ptr<RemoteSession> SftpRemoteSession::makeSibling(Translator& siblingTranslator,
                                                              UserInterface& siblingUi) {
    auto sibling = std::make_unique<SftpRemoteSession>(siblingTranslator, siblingUi, params);
    // Copied sealed: the plain text is opened only for the moment of the sibling's login.
    sibling->password = password;
    sibling->runKey = runKey;
    sibling->recordedGate = std::make_unique<RecordedHostKeyGate>(runKey);
    sibling->hostKeyGate = sibling->recordedGate.get();
    sibling->serverCapabilities = serverCapabilities;
    return sibling;
}

void SftpRemoteSession::Execute() {
    errorMessage.clear();
    state = FCConnecting;
    failedAt = FCUnnknown;
    failedKind = FtpErrorKind::serverReply;
    close();
    if (params.Host.isEmpty()) {
        state = FCParamsError;
        return;
    }
    try {
        connectAndEnterFolder();
    } catch (const RunCancelled& cancelled) {
        close();
        state = FCConnectionFailed;
        errorMessage = cancelled.message();
    } catch (const SftpError& error) {
        close();
        sftpFailure = error.kind();
        classifyFailure(asFtpError(error));
    } catch (const FtpError& error) {
        close();
        sftpFailure.reset();
        classifyFailure(error);
    }
}

void SftpRemoteSession::connectAndEnterFolder() {
    const qint32 port = serverPort();
    // A port beyond 16 bits would otherwise be cut down to some other port.
    if (port > std::numeric_limits<quint16>::max())
        throw FtpError(QStringLiteral("Port %1 is not a TCP port").arg(port), 0, QString(),
                       FtpErrorKind::couldNotConnect);
    SftpClientOptions options;
    if (greetingLimitMs > 0)
        options.connectTimeoutMs = greetingLimitMs;
    askedGate.gate = hostKeyGate;
    askedGate.asked = false;
    client = std::make_unique<SftpClient>(options, &askedGate, cancel);
    client->setTransferProgress(progress);
    client->connect(params.Host, static_cast<quint16>(port));
    banner = client->serverBanner();
    if (client->hostKey())
        runKey = *client->hostKey();
    state = FCConnected;
    ui.updateInfoMessage(QStringLiteral("Logging in"), QString());
    login(*client);
    lastHeard.start();
    state = FCUserLogged;
    loginFolder_ = QStringLiteral("/");
    workingFolder = loginFolder_;
    // A relative remote folder is taken from the login folder, as an FTP server takes it.
    if (params.RemoteFolder.isEmpty() || !params.RemoteFolder.startsWith(u'/')) {
        const QString folder = client->loginFolder();
        if (folder.startsWith(u'/'))
            loginFolder_ = workingFolder = folder;
    }
    if (!params.RemoteFolder.isEmpty())
        enterFolder(params.RemoteFolder);
    state = FCOK;
}

void SftpRemoteSession::login(SftpClient& sftp) const {
    if (!params.KeyFile.isEmpty())
        sftp.loginKeyFile(params.Username, params.KeyFile, params.KeyPassphrase);
    else if (password.isEmpty() && !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK"))
        sftp.loginAgent(params.Username);
    else
        sftp.loginPassword(params.Username, password);
}

// A cancel leaves the session's own client unusable for the run (requests may still be in flight).
// What a cancelled direct store left is removed over it all the same when the cancel came between
// whole requests, as it does in a transfer: the answers still due and the delete cost a round trip or
// two, where a connection of its own pays a key exchange and a login, which a busy server may take
// longer than a second for. Else a connection of its own does it, given a second at most for each
// step and the key the run took for the server, nothing else.
void SftpRemoteSession::removeAfterCancel(const QString& path) {
    if (client && client->removeAfterCancel(path, kCleanupTimeoutMs))
        return;
    SftpClientOptions options;
    options.connectTimeoutMs = kCleanupTimeoutMs;
    options.replyTimeoutMs = kCleanupTimeoutMs;
    RecordedHostKeyGate gate(runKey);
    SftpClient cleanup(options, &gate, nullptr);
    try {
        cleanup.connect(params.Host, static_cast<quint16>(serverPort()));
        login(cleanup);
        cleanup.removeFile(path);
    } catch (const KestruneError&) {
        // Best effort: the run's archive holds the old file, and Roll Back brings it back.
    }
    cleanup.close();
}

void SftpRemoteSession::classifyFailure(const FtpError& error) {
    failedAt = state;
    failedKind = error.kind();
    state = FCConnectionFailed;
    const qint32 port = serverPort();
    QString format;
    QVariantList arguments;
    // Every sentence starts with the line break its first argument gives.
    const auto fail = [&](const QString& sentence, QVariantList values) {
        format = sentence;
        arguments = QVariantList{kLineBreak} + values;
    };
    switch (sftpFailure.value_or(SftpErrorKind::serverReply)) {
    case SftpErrorKind::noRoute:
        fail(QStringLiteral("Connection to FTP server failed. %sTarget (%s) can not be reached"),
             {params.Host});
        break;
    case SftpErrorKind::connectionRefused:
        fail(QStringLiteral("Connection to FTP server failed. %sNo listener at the (%s:%d)"),
             {params.Host, port});
        break;
    case SftpErrorKind::notSshServer:
        fail(QStringLiteral("Connection to FTP server failed. %sNo SSH server answers at (%s:%d): check the "
                            "protocol and the port in the settings"),
             {params.Host, port});
        break;
    case SftpErrorKind::hostKeyRefused:
        if (!askedGate.asked) {
            fail(QStringLiteral(
                     "Connection to FTP server failed. %sThe host key of (%s:%d) is not the one your "
                     "known_hosts file holds for it. Check with your provider whether the key changed; "
                     "if it did, remove the old line for "
                     "this server from %s"),
                 {params.Host, port, QString(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"))});
            break;
        }
        switch (askedGate.lastRefusal().reason) {
        case HostKeyRefusal::changed:
            fail(QStringLiteral("Connection to FTP server failed. %sThe host key of (%s:%d) has changed "
                                "since you trusted it"),
                 {params.Host, port});
            break;
        case HostKeyRefusal::trustListUnusable:
            fail(
                QStringLiteral(
                    "Connection to FTP server failed. %sThe list of trusted certificates cannot be used: %s"),
                {askedGate.lastRefusal().detail});
            break;
        case HostKeyRefusal::notTrusted:
            fail(QStringLiteral("Connection to FTP server failed. %sThe host key of (%s:%d) is not trusted"),
                 {params.Host, port});
            break;
        }
        break;
    case SftpErrorKind::authenticationRefused:
        if (params.KeyFile.isEmpty())
            fail(QStringLiteral("Connection to FTP server failed. %sWrong username or password (%s)"),
                 {params.Username});
        else
            fail(QStringLiteral("Connection to FTP server failed. %sThe server refused the login with the "
                                "key file %s (%s)"),
                 {params.KeyFile, error.message()});
        break;
    default:
        break;
    }
    if (!format.isEmpty()) {
        errorMessage = translator.formatTranslated(format, arguments);
        return;
    }
    if (failedAt == FCUserLogged && error.kind() == FtpErrorKind::serverReply) {
        state = FCInitDirNOTExists;
        errorMessage = translator.formatTranslated(
            QStringLiteral("Connected to the FTP server. %sThe remote folder %s does not exist on it"),
            {kLineBreak, params.RemoteFolder});
        return;
    }
    errorMessage =
        translator.formatTranslated(QStringLiteral("Connection to FTP server failed. %s%s (%s)"),
                                    {kLineBreak, describeSentence(error, translator), error.message()});
}

QString SftpRemoteSession::describeSentence(const FtpError& error, Translator& translator) {
    switch (error.kind()) {
    case FtpErrorKind::serverReply:
        return translator.translateText(error.replyCode() == kLoginRefusedCode
                                            ? QStringLiteral("The server refused the login")
                                            : QStringLiteral("The FTP server refused the command"));
    case FtpErrorKind::connectionRefused:
        return translator.translateText(
            QStringLiteral("Nothing answers at that address and port: the FTP server does not run there, or "
                           "a firewall turns the connection away"));
    case FtpErrorKind::couldNotConnect:
        return translator.translateText(QStringLiteral("The FTP server could not be reached"));
    case FtpErrorKind::timedOut:
        return translator.translateText(QStringLiteral("The FTP server did not answer in time"));
    case FtpErrorKind::localFile:
        return translator.translateText(QStringLiteral("A local file could not be read or written"));
    case FtpErrorKind::certificateRefused:
        return translator.translateText(QStringLiteral("The SSH server's host key is not trusted"));
    case FtpErrorKind::connectionLost:
    default:
        return translator.translateText(QStringLiteral("The connection to the FTP server was lost"));
    }
}

QString SftpRemoteSession::describeError(const FtpError& error, Translator& translator) const {
    return describeSentence(error, translator) + QStringLiteral(" (") + error.message() + u')';
}

QString SftpRemoteSession::encryptionShown(Translator&) const {
    const QString cipher = client ? client->cipher() : QString();
    return cipher.isEmpty() ? QStringLiteral("SSH") : QStringLiteral("SSH (%1)").arg(cipher);
}

bool SftpRemoteSession::answers(int timeoutMs) {
    if (!isConnected())
        return false;
    if (!client->answers(timeoutMs)) {
        close();
        return false;
    }
    lastHeard.start();
    return true;
}

SftpClient& SftpRemoteSession::openClient() {
    if (!isConnected())
        throw FtpError(QStringLiteral("The SFTP connection is not open"), 0, QString(),
                       FtpErrorKind::connectionLost);
    return *client;
}

template <typename Step>
auto SftpRemoteSession::run(Step step) -> decltype(step(std::declval<SftpClient&>())) {
    SftpClient& sftp = openClient();
    try {
        if constexpr (std::is_void_v<decltype(step(sftp))>) {
            step(sftp);
            lastHeard.start();
        } else {
            auto result = step(sftp);
            lastHeard.start();
            return result;
        }
    } catch (const SftpError& error) {
        throw asFtpError(error);
    }
}

QString SftpRemoteSession::absolute(const QString& path) const {
    if (path.isEmpty())
        return workingFolder;
    const QString joined = path.startsWith(u'/') ? path : workingFolder + u'/' + path;
    return QDir::cleanPath(joined);
}

void SftpRemoteSession::enterFolder(const QString& path) {
    const QString folder = absolute(path);
    workingFolder = run([&](SftpClient& sftp) {
        const std::optional<sftp::Attributes> attributes = sftp.stat(folder);
        if (!attributes)
            throw FtpError(QStringLiteral("Cannot open the folder %1: it is not there").arg(quoted(folder)),
                           kRefusedCode, QStringLiteral("No such file"), FtpErrorKind::serverReply);
        if (!attributes->isFolder())
            throw FtpError(QStringLiteral("Cannot open the folder %1: it is no folder").arg(quoted(folder)),
                           kRefusedCode, QStringLiteral("Not a folder"), FtpErrorKind::serverReply);
        // Links resolved: the real path is the folder's identity in the tree walk.
        const QString real = sftp.realPath(folder);
        return real.startsWith(u'/') ? real : folder;
    });
}

void SftpRemoteSession::enterParentFolder() {
    enterFolder(workingFolder + QStringLiteral("/.."));
}

FolderContents SftpRemoteSession::listFolder(const QString& path, ListingTimes) {
    const QString folder = absolute(path);
    const SftpListing listing = run([&](SftpClient& sftp) { return sftp.list(folder); });
    FolderContents contents;
    contents.rejectedNames = listing.rejectedNames;
    // Read whole or not at all: a listing that was cut short raised.
    contents.complete = true;
    contents.items.reserve(listing.items.size());
    for (const SftpItem& item : listing.items) {
        RemoteListItem listed;
        listed.FileName = item.name;
        listed.Size = item.size;
        listed.ItemType = itemType(item.type);
        listed.Mode = item.mode;
        if (item.modified.isValid()) {
            listed.ModifiedDate = item.modified.toLocalTime();
            listed.Precision = TimePrecision::Second;
        } else {
            listed.Precision = TimePrecision::Unknown;
        }
        contents.items.append(std::move(listed));
    }
    return contents;
}

void SftpRemoteSession::makeFolder(const QString& path) {
    run([&](SftpClient& sftp) { sftp.makeFolder(absolute(path)); });
}

void SftpRemoteSession::deleteFolder(const QString& path) {
    run([&](SftpClient& sftp) { sftp.removeFolder(absolute(path)); });
}

void SftpRemoteSession::deleteFile(const QString& path) {
    run([&](SftpClient& sftp) { sftp.removeFile(absolute(path)); });
}

void SftpRemoteSession::rename(const QString& from, const QString& to) {
    run([&](SftpClient& sftp) { sftp.rename(absolute(from), absolute(to)); });
}

void SftpRemoteSession::fetchFile(const QString& remotePath, const QString& localPath) {
    run([&](SftpClient& sftp) { sftp.download(absolute(remotePath), localPath); });
}

qint64 SftpRemoteSession::fileSize(const QString& path) {
    const QString file = absolute(path);
    return run([&](SftpClient& sftp) {
        const std::optional<sftp::Attributes> attributes = sftp.stat(file);
        if (!attributes || attributes->isFolder())
            throw FtpError(QStringLiteral("Cannot tell the size of %1: it is no file").arg(quoted(file)),
                           kRefusedCode, QStringLiteral("No such file"), FtpErrorKind::serverReply);
        return static_cast<qint64>(
            std::min<std::uint64_t>(attributes->size, std::numeric_limits<qint64>::max()));
    });
}

QDateTime SftpRemoteSession::modificationTime(const QString& path) {
    const QString file = absolute(path);
    return run([&](SftpClient& sftp) {
        const std::optional<sftp::Attributes> attributes = sftp.stat(file);
        if (!attributes)
            throw FtpError(QStringLiteral("Cannot tell the time of %1: it is not there").arg(quoted(file)),
                           kRefusedCode, QStringLiteral("No such file"), FtpErrorKind::serverReply);
        if (!attributes->has(sftp::attrAcModTime))
            return QDateTime();
        return QDateTime::fromSecsSinceEpoch(attributes->mtime, QTimeZone::utc());
    });
}

void SftpRemoteSession::setModificationTime(const QString& path, const QDateTime& time) {
    run([&](SftpClient& sftp) { sftp.setModifiedTime(absolute(path), time); });
}

bool SftpRemoteSession::setMode(const QString& path, int mode) {
    if (serverCapabilities->refusesModeSetting())
        return false;
    try {
        run([&](SftpClient& sftp) { sftp.setMode(absolute(path), mode); });
        return true;
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
        // A server that does not know the request refuses it for every file.
        if (error.replyCode() == kUnknownRequestCode)
            serverCapabilities->noteModeSettingRefused();
        return false;
    }
}

// Best effort: the file's own error is what the caller reports, and a leftover is removed by the
// next listing anyway.
void SftpRemoteSession::removeQuietly(const QString& path) {
    if (!isConnected())
        return;
    try {
        deleteFile(path);
    } catch (const KestruneError&) {
    }
}

// A store begun on an existing file changes it at its first byte. The time goes with the file's
// close, in the same round trip.
void SftpRemoteSession::storeDirectly(const StoredFile& file, const StoreReport& report) {
    if (file.target.exists)
        report.note();
    const QString target = absolute(file.remotePath);
    try {
        run([&](SftpClient& sftp) { sftp.upload(file.localPath, target, file.time); });
    } catch (const RunCancelled&) {
        removeAfterCancel(target);
        throw;
    }
}

void SftpRemoteSession::storeSafely(const StoredFile& file, const StoreReport& report) {
    // A new file gets the mode the server gives new files; a replaced one keeps its own.
    const bool modeToKeep = file.target.exists && file.target.mode >= 0;
    if (file.target.link || (modeToKeep && serverCapabilities->refusesModeSetting())) {
        storeDirectly(file, report);
        return;
    }
    const QString target = absolute(file.remotePath);
    const QString temporary = folderPartOf(target) + newSafeUploadName();
    try {
        run([&](SftpClient& sftp) { sftp.upload(file.localPath, temporary, file.time); });
    } catch (const RunCancelled&) {
        // The connection is gone with the cancel; the next listing removes the leftover.
        throw;
    } catch (const KestruneError&) {
        removeQuietly(temporary);
        throw;
    }
    if (modeToKeep && !setMode(temporary, file.target.mode)) {
        log(report,
            QStringLiteral("The server refuses to set the mode: \"%1\" is stored directly under its name "
                           "to keep its mode %2")
                .arg(file.nameInLog(), octal(file.target.mode)));
        removeQuietly(temporary);
        storeDirectly(file, report);
        return;
    }
    try {
        renameOver(temporary, target, file, report);
    } catch (const KestruneError&) {
        removeQuietly(temporary);
        throw;
    }
}

void SftpRemoteSession::renameOver(const QString& from, const QString& to, const StoredFile& file,
                                   const StoreReport& report) {
    if (!file.target.exists) {
        rename(from, to);
        return;
    }
    // Whether the server carried out the rename is not known until it answers, and an answer can be
    // lost.
    report.note();
    // posix-rename replaces the target in one step; the client uses it where the server offers it.
    if (openClient().hasPosixRename() || !serverCapabilities->refusesRenameOver()) {
        try {
            rename(from, to);
            return;
        } catch (const FtpError& error) {
            if (error.kind() != FtpErrorKind::serverReply || openClient().hasPosixRename())
                throw;
        }
        serverCapabilities->noteRenameOverRefused();
        log(report,
            QStringLiteral(
                "The server refuses to rename over \"%1\": the old file is deleted before each rename")
                .arg(file.nameInLog()));
    }
    // A target gone since the listing makes the delete fail harmlessly; the rename then decides.
    try {
        deleteFile(to);
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
    }
    rename(from, to);
}
