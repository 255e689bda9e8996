#include "ftp/FtpClient.h"

#include "ftp/FtpDataConnection.h"
#include "ftp/ListingParser.h"
#include "ftp/TransferMeter.h"

#include "util/Errors.h"
#include <algorithm>
#include <optional>
#include <utility>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace {

// 257 "/a ""quoted"" folder" is the current directory: the path sits between quotes, a quote inside
// it doubled.
QString quotedPath(const QString& text) {
    const qsizetype open = text.indexOf(u'"');
    if (open < 0)
        return text.trimmed();
    QString path;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text.at(i) != u'"') {
            path.append(text.at(i));
        } else if (i + 1 < text.size() && text.at(i + 1) == u'"') {
            path.append(u'"');
            ++i;
        } else {
            break;
        }
    }
    return path;
}

// What a server refused for good, as the capabilities name it.
const QString kEpsv = QStringLiteral("EPSV");
const QString kListAll = QStringLiteral("LIST -a");
const QString kMfmt = QStringLiteral("MFMT");
const QString kSiteUtime = QStringLiteral("SITE UTIME");
const QString kMdtmWithTime = QStringLiteral("MDTM with a time");

// "213 20201105143005" or with a fraction, "213 20201105143005.123": the time in UTC.
QDateTime timeOfMdtmReply(const FtpReply& reply) {
    QDateTime utc =
        QDateTime::fromString(reply.lines.value(0).trimmed().left(14), QStringLiteral("yyyyMMddHHmmss"));
    if (utc.isValid())
        utc.setTimeSpec(Qt::UTC);
    return utc;
}
// Takes at most a given number of bytes; a write beyond fails, and so does the transfer it serves.
class CappedBuffer : public QBuffer {
public:
    explicit CappedBuffer(qint64 capacity) : capacity(capacity) {}

protected:
    qint64 writeData(const char* data, qint64 length) override {
        if (size() + length > capacity) {
            setErrorString(QStringLiteral("the listing is larger than %1 MiB").arg(capacity / (1024 * 1024)));
            return -1;
        }
        return QBuffer::writeData(data, length);
    }

private:
    qint64 capacity;
};

[[noreturn]] void raiseLocalError(const QString& message) {
    throw FtpError(message, 0, QString(), FtpErrorKind::localFile);
}

} // namespace

FtpClient::~FtpClient() = default;

void FtpClient::connectToHost(const QString& host, quint16 port) {
    disconnectFromHost();
    hostName = host;
    portNumber = port;
    serverFeatures = FtpFeatures();
    binaryMode = false;
    listing.clear();
    rejected.clear();
    unreadLineCount = 0;
    firstUnread.clear();
    listingClock = ListingClock();
    listingClockTried = false;
    protectedData = false;
    passiveRefused = false;
    greetingText.clear();
    try {
        openControl(host, port);
    } catch (const RunCancelled&) {
        // A connection cancelled before it was ready is of no use to anybody.
        disconnectFromHost();
        throw;
    }
}

void FtpClient::openControl(const QString& host, quint16 port) {
    control.connectTo(host, port);
    {
        // Only the greeting waits less; every reply after it has the full time again.
        struct GreetingWait {
            FtpControlConnection& control;
            ~GreetingWait() { control.setReplyTimeout(FtpControlConnection::kReadTimeoutMs); }
        } wait{control};
        control.setReplyTimeout(greetingTimeoutMs);
        if (options.encryption == FtpEncryption::implicitTls)
            tls.secureControl(control.transport(), host, port, options.gate, runRecord(), greetingTimeoutMs,
                              control.cancelFlagInUse());
        control.readGreeting();
        greetingText = control.lastReply().text();
    }
    if (options.encryption == FtpEncryption::implicitTls)
        return;
    if (options.encryption == FtpEncryption::plain)
        noteUnencrypted();
    else
        negotiateExplicitTls();
}

// AUTH TLS before USER: a server that will not take it hears neither the name nor the password
// when TLS is required. A 234 binds us to TLS: a failed handshake after it ends the connection.
void FtpClient::negotiateExplicitTls() {
    const FtpReply reply = control.command(QStringLiteral("AUTH"), QStringLiteral("TLS"));
    if (reply.code == 234) {
        tls.secureControl(control.transport(), hostName, portNumber, options.gate, runRecord(),
                          FtpControlConnection::kReadTimeoutMs, control.cancelFlagInUse());
        return;
    }
    const bool usedBefore = runRecord().wasEncrypted(TlsRunRecord::endpoint(hostName, portNumber));
    if (options.encryption == FtpEncryption::explicitTls || usedBefore) {
        control.close();
        const QString why = usedBefore ? QStringLiteral("it was reached with TLS earlier") : QStringLiteral("TLS is required");
        throw FtpError(QStringLiteral("AUTH TLS: %1 %2 (%3)").arg(QString::number(reply.code), reply.text(), why),
                       reply.code, reply.lines.join(QStringLiteral("\r\n")), FtpErrorKind::tlsNotOffered);
    }
    noteUnencrypted();
}

void FtpClient::noteUnencrypted() {
    if (!runRecord().takePlainNotice())
        return;
    notify(QStringLiteral("The connection to the FTP server is not encrypted"));
}

void FtpClient::notify(const QString& line) const {
    if (options.notice)
        options.notice(line);
}

void FtpClient::disconnectFromHost() {
    keptPassive.reset();
    tls.end();
    control.close();
}

bool FtpClient::answersNoop(int replyTimeoutMs) {
    if (!control.isOpen())
        return false;
    struct ShortWait {
        FtpControlConnection& control;
        int usual;
        ~ShortWait() { control.setReplyTimeout(usual); }
    } shortWait{control, control.replyTimeout()};
    control.setReplyTimeout(replyTimeoutMs);
    try {
        if (control.command(QStringLiteral("NOOP")).isPositive())
            return true;
    } catch (const FtpError&) {
        // Lost or silent: the connection is closed below either way.
    }
    disconnectFromHost();
    return false;
}

void FtpClient::login(const QString& user, QByteArrayView password) {
    FtpReply reply = control.command(QStringLiteral("USER"), user);
    if (reply.code == 331)
        reply = control.secretCommand(QStringLiteral("PASS"), password);
    // 332 asks for an account, which we do not have: that is a refusal as well.
    if (!reply.isPositive())
        control.raiseReplyError(control.describe(control.lastVerb(), user));
    if (tls.isActive()) {
        expectPositive(QStringLiteral("PBSZ"), QStringLiteral("0"));
        expectPositive(QStringLiteral("PROT"), QStringLiteral("P"));
        protectedData = true;
    }
    readFeatures();
    if (serverCapabilities->batches() == ServerCapabilities::Batches::unknown)
        testBatches(user, password);
}

void FtpClient::readFeatures() {
    QString mlstFacts;
    const FtpReply reply = control.command(QStringLiteral("FEAT"));
    if (reply.code != 211)
        return;
    for (const QString& line : reply.lines) {
        const QString feature = line.trimmed().section(u' ', 0, 0).toUpper();
        if (feature == u"MLST") {
            serverFeatures.mlst = true;
            mlstFacts = line.trimmed().section(u' ', 1);
        } else if (feature == u"MFMT")
            serverFeatures.mfmt = true;
        else if (feature == u"MDTM")
            serverFeatures.mdtm = true;
        else if (feature == u"SIZE")
            serverFeatures.size = true;
        else if (feature == u"UTF8")
            serverFeatures.utf8 = true;
    }
    // Names go out in UTF-8 either way; this asks the server to read them so. Its answer changes
    // nothing for us.
    if (serverFeatures.utf8)
        control.command(QStringLiteral("OPTS"), QStringLiteral("UTF8 ON"));
    askForModeFact(mlstFacts);
}

// A server that offers the unix.mode fact without sending it by default is asked for it once: the
// mode of a file is what an upload must give back to the file it replaces. OPTS MLST names the
// whole set of facts, so the ones already on (marked "*") are named again.
void FtpClient::askForModeFact(const QString& offeredFacts) {
    QStringList enabled;
    bool modeOffered = false;
    for (const QString& fact : offeredFacts.split(u';', Qt::SkipEmptyParts)) {
        if (fact.endsWith(u'*'))
            enabled.append(fact.chopped(1));
        else if (fact.compare(u"unix.mode", Qt::CaseInsensitive) == 0)
            modeOffered = true;
    }
    if (!modeOffered || enabled.isEmpty())
        return;
    enabled.append(QStringLiteral("unix.mode"));
    // A refusal leaves the facts as they were; the listing then simply shows no mode.
    control.command(QStringLiteral("OPTS"), QStringLiteral("MLST ") + enabled.join(u';') + u';');
}

FtpReply FtpClient::expectPositive(const QString& verb, const QString& argument) {
    const FtpReply reply = control.command(verb, argument);
    if (!reply.isPositive())
        control.raiseReplyError(control.describe(verb, argument));
    return reply;
}

void FtpClient::requireConnection(const QString& verb, const QString& argument) const {
    if (!control.isOpen())
        throw FtpError(
            QStringLiteral("%1: not connected to the FTP server").arg(control.describe(verb, argument)), 0,
            QString(), FtpErrorKind::connectionLost);
}

void FtpClient::ensureBinary() {
    if (binaryMode)
        return;
    expectPositive(QStringLiteral("TYPE"), QStringLiteral("I"));
    binaryMode = true;
}

void FtpClient::transfer(const QString& verb, const QString& argument,
                         const std::function<void(DataSocket&)>& exchange) {
    // What reading the last batch's passive reply raised is this transfer's failure, as it would
    // have been had the command gone out now (a reconnection since drops it).
    if (keptPassive && keptPassive->failure) {
        const FtpError failure = *keptPassive->failure;
        keptPassive.reset();
        throw failure;
    }
    requireConnection(verb, argument);
    ensureBinary();
    std::optional<KeptPassive> kept = isPassive() ? takeKeptPassive() : std::nullopt;
    // A connection begun when the passive reply came is completed once the command is out: the
    // server waits for it from the command on, and its request has had the time since to arrive.
    const bool connecting = kept && kept->data;
    std::unique_ptr<DataSocket> data;
    if (connecting)
        data = std::move(kept->data);
    else if (isPassive())
        data = kept ? openPassive(kept->verb, kept->reply) : openPassive();
    std::optional<ActiveDataListener> listener;
    if (!data) {
        listener.emplace(control.localAddress());
        expectPositive(listener->portVerb(), listener->portArgument());
    }
    bool commandSent = false;
    bool closingOwed = false;
    transferCommandSent = false;
    try {
        control.send(verb, argument);
        commandSent = true;
        transferCommandSent = true;
        if (connecting)
            completePassiveConnect(*data, control.peerAddress(), kept->port, kDataConnectTimeoutMs);
        // The handshake starts at once: some servers answer the command only after it.
        bool opened = false;
        if (data && protectedData) {
            tls.startData(*data);
            opened = awaitDataHandshake(*data, &control.transport(), FtpControlConnection::kReadTimeoutMs);
        }
        commandSent = false;
        if (!readOpeningReply(verb, argument))
            return;
        closingOwed = true;
        if (!data) {
            data = listener->accept(control.peerAddress(), kDataConnectTimeoutMs, cancelFlag());
            listener->close();
            if (protectedData)
                tls.startData(*data);
        }
        if (protectedData && !opened)
            awaitDataHandshake(*data, nullptr, FtpControlConnection::kReadTimeoutMs);
        if (protectedData)
            tls.checkData(*data);
        exchange(*data);
    } catch (const FtpError&) {
        if (data)
            data->abort();
        // A transfer stopped by Cancel leaves its replies owed: the next command takes them.
        if (cancelFlag() && cancelFlag()->requested())
            throw RunCancelled(QStringLiteral("%1: cancelled").arg(control.describe(verb, argument)));
        finishAfterFailedTransfer(commandSent, closingOwed);
        throw;
    } catch (const RunCancelled&) {
        if (data)
            data->abort();
        throw;
    }
    const FtpReply closing = control.readReply();
    if (!closing.isPositive())
        control.raiseReplyError(control.describe(verb, argument));
}

bool FtpClient::readOpeningReply(const QString& verb, const QString& argument) {
    const FtpReply opening = control.readReply();
    if (opening.isPositive())
        return false;
    if (!opening.isPreliminary())
        control.raiseReplyError(control.describe(verb, argument));
    return true;
}

std::unique_ptr<DataSocket> FtpClient::openPassive(const QString& sentVerb,
                                                   std::optional<FtpReply> sentReply) {
    // A refusal is 5xx; anything else that is not a success is an error of its own.
    const auto refused = [](const FtpReply& reply) { return reply.code >= 500; };
    // A reply kept from a batch stands for the command it answered, met where it would have been.
    const auto answer = [&](const QString& passiveVerb) {
        if (sentReply && sentVerb == passiveVerb)
            return *std::exchange(sentReply, std::nullopt);
        return control.command(passiveVerb);
    };
    if (sentVerb != u"PASV" && !serverCapabilities->refuses(kEpsv)) {
        const FtpReply reply = answer(kEpsv);
        if (reply.isPositive())
            return connectPassiveFor(reply);
        if (!refused(reply))
            control.raiseReplyError(QStringLiteral("EPSV"));
        serverCapabilities->noteRefused(kEpsv);
    }
    const FtpReply reply = answer(QStringLiteral("PASV"));
    if (reply.isPositive())
        return connectPassiveFor(reply);
    if (!refused(reply))
        control.raiseReplyError(QStringLiteral("PASV"));
    passiveRefused = true;
    notify(QStringLiteral("The server refuses passive data connections: this connection uses active mode"));
    return nullptr;
}

QString FtpClient::passiveVerbForBatch() const {
    if (!tls.isActive() || !isPassive())
        return QString();
    return serverCapabilities->refuses(kEpsv) ? QStringLiteral("PASV") : kEpsv;
}

void FtpClient::keepPassiveReply(const QString& verb, const QString& what) {
    KeptPassive kept;
    kept.verb = verb;
    try {
        kept.reply = control.readReply();
        // The server is closing the connection: the transfer that was to use the port meets it.
        if (kept.reply.code == 421)
            control.raiseReplyError(what);
    } catch (const FtpError& error) {
        // As for any reply of a batch that does not come: the server may not read batches whole.
        if (error.kind() == FtpErrorKind::timedOut)
            noteBatchesWithdrawn();
        kept.failure = error;
    }
    kept.sentAt = control.roundTrips();
    if (!kept.failure && kept.reply.isPositive()) {
        control.notePassivePortOpen();
        // A port that cannot be read, or a connection that cannot begin, is left to the transfer,
        // which meets it as it would have without the batch.
        if (const std::optional<quint16> port = passivePort(verb, kept.reply.text())) {
            try {
                kept.data = beginPassiveConnect(control.peerAddress(), *port, cancelFlag());
                kept.port = *port;
            } catch (const FtpError&) {
            }
        }
    }
    keptPassive = std::move(kept);
}

bool FtpClient::passiveReplyKept() const {
    return keptPassive && control.isOpen() && keptPassive->sentAt == control.roundTrips();
}

std::optional<FtpClient::KeptPassive> FtpClient::takeKeptPassive() {
    const bool usable = passiveReplyKept();
    std::optional<KeptPassive> kept = std::exchange(keptPassive, std::nullopt);
    if (!usable)
        return std::nullopt;
    control.passivePortTaken();
    return kept;
}

std::unique_ptr<DataSocket> FtpClient::connectPassiveFor(const FtpReply& reply) {
    const QString verb = control.lastVerb();
    const std::optional<quint16> port = passivePort(verb, reply.text());
    if (!port)
        throw FtpError(QStringLiteral("%1: the reply names no port: %2").arg(verb, reply.text()), reply.code,
                       reply.lines.join(QStringLiteral("\r\n")), FtpErrorKind::serverReply);
    return connectPassive(control.peerAddress(), *port, kDataConnectTimeoutMs, cancelFlag());
}

void FtpClient::finishAfterFailedTransfer(bool openingOwed, bool closingOwed) {
    // The server still owes the command's replies; taking them keeps the next command's reply its
    // own. When they do not come, the connection is of no further use.
    try {
        if (openingOwed)
            closingOwed = control.readReply().isPreliminary();
        if (closingOwed)
            control.readReply();
    } catch (const FtpError&) {
        control.close();
    }
}

QStringList FtpClient::listLines(const QString& folder) {
    requireConnection(serverFeatures.mlst ? QStringLiteral("MLSD") : QStringLiteral("LIST"), folder);
    CappedBuffer buffer(kMaxListingBytes);
    buffer.open(QIODevice::WriteOnly);
    const auto exchange = [&buffer](DataSocket& socket) {
        receiveAll(socket, buffer, FtpControlConnection::kReadTimeoutMs);
    };
    if (serverFeatures.mlst) {
        transfer(QStringLiteral("MLSD"), folder, exchange);
        return ListingParser::splitLines(buffer.data());
    }
    // Plain LIST leaves out names beginning with "." on many servers, and .htaccess matters.
    if (!serverCapabilities->refuses(kListAll)) {
        try {
            transfer(QStringLiteral("LIST"), folder.isEmpty() ? QStringLiteral("-a") : u"-a " + folder,
                     exchange);
            return ListingParser::splitLines(buffer.data());
        } catch (const FtpError& error) {
            if (error.kind() != FtpErrorKind::serverReply || control.lastReply().code < 500)
                throw;
            // Some servers take "-a" for part of the folder's name. A plain LIST tells whether the
            // option or the folder failed; its own failure is the folder's.
            buffer.buffer().clear();
            buffer.seek(0);
            transfer(QStringLiteral("LIST"), folder, exchange);
            serverCapabilities->noteRefused(kListAll);
            return ListingParser::splitLines(buffer.data());
        }
    }
    transfer(QStringLiteral("LIST"), folder, exchange);
    return ListingParser::splitLines(buffer.data());
}

const QList<FtpListItem>& FtpClient::list(const QString& folder) {
    listing.clear();
    rejected.clear();
    listingFolderUnique.clear();
    unreadLineCount = 0;
    firstUnread.clear();
    const QStringList lines = listLines(folder);
    const ListingParser parser;
    const ParsedListing parsed = serverFeatures.mlst ? parser.parseMlsd(lines) : parser.parseList(lines);
    listing = parsed.items;
    rejected = parsed.rejectedNames;
    listingFolderUnique = parsed.folderUnique;
    unreadLineCount = parsed.unreadLines;
    firstUnread = parsed.firstUnreadLine;
    if (!serverFeatures.mlst && !listingTimesAsRead)
        convertListingTimes(listing, folder);
    return listing;
}

void FtpClient::convertListingTimes(QList<FtpListItem>& items, const QString& folder) {
    calibrateListingClock(items, folder);
    listingClock.toLocalTime(items);
}

// Once per connection, when the server has MDTM and the listing shows a file to the minute.
void FtpClient::calibrateListingClock(const QList<FtpListItem>& items, const QString& folder) {
    if (listingClock.isKnown() || listingClockTried || !serverFeatures.mdtm)
        return;
    const auto sample = std::find_if(items.begin(), items.end(), [](const FtpListItem& item) {
        return item.ItemType == ditFile && item.Precision == TimePrecision::Minute;
    });
    if (sample == items.end())
        return;
    listingClockTried = true;
    const QString separator = folder.isEmpty() || folder.endsWith(u'/') ? QString() : QStringLiteral("/");
    const QString path = folder + separator + sample->FileName;
    const FtpReply reply = control.command(QStringLiteral("MDTM"), path);
    if (!reply.isPositive())
        return;
    const QDateTime utc = timeOfMdtmReply(reply);
    if (!utc.isValid())
        return;
    listingClock.setOffsetSeconds(ListingClock::offsetSeconds(sample->ModifiedDate, utc));
}

void FtpClient::ChangeDir(const QString& folder) {
    expectPositive(QStringLiteral("CWD"), folder);
}

void FtpClient::ChangeDirUp() {
    expectPositive(QStringLiteral("CDUP"));
}

QString FtpClient::currentDir() {
    return quotedPath(expectPositive(QStringLiteral("PWD")).lines.value(0));
}

void FtpClient::MakeDir(const QString& name) {
    expectPositive(QStringLiteral("MKD"), name);
}

void FtpClient::RemoveDir(const QString& name) {
    requireConnection(QStringLiteral("RMD"), name);
    expectPositive(QStringLiteral("RMD"), name);
}

void FtpClient::Put(const QString& localPath, const QString& remotePath) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        raiseLocalError(QStringLiteral("Cannot open %1 to send it: %2").arg(localPath, file.errorString()));
    try {
        meteredTransfer(QStringLiteral("STOR"), remotePath, file, true);
    } catch (const RunCancelled&) {
        if (transferCommandSent)
            removeCutFile(remotePath);
        throw;
    }
}

void FtpClient::meteredTransfer(const QString& verb, const QString& argument, QIODevice& file, bool sending) {
    TransferMeter meter(file, cancelFlag(), transferProgress);
    transfer(verb, argument, [&meter, sending](DataSocket& socket) {
        if (sending)
            sendAll(meter, socket, FtpControlConnection::kReadTimeoutMs);
        else
            receiveAll(socket, meter, FtpControlConnection::kReadTimeoutMs);
    });
}

void FtpClient::removeCutFile(const QString& remotePath) {
    if (!control.isOpen())
        return;
    const CleanupAfterCancel cleanup(*this);
    try {
        control.command(QStringLiteral("DELE"), remotePath);
    } catch (const FtpError&) {
        // Nothing more can be done about it now; the connection says what went wrong next time.
    }
}

void FtpClient::Get(const QString& remotePath, const QString& localPath) {
    const QFileInfo info(localPath);
    if (info.exists() || info.isSymLink())
        raiseLocalError(QStringLiteral("%1 exists already and is not overwritten").arg(localPath));
    QFile file(localPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        raiseLocalError(QStringLiteral("Cannot create %1: %2").arg(localPath, file.errorString()));
    try {
        meteredTransfer(QStringLiteral("RETR"), remotePath, file, false);
        if (!file.flush())
            raiseLocalError(QStringLiteral("Cannot write %1: %2").arg(localPath, file.errorString()));
        file.close();
    } catch (...) {
        // A partial file would later pass for the whole one.
        file.close();
        file.remove();
        throw;
    }
}

void FtpClient::Rename(const QString& from, const QString& to) {
    requireConnection(QStringLiteral("RNFR"), from);
    const FtpReply reply = control.command(QStringLiteral("RNFR"), from);
    // 350: the server waits for the new name.
    if (reply.code != 350)
        control.raiseReplyError(control.describe(QStringLiteral("RNFR"), from));
    expectPositive(QStringLiteral("RNTO"), to);
}

void FtpClient::Delete(const QString& remotePath) {
    requireConnection(QStringLiteral("DELE"), remotePath);
    expectPositive(QStringLiteral("DELE"), remotePath);
}

bool FtpClient::siteChmod(const QString& remotePath, int mode) {
    requireConnection(QStringLiteral("SITE"), remotePath);
    const QString argument = QStringLiteral("CHMOD %1 %2").arg(QString::number(mode, 8), remotePath);
    if (serverCapabilities->refusesModeSetting())
        return false;
    const FtpReply reply = control.command(QStringLiteral("SITE"), argument);
    if (reply.isPositive())
        return true;
    if (reply.code < 500)
        control.raiseReplyError(control.describe(QStringLiteral("SITE"), argument));
    // A server without the command will not learn it; a 550 may concern this one file only.
    if (reply.isNotUnderstood())
        serverCapabilities->noteModeSettingRefused();
    return false;
}

qint64 FtpClient::size(const QString& remotePath) {
    // Some servers refuse SIZE in ASCII mode, where the size would depend on line endings.
    ensureBinary();
    const FtpReply reply = expectPositive(QStringLiteral("SIZE"), remotePath);
    bool ok = false;
    const qint64 value = reply.text().trimmed().toLongLong(&ok);
    if (!ok)
        throw FtpError(QStringLiteral("SIZE %1: the reply holds no size: %2").arg(remotePath, reply.text()),
                       reply.code, reply.lines.join(QStringLiteral("\r\n")), FtpErrorKind::serverReply);
    return value;
}

bool FtpClient::trySetModTime(const QString& verb, const QString& argument, const QString& method) {
    if (serverCapabilities->refuses(method))
        return false;
    const FtpReply reply = control.command(verb, argument);
    if (reply.isPositive())
        return true;
    if (!reply.isNotUnderstood())
        control.raiseReplyError(control.describe(verb, argument));
    serverCapabilities->noteRefused(method);
    return false;
}

std::optional<FtpClient::TimeCommand> FtpClient::timeCommandFor(const QString& remotePath,
                                                                const QDateTime& time) const {
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (serverFeatures.mfmt && !serverCapabilities->refuses(kMfmt))
        return TimeCommand{QStringLiteral("MFMT"), stamp + u' ' + remotePath, kMfmt};
    if (!serverCapabilities->refuses(kSiteUtime))
        return TimeCommand{QStringLiteral("SITE"),
                           QStringLiteral("UTIME %1 %2 %2 %2 UTC").arg(remotePath, stamp), kSiteUtime};
    if (!serverCapabilities->refuses(kMdtmWithTime))
        return TimeCommand{QStringLiteral("MDTM"), stamp + u' ' + remotePath, kMdtmWithTime};
    return std::nullopt;
}

void FtpClient::SetModTime(const QString& remotePath, const QDateTime& time) {
    // Each way the server does not know is noted as refused, and the next one is tried.
    while (const std::optional<TimeCommand> way = timeCommandFor(remotePath, time)) {
        if (trySetModTime(way->verb, way->argument, way->method))
            return;
    }
    throw FtpError(
        QStringLiteral("%1: the server offers no way to set a file's modification time").arg(remotePath), 0,
        QString(), FtpErrorKind::serverReply);
}

QDateTime FtpClient::modificationTime(const QString& remotePath) {
    requireConnection(QStringLiteral("MDTM"), remotePath);
    if (!serverFeatures.mdtm)
        return QDateTime();
    const FtpReply reply = control.command(QStringLiteral("MDTM"), remotePath);
    return reply.isPositive() ? timeOfMdtmReply(reply) : QDateTime();
}
