/*
 * Runs SFTP version 3 requests over the SSH channel held in ssh. Each request takes an id from
 * newId; send records it in pending and writes the packet, feeding any bytes that arrive meanwhile
 * to takePackets, which moves finished answers from pending into arrived. await then takes the
 * answer for one id, reading until it appears. Public operations run inside guarded, which refuses
 * work until connect, a login and startSftp have set ready, and which sets broken after failures
 * that leave the stream out of step.
 */
#include "sftp/SftpClient.h"

#include "sftp/SftpError.h"
#include "util/Errors.h"
#include "util/SingleName.h"

#include <QFile>
#include <QTimeZone>
#include <deque>

using namespace sftp;

namespace {

// A listing this long is a server that never ends it.
constexpr qsizetype kMaxListingItems = 1000000;

// A path holding NUL is refused as a localFile error, a kind that guarded does not count as
// breaking the connection.
QByteArray pathBytes(const QString& path) {
    if (path.contains(QChar(0)))
        throw SftpError(QStringLiteral("The path \"%1\" holds a NUL character").arg(path),
                        SftpErrorKind::localFile);
    return path.toUtf8();
}

QString quoted(const QString& path) {
    return u'"' + path + u'"';
}

QDateTime itemTime(const Attributes& attributes) {
    if (!attributes.has(attrAcModTime))
        return {};
    return QDateTime::fromSecsSinceEpoch(attributes.mtime, QTimeZone::utc());
}

// SFTP version 3 carries times as unsigned 32-bit seconds, so times before 1970 become 0 and times
// past that range become 0xFFFFFFFF.
std::uint32_t wireTime(const QDateTime& time) {
    return static_cast<std::uint32_t>(std::clamp<qint64>(time.toSecsSinceEpoch(), 0, 0xFFFFFFFFll));
}

// The size is capped at the largest qint64, and the mode keeps the permission bits, or -1 without
// them. Folder is checked before link; an item with no permissions at all counts as a file, and
// one with permissions of another type counts as other.
SftpItem itemFrom(const QString& name, const Attributes& attributes) {
    SftpItem item;
    item.name = name;
    item.size =
        static_cast<qint64>(std::min<std::uint64_t>(attributes.size, std::numeric_limits<qint64>::max()));
    item.modified = itemTime(attributes);
    item.mode = attributes.has(attrPermissions) ? static_cast<int>(attributes.permissions & 07777) : -1;
    if (attributes.isFolder())
        item.type = SftpItemType::folder;
    else if (attributes.isLink())
        item.type = SftpItemType::linkUnresolved;
    else if (attributes.isRegularFile() || !attributes.has(attrPermissions))
        item.type = SftpItemType::file;
    else
        item.type = SftpItemType::other;
    return item;
}

} // namespace

SftpClient::SftpClient(SftpClientOptions options, HostKeyGate* gate, const CancelFlag* cancel)
    : options(options), ssh(options, gate, cancel) {
    // At least one request stays in flight, and blocks run from 512 bytes to 256 KiB: 0 becomes 1,
    // and a 1 MiB block becomes 262144 bytes.
    this->options.requestsInFlight = std::max(1, options.requestsInFlight);
    this->options.blockSize = std::clamp<std::uint32_t>(options.blockSize, 512, 256 * 1024);
}

SftpClient::~SftpClient() = default;

void SftpClient::close() {
    ssh.close();
    // Without ready, every guarded call fails with connectionLost until connect and a login run
    // again.
    ready = false;
}

void SftpClient::connect(const QString& host, quint16 port) {
    // Clears what the last session left behind: its flags, any half-received packet and the ids
    // still waiting for answers.
    ready = false;
    broken = false;
    cancelledBetweenRequests = false;
    requestCut = false;
    stream = PacketStream();
    pending.clear();
    arrived.clear();
    ssh.connect(host, port);
}

void SftpClient::loginPassword(const QString& user, const SealedSecret& password) {
    ssh.loginPassword(user, password);
    startSftp();
}

void SftpClient::loginKeyFile(const QString& user, const QString& keyFile, const SealedSecret& passphrase) {
    ssh.loginKeyFile(user, keyFile, passphrase);
    startSftp();
}

void SftpClient::loginAgent(const QString& user) {
    ssh.loginAgent(user);
    startSftp();
}

// Server refusals, missing paths and local file errors leave the packet stream in step, so the
// connection stays usable; every other failure sets broken. A cancel counts as between requests
// only when no send was cut off, and removeAfterCancel relies on that. A ProtocolViolation becomes
// an SftpError of kind protocolViolation, with the violation's text as detail.
template <typename Body> auto SftpClient::guarded(Body body) -> decltype(body()) {
    ensureUsable();
    try {
        return body();
    } catch (const SftpError& error) {
        if (error.kind() != SftpErrorKind::serverReply && error.kind() != SftpErrorKind::noSuchPath &&
            error.kind() != SftpErrorKind::localFile)
            broken = true;
        throw;
    } catch (const RunCancelled&) {
        broken = true;
        cancelledBetweenRequests = !requestCut;
        throw;
    } catch (const ProtocolViolation& violation) {
        broken = true;
        throw SftpError(QStringLiteral("The server broke the SFTP protocol"),
                        SftpErrorKind::protocolViolation, QString::fromStdString(violation.what()));
    } catch (...) {
        broken = true;
        throw;
    }
}

void SftpClient::ensureUsable() const {
    if (!ready || broken)
        throw SftpError(QStringLiteral("The SFTP connection is not open"), SftpErrorKind::connectionLost);
}

void SftpClient::startSftp() {
    ssh.openSubsystem("sftp");
    // This is set before guarded runs, because its ensureUsable check would refuse otherwise; a
    // failed handshake then sets broken.
    ready = true;
    guarded([&] {
        ssh.write(Writer::init(3).finish(), [&](QByteArrayView bytes) { stream.append(bytes); });
        const QDeadlineTimer deadline(options.replyTimeoutMs);
        for (;;) {
            // The version answer carries no request id, so it is taken from stream directly rather
            // than through takePackets and await; one deadline covers the whole wait.
            if (std::optional<Packet> packet = stream.take()) {
                version = parseVersion(*packet);
                break;
            }
            stream.append(ssh.readSome(deadline));
        }
        // Servers below version 3 are refused as a protocol violation, which also leaves the
        // connection broken.
        if (version.version < 3)
            throw SftpError(QStringLiteral("The server speaks SFTP version %1 only").arg(version.version),
                            SftpErrorKind::protocolViolation);
    });
}

// Probes the server by resolving "." under a short timeout, and puts the usual timeout back on
// every way out. Any SftpError gives false; one that guarded counts as a transport failure also
// leaves the connection broken.
bool SftpClient::answers(int timeoutMs) {
    if (!isOpen())
        return false;
    const int usual = options.replyTimeoutMs;
    options.replyTimeoutMs = std::max(1, timeoutMs);
    try {
        realPath(QStringLiteral("."));
        options.replyTimeoutMs = usual;
        return true;
    } catch (const SftpError&) {
        options.replyTimeoutMs = usual;
        return false;
    } catch (...) {
        options.replyTimeoutMs = usual;
        throw;
    }
}

QStringList SftpClient::extensions() const {
    QStringList names;
    for (const auto& [name, data] : version.extensions)
        names << QString::fromUtf8(name);
    return names;
}

// Partial packets stay in stream for the next call. An answer whose id is not pending, including a
// second answer to the same request, is a protocol violation.
void SftpClient::takePackets(QByteArrayView bytes) {
    stream.append(bytes);
    while (std::optional<Packet> packet = stream.take()) {
        if (pending.erase(packet->id) == 0)
            throw ProtocolViolation("the server answered request " + std::to_string(packet->id) +
                                    ", which is not waiting for an answer");
        arrived.emplace(packet->id, std::move(*packet));
    }
}

void SftpClient::send(QByteArray packet, std::uint32_t id) {
    // The id is recorded before writing because answers can arrive while the write is still going
    // on, and takePackets rejects an answer whose id is not pending.
    pending.insert(id);
    try {
        ssh.write(packet, [&](QByteArrayView bytes) { takePackets(bytes); });
    } catch (...) {
        // A failed write may have left part of a packet on the channel; requestCut tells guarded
        // that a cancel here did not fall between requests.
        requestCut = true;
        throw;
    }
}

// Answers to other ids wait in arrived for their own await. The deadline spans the whole wait, not
// each separate read.
Packet SftpClient::await(std::uint32_t id) {
    const QDeadlineTimer deadline(options.replyTimeoutMs);
    for (;;) {
        if (auto found = arrived.find(id); found != arrived.end()) {
            Packet packet = std::move(found->second);
            arrived.erase(found);
            return packet;
        }
        takePackets(ssh.readSome(deadline));
    }
}

// Always throws. A no-such-file status becomes noSuchPath and any other status serverReply; an
// empty server message is replaced by the code, as in "status 4".
void SftpClient::refused(const QString& what, const Packet& reply) {
    const Status status = parseStatus(reply);
    const QString detail =
        status.message.isEmpty() ? QStringLiteral("status %1").arg(status.code) : status.message;
    throw SftpError(QStringLiteral("%1: the server refused (%2)").arg(what, detail),
                    status.code == fxNoSuchFile ? SftpErrorKind::noSuchPath : SftpErrorKind::serverReply,
                    status.message, static_cast<int>(status.code));
}

void SftpClient::expectOk(std::uint32_t id, const QString& what) {
    const Packet reply = await(id);
    if (reply.type != fxpStatus || parseStatus(reply).code != fxOk)
        refused(what, reply);
}

// Flags of 0 stand for a folder, which is opened with opendir; files add the flags and empty
// attributes. Any status answer is a refusal.
QByteArray SftpClient::openHandle(const QString& path, std::uint32_t flags, const QString& what) {
    const std::uint32_t id = newId();
    const bool folder = flags == 0;
    Writer request(folder ? fxpOpendir : fxpOpen, id);
    request.string(pathBytes(path));
    if (!folder)
        request.u32(flags).attributes({});
    send(request.finish(), id);
    const Packet reply = await(id);
    if (reply.type == fxpStatus)
        refused(what, reply);
    return parseHandle(reply);
}

void SftpClient::closeHandle(const QByteArray& handle, const QString& what) {
    const std::uint32_t id = newId();
    send(Writer(fxpClose, id).string(handle).finish(), id);
    expectOk(id, what);
}

void SftpClient::pathRequest(PacketType type, const QString& path, const QString& what) {
    guarded([&] {
        const std::uint32_t id = newId();
        Writer request(type, id);
        request.string(pathBytes(path));
        // Of the requests sent through here, only mkdir carries an attributes field, and it is
        // sent empty.
        if (type == fxpMkdir)
            request.attributes({});
        send(request.finish(), id);
        expectOk(id, what);
    });
}

QString SftpClient::realPath(const QString& path) {
    return guarded([&] {
        const QString what = QStringLiteral("Cannot resolve the path %1").arg(quoted(path));
        const std::uint32_t id = newId();
        send(Writer(fxpRealpath, id).string(pathBytes(path)).finish(), id);
        const Packet reply = await(id);
        if (reply.type == fxpStatus)
            refused(what, reply);
        const QList<Name> names = parseNames(reply);
        // Anything but exactly one name in valid UTF-8 is a protocol violation, which guarded
        // turns into an SftpError while marking the connection broken.
        if (names.size() != 1 || !names.front().text)
            throw ProtocolViolation("the server resolved a path to no single UTF-8 name");
        return *names.front().text;
    });
}

std::optional<Attributes> SftpClient::stat(const QString& path) {
    return guarded([&]() -> std::optional<Attributes> {
        const std::uint32_t id = newId();
        send(Writer(fxpStat, id).string(pathBytes(path)).finish(), id);
        const Packet reply = await(id);
        if (reply.type == fxpStatus) {
            // A missing path is an answer, not an error: stat gives an empty optional.
            if (parseStatus(reply).code == fxNoSuchFile)
                return std::nullopt;
            refused(QStringLiteral("Cannot look at %1").arg(quoted(path)), reply);
        }
        return parseAttrs(reply);
    });
}

SftpListing SftpClient::list(const QString& folder) {
    return guarded([&] {
        const QString what = QStringLiteral("Cannot list the folder %1").arg(quoted(folder));
        const QByteArray handle = openHandle(folder, 0, what);
        SftpListing listing;
        QList<qsizetype> links;
        // Each readdir answer holds a group of names. The loop stops at an EOF status, and any
        // other status is a refusal.
        for (;;) {
            const std::uint32_t id = newId();
            send(Writer(fxpReaddir, id).string(handle).finish(), id);
            const Packet reply = await(id);
            if (reply.type == fxpStatus) {
                if (parseStatus(reply).code == fxEof)
                    break;
                refused(what, reply);
            }
            for (const Name& name : parseNames(reply)) {
                if (name.bytes == "." || name.bytes == "..")
                    continue;
                // Names that are not UTF-8, are empty or are not a single name are not listed as
                // items; they are kept, as lossy text, in rejectedNames.
                if (!name.text || !isSingleName(*name.text) || name.text->isEmpty()) {
                    listing.rejectedNames << lossyText(name.bytes);
                    continue;
                }
                if (listing.items.size() >= kMaxListingItems)
                    throw ProtocolViolation("the listing does not end");
                listing.items << itemFrom(*name.text, name.attributes);
                if (name.attributes.isLink())
                    links << listing.items.size() - 1;
            }
        }
        closeHandle(handle, what);

        // Each link is followed with a stat of its target; the stats are in flight together.
        const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
        // The base has exactly one trailing slash: "/home" and "/home/" both give "/home/" + name.
        // Links are resolved in batches of requestsInFlight: with 5 links and a limit of 2, the
        // batches are links 0-1, 2-3 and 4, and all stats of a batch are sent before any answer is
        // awaited.
        for (qsizetype first = 0; first < links.size(); first += options.requestsInFlight) {
            const qsizetype last = std::min<qsizetype>(links.size(), first + options.requestsInFlight);
            QList<std::uint32_t> ids;
            for (qsizetype i = first; i < last; ++i) {
                const std::uint32_t id = newId();
                send(Writer(fxpStat, id).string(pathBytes(base + listing.items[links[i]].name)).finish(), id);
                ids << id;
            }
            for (qsizetype i = first; i < last; ++i) {
                const Packet reply = await(ids[i - first]);
                SftpItem& item = listing.items[links[i]];
                if (reply.type == fxpStatus)
                    continue; // a dangling link, or one the server will not follow: stays unresolved
                const SftpItem target = itemFrom(item.name, parseAttrs(reply));
                // Only a folder or regular-file target changes the item; a link to anything else
                // stays linkUnresolved. The item keeps the link's own mode.
                if (target.type == SftpItemType::folder || target.type == SftpItemType::file) {
                    item.type = target.type == SftpItemType::folder ? SftpItemType::linkToFolder
                                                                    : SftpItemType::linkToFile;
                    item.size = target.size;
                    item.modified = target.modified;
                }
            }
        }
        return listing;
    });
}

void SftpClient::makeFolder(const QString& path) {
    pathRequest(fxpMkdir, path, QStringLiteral("Cannot make the folder %1").arg(quoted(path)));
}

void SftpClient::removeFolder(const QString& path) {
    pathRequest(fxpRmdir, path, QStringLiteral("Cannot remove the folder %1").arg(quoted(path)));
}

void SftpClient::removeFile(const QString& path) {
    pathRequest(fxpRemove, path, QStringLiteral("Cannot delete the file %1").arg(quoted(path)));
}

void SftpClient::rename(const QString& from, const QString& to) {
    guarded([&] {
        const std::uint32_t id = newId();
        // The posix-rename extension, when the server offers it, replaces an existing target; the
        // plain version 3 rename is sent otherwise.
        if (hasPosixRename()) {
            send(Writer(fxpExtended, id)
                     .string("posix-rename@openssh.com")
                     .string(pathBytes(from))
                     .string(pathBytes(to))
                     .finish(),
                 id);
        } else {
            send(Writer(fxpRename, id).string(pathBytes(from)).string(pathBytes(to)).finish(), id);
        }
        expectOk(id, QStringLiteral("Cannot rename %1 to %2").arg(quoted(from), quoted(to)));
    });
}

void SftpClient::setModifiedTime(const QString& path, const QDateTime& modified) {
    const QString what = QStringLiteral("Cannot set the time of %1").arg(quoted(path));
    // Version 3 sets the access and modification times together, so the current access time is
    // read first and kept; when the server reports none, both get the new time.
    const std::optional<Attributes> current = stat(path);
    if (!current)
        throw SftpError(what + QStringLiteral(": it is not there"), SftpErrorKind::noSuchPath);
    guarded([&] {
        Attributes times;
        times.flags = attrAcModTime;
        times.atime = current->has(attrAcModTime) ? current->atime : wireTime(modified);
        times.mtime = wireTime(modified);
        const std::uint32_t id = newId();
        send(Writer(fxpSetstat, id).string(pathBytes(path)).attributes(times).finish(), id);
        expectOk(id, what);
    });
}

void SftpClient::setMode(const QString& path, int mode) {
    guarded([&] {
        Attributes attributes;
        attributes.flags = attrPermissions;
        // Only the permission bits are sent: 0100644 becomes 0644.
        attributes.permissions = static_cast<std::uint32_t>(mode) & 07777;
        const std::uint32_t id = newId();
        send(Writer(fxpSetstat, id).string(pathBytes(path)).attributes(attributes).finish(), id);
        expectOk(id, QStringLiteral("Cannot set the rights of %1").arg(quoted(path)));
    });
}

void SftpClient::upload(const QString& localFile, const QString& remotePath,
                        const std::optional<QDateTime>& modified) {
    // The local file is opened before guarded, so a local failure never touches the connection.
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        throw SftpError(
            QStringLiteral("Cannot read the file %1: %2").arg(quoted(localFile), file.errorString()),
            SftpErrorKind::localFile);
    guarded([&] {
        const QString what = QStringLiteral("Cannot write the file %1").arg(quoted(remotePath));
        const QByteArray handle = openHandle(remotePath, openWrite | openCreate | openTruncate, what);
        // Each write's id and where its block ends, so that an answer tells how far the file got.
        std::deque<std::pair<std::uint32_t, std::uint64_t>> inFlight;
        std::uint64_t offset = 0;
        bool atEnd = false;
        std::optional<SftpError> failure;
        // Writes stay in flight up to the limit; each answer makes room for the next block. After a
        // refusal nothing more is sent, but what is in flight is still answered and taken.
        while (!inFlight.empty() || (!atEnd && !failure)) {
            while (!atEnd && !failure && inFlight.size() < static_cast<size_t>(options.requestsInFlight)) {
                // With a block size of 32768 and a 100000-byte file, blocks end at 32768, 65536,
                // 98304 and 100000; the next read is empty and sets atEnd.
                const QByteArray block = file.read(options.blockSize);
                if (block.isEmpty()) {
                    // An empty read marks the end of the file unless the file reports an error,
                    // which then becomes the failure.
                    if (file.error() != QFileDevice::NoError)
                        failure = SftpError(QStringLiteral("Cannot read the file %1: %2")
                                                .arg(quoted(localFile), file.errorString()),
                                            SftpErrorKind::localFile);
                    atEnd = true;
                    break;
                }
                const std::uint32_t id = newId();
                send(Writer(fxpWrite, id).string(handle).u64(offset).string(block).finish(), id);
                offset += static_cast<std::uint64_t>(block.size());
                inFlight.push_back({id, offset});
            }
            if (inFlight.empty())
                break;
            // Answers are taken in the order the writes were sent, so blockEnd tells how much of
            // the file the server has taken so far.
            const auto [id, blockEnd] = inFlight.front();
            const Packet reply = await(id);
            inFlight.pop_front();
            if (transferProgress && !failure)
                transferProgress(static_cast<qint64>(blockEnd));
            // Only the first refusal is kept; later answers are taken but not judged.
            if (!failure && (reply.type != fxpStatus || parseStatus(reply).code != fxOk)) {
                try {
                    refused(what, reply);
                } catch (const SftpError& error) {
                    failure = error;
                }
            }
        }
        // The time and the close go together: one round trip for both.
        std::optional<std::uint32_t> timeId;
        if (modified && !failure) {
            Attributes times;
            times.flags = attrAcModTime;
            times.atime = wireTime(QDateTime::currentDateTimeUtc());
            times.mtime = wireTime(*modified);
            timeId = newId();
            send(Writer(fxpFsetstat, *timeId).string(handle).attributes(times).finish(), *timeId);
        }
        // The close is sent even after a failure, so that the handle is released on the server.
        const std::uint32_t closeId = newId();
        send(Writer(fxpClose, closeId).string(handle).finish(), closeId);
        if (timeId) {
            try {
                expectOk(*timeId, QStringLiteral("Cannot set the time of %1").arg(quoted(remotePath)));
            } catch (const SftpError& error) {
                failure = error;
            }
        }
        // A refused close throws at once, ahead of any failure kept from the writes or the time.
        expectOk(closeId, what);
        if (failure)
            throw *failure;
    });
}

void SftpClient::download(const QString& remotePath, const QString& localFile) {
    QFile file(localFile);
    // NewOnly refuses an existing local file, so the catch below only ever removes a file this
    // call created.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw SftpError(
            QStringLiteral("Cannot create the file %1: %2").arg(quoted(localFile), file.errorString()),
            SftpErrorKind::localFile);
    try {
        guarded([&] {
            const QString what = QStringLiteral("Cannot read the file %1").arg(quoted(remotePath));
            const QByteArray handle = openHandle(remotePath, openRead, what);
            struct Read {
                std::uint32_t id;
                std::uint64_t offset;
                std::uint32_t length;
            };
            std::deque<Read> inFlight;
            std::deque<Read> gaps; // the rest of a block the server answered short
            std::uint64_t next = 0;
            std::optional<std::uint64_t> end;
            std::optional<SftpError> failure;
            qint64 received = 0;
            // Each read records its offset and length, so that a short answer can be completed and
            // its data written at the right place.
            const auto ask = [&](std::uint64_t offset, std::uint32_t length) {
                const std::uint32_t id = newId();
                send(Writer(fxpRead, id).string(handle).u64(offset).u32(length).finish(), id);
                inFlight.push_back({id, offset, length});
            };
            while (!failure) {
                // New blocks are asked for only until an EOF shows where the file ends; after
                // that, only gaps are filled.
                while (inFlight.size() < static_cast<size_t>(options.requestsInFlight) &&
                       (!gaps.empty() || !end)) {
                    if (!gaps.empty()) {
                        ask(gaps.front().offset, gaps.front().length);
                        gaps.pop_front();
                    } else {
                        ask(next, options.blockSize);
                        next += options.blockSize;
                    }
                }
                if (inFlight.empty())
                    break;
                const Read read = inFlight.front();
                inFlight.pop_front();
                const Packet reply = await(read.id);
                if (reply.type == fxpStatus) {
                    if (parseStatus(reply).code != fxEof) {
                        try {
                            refused(what, reply);
                        } catch (const SftpError& error) {
                            failure = error;
                        }
                    } else if (!end || read.offset < *end) {
                        // The end is the lowest offset answered with EOF. With blocks of 32768 and
                        // a 50000-byte file, the read at 65536 gives EOF (end 65536). The read at
                        // 32768 returns 17232 bytes, and its gap at 50000 then gives EOF and
                        // lowers end to 50000.
                        end = read.offset;
                    }
                    continue;
                }
                // An empty answer would produce a gap identical to the read itself and be asked
                // again without end, so it is refused instead.
                const QByteArray data = parseData(reply, read.length);
                if (data.isEmpty())
                    throw ProtocolViolation("the server answered a read with no data and no end");
                // Answers to gaps arrive after those for later blocks, so every write seeks to its
                // own offset first.
                if (!file.seek(static_cast<qint64>(read.offset)) || file.write(data) != data.size())
                    failure = SftpError(QStringLiteral("Cannot write the file %1: %2")
                                            .arg(quoted(localFile), file.errorString()),
                                        SftpErrorKind::localFile);
                // received counts bytes written, not the furthest offset, so progress keeps
                // growing while gaps are filled.
                received += static_cast<qint64>(data.size());
                if (transferProgress && !failure)
                    transferProgress(received);
                // A short answer leaves a gap that is asked again before new blocks; the id 0 is a
                // placeholder, and ask assigns a fresh id when it sends the gap.
                if (static_cast<std::uint32_t>(data.size()) < read.length)
                    gaps.push_back({0, read.offset + static_cast<std::uint64_t>(data.size()),
                                    read.length - static_cast<std::uint32_t>(data.size())});
            }
            // Answers to reads still in flight are taken before the handle goes.
            while (!inFlight.empty()) {
                await(inFlight.front().id);
                inFlight.pop_front();
            }
            closeHandle(handle, what);
            if (failure)
                throw *failure;
            // A read past the end shows where the file ends; the reads before it filled it up to there.
            if (end && !file.resize(static_cast<qint64>(*end)))
                throw SftpError(
                    QStringLiteral("Cannot write the file %1: %2").arg(quoted(localFile), file.errorString()),
                    SftpErrorKind::localFile);
        });
        // The flush runs outside guarded, so a local write failure here does not mark the
        // connection broken.
        if (!file.flush())
            throw SftpError(
                QStringLiteral("Cannot write the file %1: %2").arg(quoted(localFile), file.errorString()),
                SftpErrorKind::localFile);
        file.close();
    } catch (...) {
        // Any failure, local or remote, removes the partly written file before the error travels
        // on.
        file.close();
        file.remove();
        throw;
    }
}

// Tries to delete a half-written remote file after a cancel. This works only when the cancel fell
// between requests, so the stream is still in step. The pending answers are drained, the delete
// gets what remains of timeoutMs, and broken is set again afterwards in every case, so guarded
// refuses further work until a new connect.
bool SftpClient::removeAfterCancel(const QString& path, int timeoutMs) {
    if (!ready || !broken || !cancelledBetweenRequests)
        return false;
    cancelledBetweenRequests = false;
    const CancelFlag* cancel = ssh.cancelFlag();
    // The cancel flag is taken away so that the cleanup is not cut short by the same cancel; it is
    // put back at the end.
    ssh.setCancelFlag(nullptr);
    const int usual = options.replyTimeoutMs;
    const QDeadlineTimer deadline(std::max(1, timeoutMs));
    bool tried = true;
    try {
        // The server answers in order: once the last write is answered, the delete comes after it.
        while (!pending.empty())
            takePackets(ssh.readSome(deadline));
        arrived.clear();
        broken = false;
        // The delete gets only the time left on the deadline, at least 1 ms.
        options.replyTimeoutMs = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
        removeFile(path);
    } catch (const SftpError& error) {
        // A refusal, or a server too slow for the time given: a new connection would fare no better.
        tried = error.kind() != SftpErrorKind::connectionLost;
    } catch (const ProtocolViolation&) {
        tried = false;
    }
    options.replyTimeoutMs = usual;
    ssh.setCancelFlag(cancel);
    broken = true;
    // The result is true when the delete was carried out, or refused in a way that a new
    // connection would not change. It is false when the connection failed or the server broke the
    // protocol, and also when the opening check declined to try at all.
    return tried;
}
