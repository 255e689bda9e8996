#include "ftp/FtpClient.h"

#include "util/Errors.h"

#include <algorithm>
#include <utility>

// Commands that carry no address go out together where the server has shown that it reads them so:
// each round trip saved is a whole reply delay on a distant server. What the server answers is still
// taken command by command, in the order they went out, so that a refusal is met exactly where a
// command sent alone would have met it.

namespace {

// Long enough for any server that answers at all; a server that swallows the later lines of a batch
// costs this once per run.
constexpr int kBatchTestTimeoutMs = 5000;

const QString kWithdrawnNotice = QStringLiteral(
    "The server does not answer commands sent together correctly: they go to it one at a time");

FtpError replyError(const QString& what, const FtpReply& reply) {
    return FtpError(QStringLiteral("%1: %2 %3").arg(what, QString::number(reply.code), reply.text()),
                    reply.code, reply.lines.join(QStringLiteral("\r\n")), FtpErrorKind::serverReply);
}

// The 14 digits of a time to the second in UTC, from "213 20201105143005" or from an MLST fact line
// "type=file;modify=20201105143005;... name": empty when the reply holds none.
QString secondsStamp(const FtpReply& reply, bool mlst) {
    for (const QString& line : reply.lines) {
        QString digits;
        if (mlst) {
            const qsizetype at = line.indexOf(QLatin1String("modify="), 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            digits = line.mid(at + 7, 14);
        } else {
            digits = line.trimmed().left(14);
        }
        const bool allDigits = digits.size() == 14 && std::all_of(digits.cbegin(), digits.cend(),
                                                                  [](QChar c) { return c.isDigit(); });
        return allDigits ? digits : QString();
    }
    return QString();
}

} // namespace

void FtpClient::testBatches(const QString& user, QByteArrayView password) {
    struct ShortWait {
        FtpControlConnection& control;
        int usual;
        ~ShortWait() { control.setReplyTimeout(usual); }
    } shortWait{control, control.replyTimeout()};
    control.setReplyTimeout(kBatchTestTimeoutMs);
    // Nothing here changes anything on the server, and each reply has a code of its own: a server that
    // drops the later lines of one read, or answers them out of turn, shows it.
    bool fits = false;
    try {
        control.sendBatch({{QStringLiteral("TYPE"), QStringLiteral("I")},
                           {QStringLiteral("PWD"), QString()},
                           {QStringLiteral("SYST"), QString()}});
        const FtpReply type = control.readReply();
        const FtpReply pwd = control.readReply();
        const FtpReply syst = control.readReply();
        fits =
            type.code == 200 && pwd.code == 257 && syst.code >= 200 && syst.code != 200 && syst.code != 257;
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::timedOut && error.kind() != FtpErrorKind::connectionLost)
            throw;
    }
    if (fits) {
        binaryMode = true;
        serverCapabilities->noteBatchesTaken();
        return;
    }
    noteBatchesWithdrawn();
    // Which of the replies answered TYPE is not known.
    binaryMode = false;
    if (control.isOpen())
        return;
    // A wait that timed out closed the connection: the server may still answer the batch, and that
    // answer would be taken for the next command's. A new connection starts in step.
    disconnectFromHost();
    protectedData = false;
    openControl(hostName, portNumber);
    login(user, password);
}

void FtpClient::noteBatchesWithdrawn() {
    if (serverCapabilities->noteBatchesRefused())
        notify(kWithdrawnNotice);
}

void FtpClient::withdrawBatches(const QString& what) {
    noteBatchesWithdrawn();
    const FtpReply answer = control.lastReply();
    control.close();
    throw FtpError(QStringLiteral("%1: the server's reply %2 %3 does not answer it")
                       .arg(what, QString::number(answer.code), answer.text()),
                   answer.code, answer.lines.join(QStringLiteral("\r\n")), FtpErrorKind::connectionLost);
}

FtpClient::BatchedRename FtpClient::renameWithTime(const QString& from, const QString& to,
                                                   const QDateTime& time) {
    requireConnection(QStringLiteral("RNFR"), from);
    using Kept = ServerCapabilities::TimeAcrossRename;
    const Kept kept = serverCapabilities->timeAcrossRename();
    // A time set under the old name is of use where the server keeps it across a rename, or where the
    // batch asks afterwards whether it did: MLST names a file's time to the second, else MDTM.
    const bool canAsk = serverFeatures.mlst || serverFeatures.mdtm;
    std::optional<TimeCommand> timeFirst = timeCommandFor(from, time);
    // Asked only with a way of setting the time that the server named (MFMT) or the last one left: a
    // way it does not know would leave the question open for the next rename.
    const bool sureWay = timeFirst && (timeFirst->verb == u"MFMT" || timeFirst->verb == u"MDTM");
    const bool asks =
        sureWay && kept == Kept::unknown && canAsk && serverCapabilities->claimTimeAcrossRename();
    if (kept != Kept::kept && !asks)
        timeFirst.reset();
    // Whatever ends this call before the answer is in leaves the question to the next rename.
    struct Claim {
        ServerCapabilities& capabilities;
        bool held;
        ~Claim() {
            if (held)
                capabilities.releaseTimeAcrossRename();
        }
    } claim{*serverCapabilities, asks};
    const QString rnfr = QStringLiteral("RNFR");
    const QString rnto = QStringLiteral("RNTO");
    QList<FtpControlConnection::Command> commands;
    if (timeFirst)
        commands.append({timeFirst->verb, timeFirst->argument});
    commands.append({rnfr, from});
    commands.append({rnto, to});
    if (asks)
        commands.append({serverFeatures.mlst ? QStringLiteral("MLST") : QStringLiteral("MDTM"), to});
    // The next transfer's passive command rides along only where nothing else is to follow the
    // rename: a time set afterwards would go out first and close the port again.
    const QString passiveVerb = timeFirst ? passiveVerbForBatch() : QString();
    if (!passiveVerb.isEmpty())
        commands.append({passiveVerb, QString()});
    // A port still open from the last batch is closed by the ABOR that goes out in front of this one;
    // the connection begun to it goes only after that, or a server that took it would report a
    // transfer of nothing.
    const std::optional<KeptPassive> unused = std::exchange(keptPassive, std::nullopt);
    control.sendBatch(commands);

    BatchedRename outcome;
    bool timeOnFrom = false;
    const auto next = [this](const QString& what) {
        const FtpReply reply = control.readReply();
        // The server is closing the connection: the rest of the batch will not be answered.
        if (reply.code == 421)
            control.raiseReplyError(what);
        return reply;
    };
    try {
        if (timeFirst) {
            const QString what = control.describe(timeFirst->verb, timeFirst->argument);
            const FtpReply reply = next(what);
            if (reply.isPositive()) {
                timeOnFrom = true;
            } else if (reply.isNotUnderstood()) {
                // The rename goes ahead; the next way of setting the time is tried on the new name.
                serverCapabilities->noteRefused(timeFirst->method);
            } else if (reply.code >= 400) {
                // Named as the time of the file under its new name, as a time set after the rename is.
                const std::optional<TimeCommand> shown = timeCommandFor(to, time);
                outcome.timeRefusal = replyError(control.describe(shown->verb, shown->argument), reply);
            } else {
                withdrawBatches(what);
            }
        }
        const FtpReply renameFrom = next(control.describe(rnfr, from));
        // 350: the server waits for the new name.
        if (renameFrom.code != 350) {
            if (renameFrom.code < 400)
                withdrawBatches(control.describe(rnfr, from));
            outcome.refusal = replyError(control.describe(rnfr, from), renameFrom);
            outcome.refusedVerb = rnfr;
        }
        const FtpReply renameTo = next(control.describe(rnto, to));
        if (outcome.refusal) {
            // Without RNFR no server renames anything.
            if (renameTo.code < 400)
                withdrawBatches(control.describe(rnto, to));
        } else if (renameTo.code >= 400) {
            outcome.refusal = replyError(control.describe(rnto, to), renameTo);
            outcome.refusedVerb = rnto;
        } else if (!renameTo.isPositive()) {
            withdrawBatches(control.describe(rnto, to));
        }
        if (asks) {
            const FtpReply shown = next(control.describe(commands.last().verb, to));
            const QString seen = secondsStamp(shown, serverFeatures.mlst);
            // Only a file that was renamed with its time set can show whether the rename kept it.
            if (!outcome.refusal && timeOnFrom && shown.isPositive() && !seen.isEmpty()) {
                serverCapabilities->noteTimeAcrossRename(
                    seen == time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")));
                claim.held = false;
            }
        }
        if (!passiveVerb.isEmpty())
            keepPassiveReply(passiveVerb, control.describe(passiveVerb, QString()));
    } catch (const FtpError& error) {
        if (error.kind() == FtpErrorKind::timedOut)
            noteBatchesWithdrawn();
        throw;
    }
    outcome.timeCarried = timeOnFrom && serverCapabilities->timeAcrossRename() == Kept::kept;
    return outcome;
}
