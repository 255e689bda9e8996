#pragma once

#include "remote/CertificateGate.h"
#include "remote/EchoRequest.h"
#include "remote/HostKeyTrust.h"
#include "remote/RemoteConnectionState.h"
#include "remote/RemoteListItem.h"
#include "remote/RemoteStore.h"
#include "remote/ServerCapabilities.h"
#include "settings/AppSettings.h"
#include "util/CancelFlag.h"
#include "util/Errors.h"
#include "util/SealedSecret.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class KestruneError;
class QThread;
class Translator;
class UserInterface;

// One folder's listing as the server gave it.
struct FolderContents {
    QList<RemoteListItem> items;
    // Every line of the listing was read and nothing cut it short: what it does not show is absent.
    bool complete = false;
    // Names left out because they cannot be names of files here.
    QStringList rejectedNames;
    // Lines that could not be read, and the first of them.
    qsizetype unreadLines = 0;
    QString firstUnreadLine;
    // The server's identity of the listed folder, when the listing names it.
    QString folderUnique;
};

// How the times of a listing are handed back: in local time, or as the server's clock reads them
// when another connection turns them into local time later (settleListingTimes), in the order it
// would have listed them itself. Only a protocol whose listing times need the server's clock
// learnt per connection makes a difference between the two.
enum class ListingTimes { local, asServerReads };

// Everything the engine asks of a server, whatever the protocol. A session is one connection with
// the settings it was made with; it belongs to one thread at a time (handOverToThread), and only
// the record of what the server can do is shared with the sessions made from it (makeSibling).
//
// Paths: a path beginning with "/" is absolute; any other is taken from the working folder, which
// the session keeps (enterFolder) whether or not its protocol has a current folder of its own.
// Every operation on the server waits for it and raises FtpError when the step fails (kind and the
// server's reply as detail), RunCancelled once the cancel flag is set.
class RemoteSession {
public:
    virtual ~RemoteSession() = default;
    RemoteSession() = default;
    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    // --- Connection ---------------------------------------------------------------------------------
    // Connects, logs in and enters the remote folder of the settings. A failure on the way does not
    // leave as an exception: it ends in FTPConnectionState, with the user's sentence in
    // FTErrorMessage. A cancel ends it as FCConnectionFailed at once, closed, without a sentence of
    // its own.
    virtual void Execute() = 0;
    // Closes the connection without a word more; harmless when none is open.
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    // True when what goes over the connection is encrypted.
    virtual bool isEncrypted() const = 0;
    virtual TFTPConnectionState FTPConnectionState() const = 0;
    virtual const QString& FTErrorMessage() const = 0;
    // After a failed Execute: how far it got (FCConnecting: no server reached or none accepted;
    // FCConnected: the login was refused; FCUserLogged: logged in, the remote folder failed) and
    // what kind of failure ended it. FCUnnknown after a successful one.
    virtual TFTPConnectionState failedStep() const = 0;
    virtual FtpErrorKind failureKind() const = 0;
    // The folder the server put the login in, when no remote folder was set ("/" when unknown).
    virtual const QString& loginFolder() const = 0;
    // What the server said of itself when the connection was opened (its greeting or banner) as it
    // worded it, unchecked; empty before a connection.
    virtual QString serverGreeting() const = 0;
    // What protects the connection, as the user reads it ("TLS 1.3", or that nothing does).
    virtual QString encryptionShown(Translator& translator) const = 0;
    // A failed step of this protocol as the user reads it, translated: what happened in plain words
    // first, then the step and the server's reply as detail.
    virtual QString describeError(const FtpError& error, Translator& translator) const = 0;

    // --- A connection left idle ---------------------------------------------------------------------
    // Milliseconds since the server last said anything on the connection; -1 before it did.
    virtual qint64 idleMilliseconds() const = 0;
    // Asks the server whether it still answers, waiting timeoutMs at most: false when it does not or
    // refuses, and then the connection is closed (nothing it may still say can be matched to a
    // request). Raises RunCancelled.
    virtual bool answers(int timeoutMs) = 0;

    // The settings the session was made with, the password left out (kept sealed only).
    virtual const TFTPConnectionParams& FTPConnectionParams() const = 0;
    // True when the session was made with these settings, the password included.
    virtual bool usesSettings(const TFTPConnectionParams& other) const = 0;
    // The port the session connects to, the protocol's standard one when the settings give none.
    virtual qint32 serverPort() const = 0;

    // Who decides about a certificate or host key the system does not trust; null refuses it.
    virtual void setCertificateGate(CertificateGate* gate) = 0;
    // Who decides about an SSH host key that the user's known_hosts does not hold; null refuses it.
    // A protocol without host keys keeps it unused.
    virtual void setHostKeyGate(HostKeyGate* gate) = 0;
    // Where the session's notices go (untranslated lines for the activity log).
    virtual void setNotice(std::function<void(const QString&)> notice) = 0;
    // How the session asks whether an unreachable host answers at all.
    virtual void setEchoRequest(EchoRequest echo) = 0;
    // One more session to the same server with these settings and password (still sealed), not
    // connected yet, for an operation that works over several connections. It shares this session's
    // record of what the server can do, and trusts only the certificate or key this session's run
    // was shown: it never asks. Its notices and echo request are the caller's to set.
    virtual std::unique_ptr<RemoteSession> makeSibling(Translator& siblingTranslator,
                                                       UserInterface& siblingUi) = 0;
    // How long a server has from accepting the connection to being ready for the login; one of
    // several connections opened at once to a busy server is given up sooner than the session's own.
    // 0 gives back the protocol's usual limit.
    virtual void setGreetingLimit(int milliseconds) = 0;
    // Hands the connection to the thread that runs the next operation (and back after it); called
    // on the thread that has it now.
    virtual void handOverToThread(QThread* thread) = 0;
    // Once the flag is set, the transfer in flight stops at its next block and a wait for the server
    // ends within a second, raising RunCancelled; null: nothing stops a step.
    virtual void setCancelFlag(const CancelFlag* flag) = 0;
    virtual const CancelFlag* cancelFlag() const = 0;
    // Called after each block of a store or fetch with the bytes of the file moved so far.
    using TransferProgress = std::function<void(qint64 bytesDone)>;
    virtual void setTransferProgress(TransferProgress progress) = 0;
    // What the server was found to refuse, shared with the siblings.
    virtual const ServerCapabilities& capabilities() const = 0;

    // --- Folders ------------------------------------------------------------------------------------
    // The working folder as an absolute path, as the server names it (links resolved where the server
    // resolves them).
    virtual QString currentFolder() = 0;
    // Makes the folder the working folder; raises when it is no folder or cannot be entered.
    virtual void enterFolder(const QString& path) = 0;
    // Makes the working folder's parent the working folder.
    virtual void enterParentFolder() = 0;
    // True when a listing names every folder's identity (so that a link back up the tree shows
    // without entering the folder); else the identity of a folder is where currentFolder says it is.
    virtual bool listingIdentifiesFolders() const = 0;
    // Lists one folder ("" for the working folder).
    virtual FolderContents listFolder(const QString& path, ListingTimes times = ListingTimes::local) = 0;
    // Turns the times of a listing of the folder made with ListingTimes::asServerReads (on this or
    // another connection) into local time, as listFolder would have.
    virtual void settleListingTimes(QList<RemoteListItem>& items, const QString& path) = 0;
    virtual void makeFolder(const QString& path) = 0;
    // Deletes an empty folder.
    virtual void deleteFolder(const QString& path) = 0;

    // --- Files --------------------------------------------------------------------------------------
    // Stores the file under its remote path so that the target never holds half a file (a temporary
    // name in the target's folder, then a rename over the target), keeps the target's mode, and gives
    // the file its time. Where that cannot be done (the target is a link, the server cannot give the
    // new file the old one's mode) the file is stored directly, as storeDirectly does, and the report
    // says why. A failed transfer takes its temporary file with it when the connection still allows.
    // The caller has asked the run's write rule about the target before.
    virtual void storeSafely(const StoredFile& file, const StoreReport& report) = 0;
    // Stores the file directly under its name (an existing target keeps its mode) and gives it its
    // time. A cancelled store has what the server kept of it removed.
    virtual void storeDirectly(const StoredFile& file, const StoreReport& report) = 0;
    // Fetches the whole remote file into a new local file. Fails without a word to the server when
    // the local file exists already; a partly received file is removed.
    virtual void fetchFile(const QString& remotePath, const QString& localPath) = 0;
    virtual qint64 fileSize(const QString& path) = 0;
    // The file's modification time (UTC) as exactly as the server tells it, invalid when it cannot.
    virtual QDateTime modificationTime(const QString& path) = 0;
    virtual void setModificationTime(const QString& path, const QDateTime& time) = 0;
    // Sets the permission bits; false, without raising, when the server refuses to (then recorded in
    // the capabilities when it refuses for every file).
    virtual bool setMode(const QString& path, int mode) = 0;
    // Renames; the target must not exist.
    virtual void rename(const QString& from, const QString& to) = 0;
    virtual void deleteFile(const QString& path) = 0;
};

// Makes the session the settings ask for (its protocol), unconnected. The program, kestrune-sync and
// the tests hand one to the engine, which never names a protocol.
using RemoteSessionFactory = std::function<std::unique_ptr<RemoteSession>(
    Translator& translator, UserInterface& ui, TFTPConnectionParams settings)>;

// A failed step as one line of the gathered error lines: "{operation} [code] message", the server's
// reply (when it answered) quoted once.
QString failedStepLine(const KestruneError& error, const QString& operation);
