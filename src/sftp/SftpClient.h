#pragma once

#include "sftp/SftpProtocol.h"
#include "sftp/SshConnection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

// What an item of a folder is, after its link (if it is one) was followed with a stat of its target.
enum class SftpItemType { file, folder, linkToFile, linkToFolder, linkUnresolved, other };

struct SftpItem {
    QString name;
    SftpItemType type = SftpItemType::file;
    // For a link: its target's size and time.
    qint64 size = 0;
    // UTC, to the second; invalid when the server gave no time.
    QDateTime modified;
    // Permission bits (07777); -1 when the server gave none.
    int mode = -1;
};

struct SftpListing {
    QList<SftpItem> items;
    // Names that cannot stand for an item of the folder: not UTF-8, or holding a "/" or a NUL. The
    // text is shown with substitutes for what could not be read.
    QStringList rejectedNames;
};

struct SftpClientOptions : SshConnectionOptions {
    // Requests a transfer keeps in flight, and the bytes each reads or writes: 16 × 32 KiB fill a
    // link of 20 MB/s at 25 ms, and every server takes 32 KiB.
    int requestsInFlight = 16;
    std::uint32_t blockSize = 32 * 1024;
};

// A client of SFTP version 3 over one libssh channel, paths always in full (there is no current
// folder), UTF-8 on the wire.
//
// Why a client of our own rather than libssh's sftp API: libssh 0.10 (Debian 12) reads ahead but
// cannot have several writes in flight, and has no call for the posix-rename@openssh.com extension.
// An upload through it pays one round trip per 32 KiB, and a replace would be delete + rename, which
// leaves a moment without the file. Version 3 is a small, fixed binary protocol; speaking it
// ourselves lets writes, reads, the close, the time and the rename of a transfer be in flight
// together, and puts the reader of everything the server sends under our own caps (and a fuzz
// target). libssh still does all of SSH: key exchange, host key, login, channel.
//
// Every wait has a deadline and ends within a slice of a cancel (RunCancelled). After a cancel, a
// deadline or a broken protocol the client is unusable (requests may still be in flight) and every
// call raises; a refused request (SftpError serverReply / noSuchPath) leaves it usable. One thread
// uses a client at a time.
class SftpClient {
public:
    SftpClient(SftpClientOptions options, HostKeyGate* gate, const CancelFlag* cancel);
    ~SftpClient();

    void connect(const QString& host, quint16 port);
    // True while requests can be sent: logged in, and nothing since left the client unusable.
    bool isOpen() const { return ready && !broken; }
    QString serverBanner() const { return ssh.serverBanner(); }
    QString cipher() const { return ssh.cipher(); }
    void setCancelFlag(const CancelFlag* flag) { ssh.setCancelFlag(flag); }
    // Called during an upload or download with the bytes of the file the server has taken or sent.
    void setTransferProgress(std::function<void(qint64 bytesDone)> progress) {
        transferProgress = std::move(progress);
    }
    // Sends a request that every server answers (the real path of ".") and waits timeoutMs for the
    // answer at most: false when none came or the client was unusable.
    bool answers(int timeoutMs);
    const std::optional<PresentedHostKey>& hostKey() const { return ssh.hostKey(); }
    // Each logs in, then starts SFTP on the session.
    void loginPassword(const QString& user, const SealedSecret& password);
    void loginKeyFile(const QString& user, const QString& keyFile, const SealedSecret& passphrase);
    void loginAgent(const QString& user);
    void close();

    // The extensions the server's version reply named.
    QStringList extensions() const;
    bool hasPosixRename() const { return version.offers("posix-rename@openssh.com"); }

    QString realPath(const QString& path);
    QString loginFolder() { return realPath(QStringLiteral(".")); }
    SftpListing list(const QString& folder);
    // The item's attributes, its link followed; nothing when there is none.
    std::optional<sftp::Attributes> stat(const QString& path);
    void makeFolder(const QString& path);
    void removeFolder(const QString& path);
    void removeFile(const QString& path);
    // Renames, replacing `to` in one step where the server offers posix-rename; elsewhere a rename
    // onto an existing file is refused by the server.
    void rename(const QString& from, const QString& to);
    // Sets the modification time (UTC, to the second), keeping the access time.
    void setModifiedTime(const QString& path, const QDateTime& modified);
    void setMode(const QString& path, int mode);
    // Writes the local file to the path, creating or truncating it; with a time, the file gets it
    // before it is closed. Raises SftpError localFile when the local file cannot be read.
    void upload(const QString& localFile, const QString& remotePath,
                const std::optional<QDateTime>& modified = std::nullopt);
    // Copies the remote file into a new local file; an existing local file is an error, and a file
    // that could not be fetched whole is removed.
    void download(const QString& remotePath, const QString& localFile);
    // After a cancel that left only whole requests in flight (as it does between the blocks of a
    // transfer): takes their answers and then deletes the file, deaf to the cancel and within
    // timeoutMs for all of it. The client stays unusable. False when it could not even try: the cancel
    // cut a request in half, or the connection broke; a connection of its own must then do it.
    bool removeAfterCancel(const QString& path, int timeoutMs);

private:
    void startSftp();
    std::uint32_t newId() { return nextId++; }
    void send(QByteArray packet, std::uint32_t id);
    sftp::Packet await(std::uint32_t id);
    // Takes every packet that arrived in the bytes into `arrived`.
    void takePackets(QByteArrayView bytes);
    void expectOk(std::uint32_t id, const QString& what);
    QByteArray openHandle(const QString& path, std::uint32_t flags, const QString& what);
    void closeHandle(const QByteArray& handle, const QString& what);
    // Sends one request that names a path and checks its status.
    void pathRequest(sftp::PacketType type, const QString& path, const QString& what);
    [[noreturn]] void refused(const QString& what, const sftp::Packet& reply);
    void ensureUsable() const;
    // Runs an exchange; a failure other than a refused request leaves the client unusable.
    template <typename Body> auto guarded(Body body) -> decltype(body());

    SftpClientOptions options;
    SshConnection ssh;
    sftp::PacketStream stream;
    sftp::Version version;
    std::uint32_t nextId = 1;
    std::set<std::uint32_t> pending;
    std::map<std::uint32_t, sftp::Packet> arrived;
    bool ready = false;
    bool broken = false;
    // The client was left by a cancel while every request sent was whole: the stream of answers can
    // still be read to its end.
    bool cancelledBetweenRequests = false;
    // A request was not sent whole (the send was cut off by a cancel or a failure).
    bool requestCut = false;
    std::function<void(qint64)> transferProgress;
};
