#pragma once

#include "ftp/DataSocket.h"
#include "ftp/FtpClientOptions.h"
#include "ftp/FtpControlConnection.h"
#include "ftp/FtpListItem.h"
#include "ftp/FtpTlsSession.h"
#include "ftp/ListingClock.h"
#include "remote/ServerCapabilities.h"
#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// What the server said it supports in its FEAT reply after login.
struct FtpFeatures {
    bool mlst = false;
    bool mfmt = false;
    bool mdtm = false;
    bool size = false;
    bool utf8 = false;
};

// A blocking FTP client (RFC 959, 2228, 2428, 3659, 4217): plain or TLS (explicit with AUTH TLS, or
// implicit), passive or active data connections. Every call waits for the server and raises
// FtpError when the step fails; each command costs one round trip, and what only has to be said
// once per connection (TYPE I, FEAT, PBSZ/PROT) is said once.
class FtpClient {
public:
    FtpClient() = default;
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Takes effect at the next connectToHost.
    void setOptions(FtpClientOptions newOptions) { options = std::move(newOptions); }
    const FtpClientOptions& clientOptions() const { return options; }

    // Opens the control connection, reads the greeting and, unless the options say plain FTP,
    // secures it with TLS (AUTH TLS, or TLS from the first byte). An open connection is closed
    // first. Raises FtpError tlsNotOffered when TLS is required (or was used on this host earlier
    // in the run) and the server refuses AUTH TLS, tlsHandshakeFailed or certificateRefused when
    // the handshake does not lead to a trusted connection; nothing else has been sent then.
    void connectToHost(const QString& host, quint16 port);
    // Closes the connection without logging out; harmless when none is open.
    void disconnectFromHost();
    bool isConnected() const { return control.isOpen(); }
    // Milliseconds since the server last replied on the control connection; -1 before any.
    qint64 msSinceLastReply() const { return control.msSinceLastReply(); }
    // NOOP, with its reply due within the time given: true when the server answers it positively. A
    // connection that gets no answer, or a refusal such as the 421 of a server that timed it out, is
    // closed, since nothing it may still say can be matched to a command. Raises RunCancelled.
    bool answersNoop(int replyTimeoutMs);
    // Hands the control connection to the thread that runs the next operation (and back after it);
    // called on the thread that has it now. A socket only works on the thread it belongs to.
    void moveToThread(QThread* thread) { control.transport().moveToThread(thread); }
    // What the run learnt about encryption as this client keeps it: the options' record, else its own.
    TlsRunRecord& runRecord() { return options.runRecord ? *options.runRecord : ownRunRecord; }
    // True when the control connection is TLS (and so, after login, the data connections too).
    bool isEncrypted() const { return tls.isActive(); }
    // The TLS version of the control connection (UnknownProtocol when plain).
    QSsl::SslProtocol sessionProtocol() const {
        return tls.isActive() ? control.sessionProtocol() : QSsl::UnknownProtocol;
    }
    // False once the server refused both EPSV and PASV on this connection and active mode took over.
    bool isPassive() const { return options.passive && !passiveRefused; }
    QString host() const { return hostName; }
    // The text of the server's greeting on this connection (its lines joined), as the server chose to
    // word it: no more than the reply reader's bounds, and not checked for anything.
    const QString& greeting() const { return greetingText; }
    quint16 port() const { return portNumber; }

    // USER and PASS, then PBSZ 0 and PROT P on a TLS connection, then FEAT; "OPTS UTF8 ON" when the
    // server lists UTF8. The password (UTF-8) is copied only into memory that is wiped after sending.
    void login(const QString& user, QByteArrayView password);
    const FtpFeatures& features() const { return serverFeatures; }

    int lastReplyCode() const { return control.lastReply().code; }
    QStringList lastReplyText() const { return control.lastReply().lines; }
    // The command the last reply answered (such as "USER"), without its argument.
    QString lastCommand() const { return control.lastVerb(); }
    // How many times each command was sent on this connection.
    const QHash<QString, int>& commandCounts() const { return control.commandCounts(); }

    // Lists the folder (the current one when empty): MLSD when the server knows it, else LIST. The
    // items are kept as DirectoryListing until the next listing.
    const QList<FtpListItem>& list(const QString& folder = QString());
    const QList<FtpListItem>& DirectoryListing() const { return listing; }
    // With true, a LIST listing keeps its times as the server's clock reads them and asks nothing
    // about that clock: a listing made for another connection is turned into local time there
    // (convertListingTimes), in the order that connection would have listed it.
    void setListingTimesAsRead(bool asRead) { listingTimesAsRead = asRead; }
    // Turns the times of a LIST listing of the folder, read as the server's clock shows them, into
    // local time as list() does, learning this connection's listing clock from it when it has not yet.
    void convertListingTimes(QList<FtpListItem>& items, const QString& folder);
    // Names of the last listing that were left out because they cannot be names of files here.
    const QStringList& rejectedNames() const { return rejected; }
    // The server's identity of the folder the last listing showed, when the listing named it.
    const QString& listedFolderUnique() const { return listingFolderUnique; }
    // How many lines of the last listing could not be read, and the first of them.
    qsizetype unreadLines() const { return unreadLineCount; }
    const QString& firstUnreadLine() const { return firstUnread; }
    // A listing larger than this fails: a server cannot fill the memory with one endless listing.
    static constexpr qint64 kMaxListingBytes = 64 * 1024 * 1024;

    void ChangeDir(const QString& folder);
    void ChangeDirUp();
    // PWD: the server's current folder.
    QString currentDir();
    void MakeDir(const QString& name);
    // RMD: removes an empty folder.
    void RemoveDir(const QString& name);
    // Sends the whole local file, replacing a remote file of that name.
    void Put(const QString& localPath, const QString& remotePath);
    // Fetches the whole remote file into a new local file. Fails without a word to the server when
    // the local file exists already; a partly received file is removed.
    void Get(const QString& remotePath, const QString& localPath);
    qint64 size(const QString& remotePath);
    // Sets the remote file's modification time (sent as UTC): MFMT, else SITE UTIME, else MDTM with
    // a time, skipping what the server has refused before on this connection.
    void SetModTime(const QString& remotePath, const QDateTime& time);
    // The remote file's modification time by MDTM (in UTC), or an invalid time when the server has no
    // MDTM or gives no time for the file.
    QDateTime modificationTime(const QString& remotePath);

    // RNFR and RNTO. Raises FtpError when either is refused.
    void Rename(const QString& from, const QString& to);

    // True while commands that carry no address go out together on this server: it answered the
    // test batch after the run's first login correctly and has not mishandled a batch since.
    bool sendsBatches() const { return serverCapabilities->batches() == ServerCapabilities::Batches::taken; }
    // What a rename sent in one batch with the renamed file's time came to. Nothing is raised for
    // the server's refusals: they are the caller's to handle in the order the commands went out.
    struct BatchedRename {
        // RNFR's or RNTO's refusal, as Rename raises it; none when the file now has the new name.
        std::optional<FtpError> refusal;
        // "RNFR" or "RNTO": the command refused.
        QString refusedVerb;
        // The file took its time under the old name and keeps it under any name: set again after a
        // rename it need not be.
        bool timeCarried = false;
        // The server refused the time for this file (not the way of setting it), as SetModTime
        // raises it for the new name.
        std::optional<FtpError> timeRefusal;
    };
    // The file's time (on the old name, where the server is known to keep a time across a rename or
    // is to show whether it does), RNFR and RNTO in one round trip, their replies read in order.
    // Only when sendsBatches(). A reply that answers another command, or none in time, withdraws
    // batches from the server for the rest of the run (one notice) and raises FtpError: the
    // connection is closed then, since what the server did with the rest is not known.
    // Over TLS, and in passive mode, the next transfer's EPSV (PASV where the server refuses EPSV)
    // goes at the end of the same batch: its reply is kept for that transfer, and its data
    // connection is set on its way at once. Plain FTP never gets it: a router on the way may read
    // and rewrite those commands, and would not look for them in the middle of a batch. A kept reply
    // serves only a transfer that is the next thing this connection does; any other command first
    // closes the port it opened (passiveReplyKept).
    BatchedRename renameWithTime(const QString& from, const QString& to, const QDateTime& time);
    // True while the reply to a passive command sent in the last batch waits for the next transfer.
    bool passiveReplyKept() const;
    // DELE.
    void Delete(const QString& remotePath);
    // SITE CHMOD with the mode in octal. False, without raising, when the server does not know the
    // command or refuses it (5xx): a server that does not know it is asked no more (capabilities).
    bool siteChmod(const QString& remotePath, int mode);
    bool refusesSiteChmod() const { return serverCapabilities->refusesModeSetting(); }
    // How many times a command or a batch went out on this connection (see FtpControlConnection).
    int roundTrips() const { return control.roundTrips(); }
    // Whether RNTO onto an existing file was refused by this server: who renames over a file then
    // deletes it first, instead of paying for the refusal each time.
    bool refusesRenameOver() const { return serverCapabilities->refusesRenameOver(); }
    void noteRenameOverRefused() { serverCapabilities->noteRenameOverRefused(); }

    // What the server was found to refuse (EPSV, LIST -a, a way of setting a file's time, SITE
    // CHMOD, a rename over a file): the client's own record unless one shared with the other
    // connections to the server is given. It lasts across connections: it describes the server.
    void shareCapabilities(std::shared_ptr<ServerCapabilities> shared) {
        serverCapabilities = std::move(shared);
    }
    const std::shared_ptr<ServerCapabilities>& capabilities() const { return serverCapabilities; }

    static constexpr int kDataConnectTimeoutMs = 10000;

    // The time a server has from accepting the connection to greeting it (with implicit TLS, the
    // handshake before the greeting has as long again); kReadTimeoutMs unless set. A connection that one of
    // several simultaneous logins opens to a busy server is given up sooner than the session's own.
    // Kept across setOptions: it belongs to whoever owns the client, not to the session's settings.
    void setGreetingTimeout(int milliseconds) { greetingTimeoutMs = milliseconds; }

    // Once the flag is set, the transfer in flight stops at its next block (its data connection is
    // closed) and a wait for a reply ends within kCancelCheckMs; either raises RunCancelled. The
    // connection stays usable: the next command first takes the replies still owed. Null: nothing
    // stops a step.
    void setCancelFlag(const CancelFlag* flag) { control.setCancelFlag(flag); }
    const CancelFlag* cancelFlag() const { return control.cancelFlagInUse(); }
    // For as long as it lives, the steps that clean up after a cancel (removing a file it cut short)
    // are not stopped by the request, but end kCleanupAfterCancelMs after the press at the latest:
    // the connection is closed then.
    class CleanupAfterCancel {
    public:
        explicit CleanupAfterCancel(FtpClient& client)
            : control(client.control), wasCleaningUp(client.control.isCleaningUp()) {
            control.setCleaningUp(true);
        }
        ~CleanupAfterCancel() { control.setCleaningUp(wasCleaningUp); }
        CleanupAfterCancel(const CleanupAfterCancel&) = delete;
        CleanupAfterCancel& operator=(const CleanupAfterCancel&) = delete;

    private:
        FtpControlConnection& control;
        bool wasCleaningUp;
    };
    // Called after each block of a Put or Get with the bytes of the file moved so far.
    using TransferProgress = std::function<void(qint64 bytesDone)>;
    void setTransferProgress(TransferProgress callback) { transferProgress = std::move(callback); }

private:
    // The control connection up to a greeting, secured as the options say.
    void openControl(const QString& host, quint16 port);
    FtpReply expectPositive(const QString& verb, const QString& argument = QString());
    // Raised before anything else is tried, so that the error names the step that was asked for.
    void requireConnection(const QString& verb, const QString& argument) const;
    void ensureBinary();
    void readFeatures();
    void askForModeFact(const QString& offeredFacts);
    QStringList listLines(const QString& folder);
    void negotiateExplicitTls();
    void noteUnencrypted();
    void notify(const QString& line) const;
    // EPSV, else PASV, and the connection to the control connection's peer; nothing when the server
    // refuses both, which switches this connection to active mode.
    // sentVerb and sentReply: the passive command that went out earlier (in a batch) and its reply.
    std::unique_ptr<DataSocket> openPassive(const QString& sentVerb = QString(),
                                            std::optional<FtpReply> sentReply = std::nullopt);
    // The passive command a batch may end with for the next transfer; empty when none may.
    QString passiveVerbForBatch() const;
    // Takes the reply (or failure) of the passive command that ended the last batch, and the data
    // connection it set on its way: reading it then was what reading it now would have been.
    void keepPassiveReply(const QString& verb, const QString& what);
    std::unique_ptr<DataSocket> connectPassiveFor(const FtpReply& reply);
    // Runs one data transfer: EPSV/PASV or EPRT/PORT, the command, the exchange over the data
    // connection, and the closing reply.
    void transfer(const QString& verb, const QString& argument,
                  const std::function<void(DataSocket&)>& exchange);
    // Reads the command's first reply: true when a transfer follows, false when the server
    // completed it without one.
    bool readOpeningReply(const QString& verb, const QString& argument);
    void finishAfterFailedTransfer(bool openingOwed, bool closingOwed);
    bool trySetModTime(const QString& verb, const QString& argument, const QString& method);
    // The first way of setting a file's time that the server has not refused.
    struct TimeCommand {
        QString verb;
        QString argument;
        QString method;
    };
    std::optional<TimeCommand> timeCommandFor(const QString& remotePath, const QDateTime& time) const;
    // After the login of the run's first connection: whether the server answers commands sent
    // together, each in order. One that does not is logged into again, since what it will still say
    // cannot be matched to a command.
    void testBatches(const QString& user, QByteArrayView password);
    // The server answered a batch wrongly: no more batches to it, said once, and this connection,
    // which can no longer match replies to commands, is closed.
    [[noreturn]] void withdrawBatches(const QString& what);
    void noteBatchesWithdrawn();
    void calibrateListingClock(const QList<FtpListItem>& items, const QString& folder);
    // Runs a transfer of the file through a TransferMeter; a cancelled one raises RunCancelled.
    void meteredTransfer(const QString& verb, const QString& argument, QIODevice& file, bool sending);
    // After a cancelled STOR: what the server kept of the file is not the file, so it goes.
    void removeCutFile(const QString& remotePath);

    FtpClientOptions options;
    int greetingTimeoutMs = FtpControlConnection::kReadTimeoutMs;
    TlsRunRecord ownRunRecord;
    FtpControlConnection control;
    FtpTlsSession tls;
    bool protectedData = false;
    std::shared_ptr<ServerCapabilities> serverCapabilities = std::make_shared<ServerCapabilities>();
    // Passive mode can fail behind one router and work behind the next: this one is the connection's.
    bool passiveRefused = false;
    QString hostName;
    quint16 portNumber = 0;
    QString greetingText;
    FtpFeatures serverFeatures;
    bool binaryMode = false;
    QList<FtpListItem> listing;
    QStringList rejected;
    QString listingFolderUnique;
    qsizetype unreadLineCount = 0;
    QString firstUnread;
    ListingClock listingClock;
    bool listingClockTried = false;
    bool listingTimesAsRead = false;
    TransferProgress transferProgress;
    // The last transfer's command reached the server (so the server may have begun a file).
    bool transferCommandSent = false;
    // The passive command that ended the last batch, for the next transfer: its reply, or what
    // reading it raised, and the data connection begun to the port it named. It serves only while
    // nothing else went out on the control connection (roundTrips() still at sentAt).
    struct KeptPassive {
        QString verb;
        FtpReply reply;
        std::optional<FtpError> failure;
        std::unique_ptr<DataSocket> data;
        quint16 port = 0;
        int sentAt = 0;
    };
    std::optional<KeptPassive> keptPassive;
    // The kept passive reply when it is still of use (dropped otherwise).
    std::optional<KeptPassive> takeKeptPassive();
};
