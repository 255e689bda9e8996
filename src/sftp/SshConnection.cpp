/*
 * Opens the TCP connection itself, makes sure the far end is not a numbered-greeting server, then
 * hands the socket to a non-blocking libssh session for the handshake, the host key verdict, the
 * login and the SFTP channel. Every library call that can answer "again" goes through drive, which
 * alternates the call with waitForSocket; that wait polls in slices of at most kCancelSliceMs, so
 * the cancel flag and the deadline are checked between every retry. connect must come first, as it
 * sets session and server, which the logins, openSubsystem, write and readSome use; openSubsystem
 * must come before write and readSome, which use channel. Failures leave as SftpError with a kind,
 * or as RunCancelled.
 */
#include "sftp/SshConnection.h"

#include "sftp/SftpError.h"
#include "util/CancelFlag.h"
#include "util/CertificateFingerprint.h"
#include "util/Errors.h"
#include "util/SealedSecret.h"

#include <QDir>
#include <QFile>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The library's message for the session's last failure, used as the detail text of an SftpError.
QString libraryError(ssh_session session) {
    return QString::fromUtf8(ssh_get_error(session));
}

// A secret as libssh takes it: NUL-terminated, in memory that wipes itself.
SecretBuffer terminatedSecret(const SealedSecret& secret) {
    // One byte larger than the secret so the terminator fits: an 8-byte password gives a 9-byte
    // buffer whose byte at index 8 is 0.
    const SecretBuffer opened = secret.open();
    SecretBuffer terminated(opened.bytes().size() + 1);
    std::memcpy(terminated.writable(), opened.bytes().data(), static_cast<size_t>(opened.bytes().size()));
    terminated.writable()[opened.bytes().size()] = 0;
    return terminated;
}

// The pointer is valid only while the buffer lives, and ends in a 0 byte only for buffers made by
// terminatedSecret.
const char* terminated(const SecretBuffer& buffer) {
    return buffer.bytes().data();
}

// Frees the key on every way out of the enclosing scope, including the exceptions thrown by
// failSession and SftpError.
struct KeyHolder {
    ssh_key key = nullptr;
    ~KeyHolder() { ssh_key_free(key); }
};

// Connects a non-blocking TCP socket to one of the host's addresses, polling in slices so that a
// cancel is seen. Raises SftpError noRoute or connectionRefused.
int openSocket(const QString& host, quint16 port, const QDeadlineTimer& deadline, const CancelFlag* cancel,
               const QString& server) {
    // AF_UNSPEC lets getaddrinfo return IPv4 and IPv6 addresses alike; AI_NUMERICSERV takes the
    // port as a number, with no service lookup.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found); rc != 0)
        throw SftpError(QStringLiteral("The server %1 cannot be found: %2")
                            .arg(server, QString::fromLocal8Bit(gai_strerror(rc))),
                        SftpErrorKind::noRoute);
    // After the loop it holds the errno of the last address that failed, and that value picks the
    // error raised below.
    int lastError = ETIMEDOUT;
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        // Non-blocking, so connect returns at once with EINPROGRESS and the wait below can be cut
        // short by a cancel or the deadline.
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int rc = ::connect(fd, address->ai_addr, address->ai_addrlen);
        // Any other failure of connect skips the wait and moves on to the next address with its
        // errno.
        if (rc != 0 && errno == EINPROGRESS) {
            for (;;) {
                if (cancel && cancel->requested()) {
                    ::close(fd);
                    ::freeaddrinfo(found);
                    throw RunCancelled(QStringLiteral("Connecting to %1: cancelled").arg(server));
                }
                // An expired deadline sets ETIMEDOUT and leaves rc nonzero, so this address counts
                // as failed; the one deadline covers all addresses together.
                if (deadline.hasExpired()) {
                    errno = ETIMEDOUT;
                    break;
                }
                pollfd watched{fd, POLLOUT, 0};
                // Waits at most kCancelSliceMs, or less when the deadline is nearer: with 250 ms
                // left it polls for 100 ms, with 40 ms left for 40 ms.
                const int slice = static_cast<int>(
                    std::min<qint64>(SshConnection::kCancelSliceMs, deadline.remainingTime()));
                // A connecting socket turns writable once the attempt has finished, successfully
                // or not; SO_ERROR tells which, and rc and errno are set from it as connect would
                // have set them.
                if (::poll(&watched, 1, slice) > 0) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    rc = error == 0 ? 0 : -1;
                    errno = error;
                    break;
                }
            }
        }
        // The first address that connects wins; the rest of the list is freed unused.
        if (rc == 0) {
            ::freeaddrinfo(found);
            const int one = 1;
            // SFTP requests are small and each waits for its reply: no Nagle delay.
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        lastError = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    // Only a refusal from the last address tried counts as connectionRefused; timeouts,
    // unreachable networks and other errors all become noRoute, with the system's text as detail.
    if (lastError == ECONNREFUSED)
        throw SftpError(QStringLiteral("No server answers on %1: the connection was refused").arg(server),
                        SftpErrorKind::connectionRefused, QString::fromLocal8Bit(std::strerror(lastError)));
    throw SftpError(QStringLiteral("The server %1 cannot be reached").arg(server), SftpErrorKind::noRoute,
                    QString::fromLocal8Bit(std::strerror(lastError)));
}

// What an FTP (or mail) server says first: three digits and a space or hyphen. An SSH server's
// first line is its identification ("SSH-2.0-…"), or a line of text before it.
bool looksLikeNumberedGreeting(QByteArrayView first) {
    // For "220 Service ready" the first four bytes are '2', '2', '0' and ' ', so this is true; for
    // "SSH-2.0-..." the first byte is no digit, so it is false. Fewer than four bytes always give
    // false.
    return first.size() >= 4 && std::isdigit(static_cast<unsigned char>(first[0])) &&
           std::isdigit(static_cast<unsigned char>(first[1])) &&
           std::isdigit(static_cast<unsigned char>(first[2])) && (first[3] == ' ' || first[3] == '-');
}

// Both sides of SSH wait for the server's first line. An FTP server greets and then waits for a
// command, so the SSH library would wait until its deadline for a line that never comes; peeking at
// the greeting (leaving it for the library) tells at once. Raises SftpError notSshServer with the
// greeting as the server's text, or timedOut, or RunCancelled.
void refuseNumberedGreeting(int fd, const QDeadlineTimer& deadline, const CancelFlag* cancel,
                            const QString& server) {
    // Enough to see the three digits and most of the first line, which is shown in the error.
    constexpr qsizetype kPeekBytes = 80;
    char peeked[kPeekBytes];
    for (;;) {
        if (cancel && cancel->requested())
            throw RunCancelled(QStringLiteral("Connecting to %1: cancelled").arg(server));
        if (deadline.hasExpired())
            throw SftpError(
                QStringLiteral("Connecting to %1: the server %1 did not answer in time").arg(server),
                SftpErrorKind::timedOut);
        pollfd watched{fd, POLLIN, 0};
        const int slice =
            static_cast<int>(std::min<qint64>(SshConnection::kCancelSliceMs, deadline.remainingTime()));
        // A timeout or an interrupted poll just loops, so cancel and deadline are checked again
        // first.
        if (::poll(&watched, 1, slice) <= 0)
            continue;
        // MSG_PEEK leaves the bytes in the socket, so libssh later reads the server's first line
        // from its start.
        const ssize_t got = ::recv(fd, peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // Closed or broken: the SSH library reports it in its own words.
        if (got <= 0)
            return;
        const QByteArrayView first(peeked, got);
        // Too short to judge and no line end yet: peek again once more bytes are there.
        if (got < 4 && !first.contains('\n'))
            continue;
        // Anything without a numbered greeting, whether an SSH identification or other text, is
        // left for libssh to handle.
        if (!looksLikeNumberedGreeting(first))
            return;
        const qsizetype lineEnd = first.indexOf('\n');
        // The server's text is shown: printable ASCII only.
        QByteArray line = first.first(lineEnd < 0 ? first.size() : lineEnd).toByteArray().trimmed();
        // Bytes outside 0x20 to 0x7e become '?', including those above 0x7f, which are negative as
        // char and fail the first test.
        for (char& c : line)
            c = c >= 0x20 && c < 0x7f ? c : '?';
        const QString greeting = QString::fromLatin1(line);
        throw SftpError(QStringLiteral("No SSH server answers on %1").arg(server),
                        SftpErrorKind::notSshServer, greeting);
    }
}

} // namespace

// Nothing connects here; session and channel stay null until connect and openSubsystem set them.
SshConnection::SshConnection(SshConnectionOptions options, HostKeyGate* gate, const CancelFlag* cancel)
    : options(std::move(options)), gate(gate), cancel(cancel) {}

// close tolerates null handles, so a connection that never connected, or was closed already, needs
// nothing more.
SshConnection::~SshConnection() {
    close();
}

QString SshConnection::serverBanner() const {
    // Without a session, or before libssh has the banner, this gives an empty string.
    const char* banner = session ? ssh_get_serverbanner(session) : nullptr;
    return banner ? QString::fromUtf8(banner) : QString();
}

QString SshConnection::cipher() const {
    // Names the cipher of the outgoing direction only; SSH agrees on each direction separately.
    const char* name = session ? ssh_get_cipher_out(session) : nullptr;
    return name ? QString::fromLatin1(name) : QString();
}

void SshConnection::close() {
    // The channel is freed first because it belongs to the session; both are reset to null so a
    // second close, or the destructor after close, frees nothing twice.
    if (channel) {
        ssh_channel_free(channel);
        channel = nullptr;
    }
    if (session) {
        ssh_disconnect(session);
        ssh_free(session);
        session = nullptr;
    }
}

void SshConnection::failSession(const QString& what) {
    // The message names server as connect formatted it; the library's last error becomes the
    // detail when a session exists.
    throw SftpError(QStringLiteral("%1: the connection to %2 broke off").arg(what, server),
                    SftpErrorKind::connectionLost, session ? libraryError(session) : QString());
}

void SshConnection::waitForSocket(const QDeadlineTimer& deadline, const QString& what) {
    if (cancel && cancel->requested())
        throw RunCancelled(QStringLiteral("%1: cancelled").arg(what));
    if (deadline.hasExpired())
        throw SftpError(QStringLiteral("%1: the server %2 did not answer in time").arg(what, server),
                        SftpErrorKind::timedOut);
    // Same slicing as openSocket: never longer than kCancelSliceMs, nor than the time left.
    const int slice = static_cast<int>(std::min<qint64>(kCancelSliceMs, deadline.remainingTime()));
    // POLLIN always, POLLOUT only while libssh has unsent data; a socket is nearly always
    // writable, so asking for POLLOUT otherwise would end every poll at once.
    pollfd watched{ssh_get_fd(session), POLLIN, 0};
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING)
        watched.events |= POLLOUT;
    ::poll(&watched, 1, slice);
}

template <typename Step>
int SshConnection::drive(Step step, int again, const QDeadlineTimer& deadline, const QString& what) {
    // Calls step until it returns something other than again (SSH_AGAIN or SSH_AUTH_AGAIN, as the
    // caller passes); that result, success or failure, goes back for the caller to judge. Between
    // tries, waitForSocket may throw RunCancelled or timedOut instead.
    for (;;) {
        const int rc = step();
        if (rc != again)
            return rc;
        waitForSocket(deadline, what);
    }
}

void SshConnection::connect(const QString& host, quint16 port) {
    // Any earlier session and channel are dropped and shownKey is cleared, so hostKey reflects
    // only this attempt.
    close();
    shownKey.reset();
    // IPv6 literals get brackets so the port stays readable: "::1" and 22 give "[::1]:22",
    // "myhost" and 2222 give "myhost:2222".
    server = (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
    // One deadline runs through the TCP connect, the greeting peek and the SSH handshake, so
    // connectTimeoutMs bounds them together.
    const QDeadlineTimer deadline(options.connectTimeoutMs);
    const int fd = openSocket(host, port, deadline, cancel, server);
    // Until ssh_new takes the socket over, it is closed here on every failure, and the exception
    // passes on unchanged.
    try {
        refuseNumberedGreeting(fd, deadline, cancel, server);
    } catch (...) {
        ::close(fd);
        throw;
    }
    session = ssh_new();
    if (!session) {
        ::close(fd);
        throw SftpError(QStringLiteral("No memory for an SSH session"), SftpErrorKind::localFile);
    }
    // The session owns the socket from here on and closes it when it goes.
    ssh_options_set(session, SSH_OPTIONS_FD, &fd);
    const QByteArray hostBytes = host.toUtf8();
    const unsigned int portNumber = port;
    // The settings say where to connect; the user's ssh_config must not send us elsewhere.
    const int noConfig = 0;
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    // Host and port are set although the socket is given, because libssh names the server by them,
    // including in its known_hosts lookup.
    ssh_options_set(session, SSH_OPTIONS_HOST, hostBytes.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &portNumber);
    const QString knownHosts = options.knownHostsFile.isEmpty()
                                   ? QDir::homePath() + QStringLiteral("/.ssh/known_hosts")
                                   : options.knownHostsFile;
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, QFile::encodeName(knownHosts).constData());
    if (!options.globalKnownHostsFile.isEmpty())
        ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS,
                        QFile::encodeName(options.globalKnownHostsFile).constData());
    // Non-blocking mode makes each library call below return an "again" code instead of waiting,
    // which drive relies on.
    ssh_set_blocking(session, 0);
    const QString what = QStringLiteral("Connecting to %1").arg(server);
    const int rc = drive([&] { return ssh_connect(session); }, SSH_AGAIN, deadline, what);
    if (rc != SSH_OK) {
        // The TCP connection stood: whatever answered did not complete an SSH handshake.
        throw SftpError(QStringLiteral("No SSH server answers on %1").arg(server),
                        SftpErrorKind::notSshServer, libraryError(session));
    }
    // Runs after a completed handshake and before any login, so no password or key goes to a
    // server whose key was not checked.
    checkHostKey(host, port);
}

void SshConnection::checkHostKey(const QString& host, quint16 port) {
    KeyHolder key;
    // The server's key comes from the finished key exchange; KeyHolder frees it on every path out
    // of this method.
    if (ssh_get_server_publickey(session, &key.key) != SSH_OK)
        failSession(QStringLiteral("Reading the host key"));
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    // The SHA-256 hash of the key is copied into presented.fingerprint before
    // ssh_clean_pubkey_hash releases the library's buffer.
    if (ssh_get_publickey_hash(key.key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != 0)
        failSession(QStringLiteral("Reading the host key"));
    PresentedHostKey presented;
    presented.host = host;
    presented.port = port;
    presented.keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key.key)));
    presented.fingerprint =
        QByteArray(reinterpret_cast<const char*>(hash), static_cast<qsizetype>(hashLength));
    ssh_clean_pubkey_hash(&hash);
    // Stored before any verdict, so hostKey() also shows a key that is then refused.
    shownKey = presented;
    const QString fingerprint = formatHostKeyFingerprint(presented.fingerprint);

    // The known_hosts files decide first: a match accepts without asking the gate, and a different
    // key for a known host refuses without asking it either.
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
        throw SftpError(
            QStringLiteral("The host key of %1 is not the one your known_hosts file holds for it: the "
                           "connection is refused. The server now shows %2 key %3. Check with your "
                           "provider whether the key changed; if it did, remove the old line for "
                           "this server from %4.")
                .arg(server, presented.keyType, fingerprint,
                     options.knownHostsFile.isEmpty() ? QStringLiteral("~/.ssh/known_hosts")
                                                      : options.knownHostsFile),
            SftpErrorKind::hostKeyRefused);
    default:
        // Not found, only keys of other types known, or no known_hosts file: ours decides.
        break;
    }
    // Only when known_hosts gives no verdict does the gate decide; with no gate, every such key is
    // refused.
    if (gate && gate->accept(presented))
        return;
    // The gate's reason picks the message; with no gate, a default-constructed HostKeyRefusal is
    // used.
    const HostKeyRefusal refusal = gate ? gate->lastRefusal() : HostKeyRefusal{};
    switch (refusal.reason) {
    case HostKeyRefusal::changed:
        throw SftpError(
            QStringLiteral("The host key of %1 has changed since you trusted it: the connection is "
                           "refused. Trusted: %2; now shown: %3 %4.")
                .arg(server, formatHostKeyFingerprint(refusal.previousFingerprint), presented.keyType,
                     fingerprint),
            SftpErrorKind::hostKeyRefused);
    case HostKeyRefusal::trustListUnusable:
        throw SftpError(
            QStringLiteral("The host key of %1 could not be checked: %2").arg(server, refusal.detail),
            SftpErrorKind::hostKeyRefused);
    case HostKeyRefusal::notTrusted:
        break;
    }
    throw SftpError(QStringLiteral("The host key of %1 is not trusted: %2 %3")
                        .arg(server, presented.keyType, fingerprint),
                    SftpErrorKind::hostKeyRefused);
}

void SshConnection::finishLogin(int result, const QString& how) {
    // SSH_AUTH_ERROR means the session itself failed and becomes connectionLost; every other
    // result, such as a denial or a partial success that needs another method, becomes
    // authenticationRefused.
    if (result == SSH_AUTH_SUCCESS)
        return;
    if (result == SSH_AUTH_ERROR)
        failSession(how);
    throw SftpError(QStringLiteral("%1: the server %2 refused the login").arg(how, server),
                    SftpErrorKind::authenticationRefused, libraryError(session));
}

void SshConnection::loginPassword(const QString& user, const SealedSecret& password) {
    const QByteArray userBytes = user.toUtf8();
    // Each login method sets the user itself, so the user name of the latest call is the one sent.
    ssh_options_set(session, SSH_OPTIONS_USER, userBytes.constData());
    // The terminated copy lives until the method ends, so its pointer stays valid across every
    // retry drive makes.
    const SecretBuffer secret = terminatedSecret(password);
    const QString how = QStringLiteral("Logging in as %1 with a password").arg(user);
    // Each login gets its own deadline of connectTimeoutMs, started here rather than at connect.
    const QDeadlineTimer deadline(options.connectTimeoutMs);
    finishLogin(drive([&] { return ssh_userauth_password(session, nullptr, terminated(secret)); },
                      SSH_AUTH_AGAIN, deadline, how),
                how);
}

void SshConnection::loginKeyFile(const QString& user, const QString& keyFile,
                                 const SealedSecret& passphrase) {
    const QByteArray userBytes = user.toUtf8();
    ssh_options_set(session, SSH_OPTIONS_USER, userBytes.constData());
    KeyHolder key;
    {
        // The block scope ends the passphrase copy as soon as the key is imported, before the
        // network exchange starts.
        const SecretBuffer secret = terminatedSecret(passphrase);
        // An empty passphrase is passed as null; a failed import, whether the file is unreadable
        // or the passphrase is wrong, is reported as localFile, not as a refused login.
        if (ssh_pki_import_privkey_file(QFile::encodeName(keyFile).constData(),
                                        passphrase.isEmpty() ? nullptr : terminated(secret), nullptr, nullptr,
                                        &key.key) != SSH_OK)
            throw SftpError(
                QStringLiteral("The key file %1 cannot be read, or its passphrase is wrong").arg(keyFile),
                SftpErrorKind::localFile);
    }
    const QString how = QStringLiteral("Logging in as %1 with the key %2").arg(user, keyFile);
    const QDeadlineTimer deadline(options.connectTimeoutMs);
    // The imported key is freed by KeyHolder whatever finishLogin decides.
    finishLogin(drive([&] { return ssh_userauth_publickey(session, nullptr, key.key); }, SSH_AUTH_AGAIN,
                      deadline, how),
                how);
}

void SshConnection::loginAgent(const QString& user) {
    // Without SSH_AUTH_SOCK there is no agent to ask, so this fails at once instead of going
    // through libssh.
    if (qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK"))
        throw SftpError(QStringLiteral("No SSH agent is running"), SftpErrorKind::authenticationRefused);
    const QByteArray userBytes = user.toUtf8();
    ssh_options_set(session, SSH_OPTIONS_USER, userBytes.constData());
    const QString how = QStringLiteral("Logging in as %1 with the SSH agent's keys").arg(user);
    const QDeadlineTimer deadline(options.connectTimeoutMs);
    finishLogin(drive([&] { return ssh_userauth_agent(session, nullptr); }, SSH_AUTH_AGAIN, deadline, how),
                how);
}

void SshConnection::openSubsystem(const char* name) {
    const QString what = QStringLiteral("Starting SFTP on %1").arg(server);
    // The channel is stored at once so that close frees it even if a later step fails.
    channel = ssh_channel_new(session);
    if (!channel)
        failSession(what);
    // The channel open and the subsystem request share this one deadline of replyTimeoutMs.
    const QDeadlineTimer deadline(options.replyTimeoutMs);
    if (drive([&] { return ssh_channel_open_session(channel); }, SSH_AGAIN, deadline, what) != SSH_OK)
        failSession(what);
    // A refused subsystem on a working session is reported as notSshServer: the server speaks SSH
    // but offers no SFTP.
    if (drive([&] { return ssh_channel_request_subsystem(channel, name); }, SSH_AGAIN, deadline, what) !=
        SSH_OK)
        throw SftpError(QStringLiteral("The server %1 offers no SFTP").arg(server),
                        SftpErrorKind::notSshServer, libraryError(session));
}

void SshConnection::write(QByteArrayView bytes, const std::function<void(QByteArrayView)>& incoming) {
    const QString what = QStringLiteral("Sending to %1").arg(server);
    QDeadlineTimer deadline(options.replyTimeoutMs);
    // Holds what the server sent while this write could not go on; each piece is handed to
    // incoming right away.
    char buffer[65536];
    while (!bytes.isEmpty()) {
        // ssh_channel_write takes a 32-bit length, and at most 1 MiB (1 << 20 bytes) goes per
        // call: 3 MiB take at least three calls, more when the server takes less.
        const auto chunk = static_cast<uint32_t>(std::min<qsizetype>(bytes.size(), 1 << 20));
        const int written = ssh_channel_write(channel, bytes.data(), chunk);
        if (written == SSH_ERROR)
            failSession(what);
        if (written > 0) {
            // A partial write advances the view by what was taken, and the deadline restarts, so
            // replyTimeoutMs limits a stretch without progress, not the whole send.
            bytes = bytes.sliced(written);
            deadline.setRemainingTime(options.replyTimeoutMs);
            continue;
        }
        // No room: the server reads again once its replies are taken off its hands.
        const int read = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0);
        if (read == SSH_ERROR)
            failSession(what);
        // Bytes read keep the loop going but do not restart the deadline; only bytes sent do.
        if (read > 0) {
            incoming(QByteArrayView(buffer, read));
            continue;
        }
        // With nothing sent and nothing read, an ended channel counts as a lost connection;
        // otherwise wait one slice.
        if (ssh_channel_is_eof(channel) || !ssh_channel_is_open(channel))
            failSession(what);
        waitForSocket(deadline, what);
    }
}

QByteArray SshConnection::readSome(const QDeadlineTimer& deadline) {
    const QString what = QStringLiteral("Waiting for %1").arg(server);
    // 64 KiB per read; the buffer is trimmed to what was read, so the caller gets only received
    // bytes.
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        if (cancel && cancel->requested())
            throw RunCancelled(QStringLiteral("%1: cancelled").arg(what));
        // The deadline is the caller's and is not restarted here, so it bounds the whole wait for
        // a reply.
        const int read =
            ssh_channel_read_nonblocking(channel, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
        if (read == SSH_ERROR)
            failSession(what);
        if (read > 0) {
            buffer.truncate(read);
            return buffer;
        }
        // An end of file or a closed channel, with nothing left to read, ends the wait as
        // connectionLost rather than as a timeout.
        if (ssh_channel_is_eof(channel) || !ssh_channel_is_open(channel))
            failSession(what);
        waitForSocket(deadline, what);
    }
}
