/*
 * Runs a real SFTP server for tests as a child process: sshd with internal-sftp in a chroot, or
 * ProFTPD's mod_sftp. start calls prepare once. prepare takes the shared password under a file
 * lock, makes a temporary folder holding root/data, and makes the host key, the client key and
 * authorized_keys. start then writes the chosen server's config, launches it and polls the port
 * for the SSH banner, trying up to three ports. With logRequests, requests go to requests.log
 * (through a Python syslog receiver for sshd, through ExtendedLog for ProFTPD), and
 * receivedRequests turns both forms into one. Session processes are found by following /proc
 * parent links from the server's pid; stop, freezeSessions and thawSessions act on them, and the
 * destructor stops everything and deletes the folder.
 */
#include "SftpTestServer.h"

#include "FtpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one system account that every server logs in as; sharedPassword creates it at most once per
// machine and sets its password once.
const QString kUser = QStringLiteral("kestrunesftp");
// Root's own: the user's password, made once and shared by every test program, and the servers'
// folders. A chroot must be reached through folders only root can change, which /tmp is not.
const QString kStateFolder = QStringLiteral("/var/lib/kestrune-test-sftp");
const QString kSshd = QStringLiteral("/usr/sbin/sshd");
const QString kProftpdRoot = QStringLiteral("/opt/kestrune-test/proftpd");
// Bound on each wait during a start: the process launching, the syslog receiver's "ready" line,
// and the whole banner-probing loop.
constexpr int kStartTimeoutMs = 10000;

// internal-sftp logs through syslog(3), which after the chroot reaches for /dev/log inside it: a
// datagram socket there whose messages go, one a line, to the request log.
const char* const kSyslogReceiver = R"PY(
import os, socket, sys
path, out = sys.argv[1:3]
if os.path.lexists(path):
    os.unlink(path)
receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
receiver.bind(path)
os.chmod(path, 0o666)
print("ready", flush=True)
with open(out, "ab", buffering=0) as log:
    while True:
        log.write(receiver.recv(65536).rstrip(b"\n") + b"\n")
)PY";

// Runs a tool to its end and succeeds only on a normal exit with code 0. On failure, error holds
// the command line and its standard error, or just the program name when it never started. output,
// when given, receives standard output even when the tool fails.
bool run(const QString& program, const QStringList& arguments, QString* error, const QByteArray& input = {},
         QByteArray* output = nullptr) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(5000)) {
        *error = program + QStringLiteral(" could not be started");
        return false;
    }
    // The input is written, then the channel is closed, so a tool that reads standard input to its
    // end (chpasswd) sees the end of input and finishes.
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
    if (output)
        *output = tool.readAllStandardOutput();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(tool.readAllStandardError());
        return false;
    }
    return true;
}

// Gives "Sf-" plus 16 characters, 19 in all. The alphabet leaves out characters that are easily
// confused with one another (0, O, 1, l, I, o).
QString randomPassword() {
    static const QString letters = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString text = QStringLiteral("Sf-");
    for (int i = 0; i < 16; ++i)
        text.append(letters.at(QRandomGenerator::global()->bounded(static_cast<int>(letters.size()))));
    return text;
}

// Truncates any earlier content. It fails when the open fails, the write is short, or the
// permissions cannot be set, and error then names the path.
bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
               QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.setPermissions(permissions)) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// The user exists once on the machine and its password is set once: several test programs may run
// servers for it at the same time.
bool sharedPassword(QString* password, QString* error) {
    // The state folder is made 0755 so that anyone can pass through it, while only root can change
    // it, as a chroot path requires.
    QDir().mkpath(kStateFolder);
    ::chmod(QFile::encodeName(kStateFolder).constData(), 0755);
    const QByteArray lockPath = QFile::encodeName(kStateFolder + QStringLiteral("/lock"));
    // The exclusive flock serialises test programs running at once. The user check, the read of
    // the stored password and the chpasswd call all happen while it is held, so two programs never
    // set different passwords. Closing the descriptor releases it.
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        *error = QStringLiteral("cannot lock ") + QFile::decodeName(lockPath);
        if (lock >= 0)
            ::close(lock);
        return false;
    }
    bool ok = true;
    // useradd runs only when the account is missing: no home folder is created (-M), the home is
    // /data as seen inside the chroot, and the shell allows no login.
    if (!::getpwnam(kUser.toLocal8Bit().constData()))
        ok = run(QStringLiteral("useradd"),
                 {QStringLiteral("-M"), QStringLiteral("-d"), QStringLiteral("/data"), QStringLiteral("-s"),
                  QStringLiteral("/usr/sbin/nologin"), kUser},
                 error);
    QFile stored(kStateFolder + QStringLiteral("/password"));
    // The stored password is read only when the account step succeeded and the file opens; a
    // missing or empty file leads to a new password below.
    if (ok && stored.open(QIODevice::ReadOnly))
        *password = QString::fromUtf8(stored.readAll()).trimmed();
    stored.close();
    // The password is set with chpasswd before it is stored (owner-only, 0600), so the file only
    // ever holds a password that was actually set.
    if (ok && password->isEmpty()) {
        *password = randomPassword();
        ok = run(QStringLiteral("chpasswd"), {}, error, (kUser + u':' + *password + u'\n').toLocal8Bit()) &&
             writeFile(stored.fileName(), password->toUtf8(),
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner, error);
    }
    ::close(lock);
    return ok;
}

// A test that crashes takes its server with it instead of leaving it listening.
void endWithTest() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Returns the parent pid of a process, or -1 when its stat file cannot be read. For "123 (a) b) S
// 1 …", the last ")" ends the name, mid(close + 2) gives "S 1 …", and field 1 is 1.
qint64 parentOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid …": the name may hold blanks and brackets, the last ")" ends it.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

} // namespace

// Nothing is created or started until start.
SftpTestServer::SftpTestServer(Kind kind, bool logRequests) : serverKind(kind), logRequests(logRequests) {}

// stop comes first, so no server process is still using the folder when it is deleted. "--" keeps
// rm from reading the path as an option.
SftpTestServer::~SftpTestServer() {
    stop();
    // Tests leave names there that are not UTF-8, which QDir cannot remove.
    if (folder) {
        QProcess::execute(QStringLiteral("rm"),
                          {QStringLiteral("-rf"), QStringLiteral("--"), folder->path()});
        folder.reset();
    }
}

QString SftpTestServer::user() const {
    return kUser;
}

QString SftpTestServer::rootPath() const {
    // Empty before prepare has made the folder. The chroot is the folder's "root", so root/data is
    // what clients see as /data.
    return folder ? folder->filePath(QStringLiteral("root/data")) : QString();
}

// lchown changes the owner of symbolic links themselves, not of their targets, and the iterator
// does not follow links into folders. Nothing is done when the account does not exist.
void SftpTestServer::handOverRoot() const {
    const passwd* account = ::getpwnam(kUser.toLocal8Bit().constData());
    if (!account)
        return;
    const auto hand = [&](const QString& path) {
        ::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid);
    };
    hand(rootPath());
    QDirIterator it(rootPath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        hand(it.next());
}

// Order matters here: the account and password come first, then the folder, then the keys, then
// authorized_keys. QTemporaryDir makes an owner-only folder; the chmods to 0755 let the server's
// user pass through the root-owned path down to data.
bool SftpTestServer::prepare(QString* error) {
    if (::geteuid() != 0) {
        *error = QStringLiteral("the SFTP test servers must run as root (a system user, a chroot)");
        return false;
    }
    if (!sharedPassword(&userPassword, error))
        return false;
    // Each prepare makes a new folder, and the previous one is dropped.
    folder = std::make_unique<QTemporaryDir>(kStateFolder + QStringLiteral("/server-XXXXXX"));
    if (!folder->isValid()) {
        *error = QStringLiteral("cannot make a folder in ") + kStateFolder;
        return false;
    }
    ::chmod(QFile::encodeName(folder->path()).constData(), 0755);
    QDir().mkpath(rootPath());
    ::chmod(QFile::encodeName(folder->filePath(QStringLiteral("root"))).constData(), 0755);
    handOverRoot();

    // The host key: PEM for ProFTPD, which reads no other private key format.
    hostKeyFile = folder->filePath(QStringLiteral("host_key"));
    // An empty argument after -N gives the host key no passphrase; -q keeps ssh-keygen quiet.
    QStringList hostKeyArguments{
        QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-N"), QString(),
        QStringLiteral("-f"), hostKeyFile};
    if (serverKind == Kind::ProFtpd)
        hostKeyArguments << QStringLiteral("-m") << QStringLiteral("PEM");
    if (!run(QStringLiteral("ssh-keygen"), hostKeyArguments, error))
        return false;
    // The client key is protected with clientKeyPassphrase, so tests use it with that phrase.
    keyFile = folder->filePath(QStringLiteral("client_key"));
    if (!run(QStringLiteral("ssh-keygen"),
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
              clientKeyPassphrase(), QStringLiteral("-f"), keyFile},
             error))
        return false;
    QByteArray authorized;
    // sshd takes the OpenSSH public key file as it is. For ProFTPD, the key is exported with
    // ssh-keygen -e, and that command's standard output becomes the file's content.
    if (serverKind == Kind::OpenSsh) {
        QFile publicKey(keyFile + QStringLiteral(".pub"));
        publicKey.open(QIODevice::ReadOnly);
        authorized = publicKey.readAll();
    } else if (!run(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-e"), QStringLiteral("-f"), keyFile + QStringLiteral(".pub")}, error, {},
                    &authorized)) {
        // mod_sftp reads authorized keys in the RFC 4716 form only.
        return false;
    }
    // authorized_keys can be changed only by its owner but is readable by group and others.
    return writeFile(folder->filePath(QStringLiteral("authorized_keys")), authorized,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                         QFileDevice::ReadGroup,
                     error);
}

// If an attempt fails, stop ends whatever that attempt started. The folder and keys are kept and
// the next attempt uses a new port. After three failures, error holds the reason from the last
// attempt.
bool SftpTestServer::start(QString* error) {
    if (!prepare(error))
        return false;
    // The free port may be taken by someone else before the server binds it: a few attempts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A fresh port for each attempt, since another process may take the previous one between
        // the lookup and the bind.
        serverPort = unusedLocalPort();
        const bool started = serverKind == Kind::OpenSsh ? startSshd(error) : startProftpd(error);
        if (started && waitForBanner(error))
            return true;
        stop();
    }
    return false;
}

// sshd needs its privilege separation folder /run/sshd. In the config, AllowUsers admits only the
// test user, ChrootDirectory shuts sessions in the folder's root, and ForceCommand starts
// internal-sftp in /data. MaxStartups and MaxSessions are set to 100 so that many connections
// opened at once by a test are not refused.
bool SftpTestServer::startSshd(QString* error) {
    if (!QFile::exists(kSshd)) {
        *error = QStringLiteral("sshd is not installed (apt-get install openssh-server)");
        return false;
    }
    QDir().mkpath(QStringLiteral("/run/sshd"));
    ::chmod("/run/sshd", 0755);
    const QString config = folder->filePath(QStringLiteral("sshd_config"));
    const QString text = QStringLiteral("Port %1\n"
                                        "ListenAddress 127.0.0.1\n"
                                        "HostKey %2\n"
                                        "PidFile none\n"
                                        "UsePAM no\n"
                                        "PasswordAuthentication yes\n"
                                        "KbdInteractiveAuthentication no\n"
                                        "PubkeyAuthentication yes\n"
                                        "AuthorizedKeysFile %3\n"
                                        "StrictModes no\n"
                                        "AllowUsers %4\n"
                                        "ChrootDirectory %5\n"
                                        "Subsystem sftp internal-sftp\n"
                                        "ForceCommand internal-sftp -d /data%6\n"
                                        "MaxStartups 100\n"
                                        "MaxSessions 100\n"
                                        "LogLevel ERROR\n")
                             .arg(serverPort)
                             .arg(hostKeyFile, folder->filePath(QStringLiteral("authorized_keys")), kUser,
                                  folder->filePath(QStringLiteral("root")),
                                  // VERBOSE: stat and lstat are logged at that level, not at INFO.
                                  logRequests ? QStringLiteral(" -l VERBOSE") : QString());
    if (!writeFile(config, text.toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner, error))
        return false;
    // The receiver must bind root/dev/log before sshd accepts sessions, or internal-sftp's first
    // messages would have nowhere to go.
    if (logRequests && !startSyslogReceiver(error))
        return false;
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    // endWithTest runs in the child after fork and before exec, so the death signal applies to the
    // server itself.
    process->setChildProcessModifier(endWithTest);
    // -D keeps sshd in the foreground, so QProcess tracks its real pid; -e sends its log to
    // standard error, which the merged channel captures for error messages.
    process->start(kSshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
    if (!process->waitForStarted(kStartTimeoutMs)) {
        *error = kSshd + QStringLiteral(" did not start");
        return false;
    }
    return true;
}

// Runs as nobody:nogroup, with DefaultRoot as the chroot and DefaultChdir /data. The pid file,
// scoreboard and logs all go into the temporary folder (%3). IgnoreSFTPSetOwners makes the server
// ignore clients' requests to change owners. The ExtendedLog lines are appended only when
// logRequests is set.
bool SftpTestServer::startProftpd(QString* error) {
    const QString binary = kProftpdRoot + QStringLiteral("/usr/sbin/proftpd");
    if (!QFile::exists(binary)) {
        *error = binary + QStringLiteral(" is missing (scripts/common.sh unpacks it: unpack_proftpd)");
        return false;
    }
    const QString config = folder->filePath(QStringLiteral("proftpd.conf"));
    const QString text = QStringLiteral("ServerType standalone\n"
                                        "DefaultServer on\n"
                                        "ServerName \"Kestrune test\"\n"
                                        "Port %1\n"
                                        "DefaultAddress 127.0.0.1\n"
                                        "SocketBindTight on\n"
                                        "UseIPv6 off\n"
                                        "User nobody\n"
                                        "Group nogroup\n"
                                        "ModulePath %2/usr/lib/proftpd\n"
                                        "LoadModule mod_sftp.c\n"
                                        "PidFile %3/proftpd.pid\n"
                                        "ScoreboardFile %3/proftpd.scoreboard\n"
                                        "DelayTable none\n"
                                        "WtmpLog off\n"
                                        "TransferLog none\n"
                                        "SystemLog %3/proftpd.log\n"
                                        "AuthPAM off\n"
                                        "AuthOrder mod_auth_unix.c\n"
                                        "RequireValidShell off\n"
                                        "DefaultRoot %3/root\n"
                                        "DefaultChdir /data\n"
                                        "UseReverseDNS off\n"
                                        "SFTPEngine on\n"
                                        "SFTPLog %3/sftp.log\n"
                                        "SFTPHostKey %4\n"
                                        "SFTPAuthMethods publickey password\n"
                                        "SFTPAuthorizedUserKeys file:%3/authorized_keys\n"
                                        "SFTPOptions IgnoreSFTPSetOwners\n"
                                        "MaxInstances 100\n"
                                        "<Directory />\n"
                                        "  AllowOverwrite on\n"
                                        "</Directory>\n")
                             .arg(serverPort)
                             .arg(kProftpdRoot, folder->path(), hostKeyFile) +
                         // Each request's name, the user once logged in, and what the request named.
                         (logRequests ? QStringLiteral("LogFormat kestrune \"%m %u %J\"\n"
                                                       "ExtendedLog %1 ALL kestrune\n")
                                            .arg(requestLogPath())
                                      : QString());
    if (!writeFile(config, text.toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner, error))
        return false;
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier(endWithTest);
    // -n keeps ProFTPD in the foreground for QProcess, -q quiets its startup output, and -c names
    // the config.
    process->start(binary, {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), config});
    if (!process->waitForStarted(kStartTimeoutMs)) {
        *error = binary + QStringLiteral(" did not start");
        return false;
    }
    return true;
}

// Creates root/dev inside the chroot and starts the Python receiver on root/dev/log. It waits for
// one full line on standard output (the script's "ready", printed after the bind). If the script
// exits or the deadline passes first, error carries its standard error.
bool SftpTestServer::startSyslogReceiver(QString* error) {
    const QString devFolder = folder->filePath(QStringLiteral("root/dev"));
    QDir().mkpath(devFolder);
    ::chmod(QFile::encodeName(devFolder).constData(), 0755);
    syslogReceiver = std::make_unique<QProcess>();
    syslogReceiver->setChildProcessModifier(endWithTest);
    syslogReceiver->start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QString::fromUtf8(kSyslogReceiver),
                           devFolder + QStringLiteral("/log"), requestLogPath()});
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!syslogReceiver->canReadLine()) {
        if (deadline.hasExpired() ||
            !syslogReceiver->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *error = QStringLiteral("the receiver of internal-sftp's log did not start: ") +
                     QString::fromLocal8Bit(syslogReceiver->readAllStandardError());
            return false;
        }
    }
    return true;
}

// Reads folder without checking it, so it is only called once prepare has made the folder.
QString SftpTestServer::requestLogPath() const {
    return folder->filePath(QStringLiteral("requests.log"));
}

// Empty when logging is off, before prepare, or when the log does not exist yet.
QString SftpTestServer::requestLog() const {
    if (!logRequests || !folder)
        return {};
    QFile log(requestLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// For sshd, the message after "internal-sftp[pid]: " is matched: rename old "/data/a" new
// "/data/b" becomes "RENAME /data/a /data/b", and posix-rename is also reported as RENAME. For
// ProFTPD, "STAT user /data/a" becomes "STAT /data/a". Lines of any other form are skipped.
QStringList SftpTestServer::receivedRequests() const {
    // sshd (internal-sftp through syslog): "<38>Dec 16 09:21:13 internal-sftp[25359]: stat name "/data/a"".
    static const QRegularExpression sshdLine(QStringLiteral(R"re(internal-sftp\[\d+\]: (.*)$)re"));
    static const QRegularExpression sshdSession(
        QStringLiteral(R"re(^session opened for local user (\S+) )re"));
    static const QRegularExpression sshdRequest(QStringLiteral(
        R"re(^(open|opendir|stat|lstat|remove|mkdir|rmdir|rename|posix-rename)(?: name| old)? "([^"]*)"(?: new "([^"]*)")?)re"));
    // ProFTPD (ExtendedLog "%m %u %J"): "STAT kestrunesftp /data/a".
    static const QRegularExpression proftpdLine(QStringLiteral(R"re(^([A-Z_]+) (\S+) ?(.*)$)re"));
    // Only these ProFTPD request names are kept; other names, such as reads, writes and closes,
    // are dropped.
    static const QStringList proftpdRequests{QStringLiteral("OPEN"),   QStringLiteral("OPENDIR"),
                                             QStringLiteral("STAT"),   QStringLiteral("LSTAT"),
                                             QStringLiteral("REMOVE"), QStringLiteral("MKDIR"),
                                             QStringLiteral("RMDIR"),  QStringLiteral("RENAME")};
    QStringList requests;
    for (const QString& line : requestLog().split(u'\n', Qt::SkipEmptyParts)) {
        if (serverKind == Kind::OpenSsh) {
            // A line without the internal-sftp prefix gives an empty message, which neither
            // pattern below matches.
            const QString message = sshdLine.match(line).captured(1);
            if (const QRegularExpressionMatch session = sshdSession.match(message); session.hasMatch()) {
                requests.append(QStringLiteral("SESSION ") + session.captured(1));
                continue;
            }
            const QRegularExpressionMatch request = sshdRequest.match(message);
            if (!request.hasMatch())
                continue;
            const QString name = request.captured(1) == u"posix-rename" ? QStringLiteral("RENAME")
                                                                        : request.captured(1).toUpper();
            QString entry = name + u' ' + request.captured(2);
            // Only a rename that logs a "new" path has a third capture.
            if (request.hasCaptured(3))
                entry += u' ' + request.captured(3);
            requests.append(entry);
            continue;
        }
        // A ProFTPD line with an empty %J still matches: the space before the third group is
        // optional, so that group is just empty.
        const QRegularExpressionMatch request = proftpdLine.match(line);
        if (!request.hasMatch())
            continue;
        // INIT is the start of the SFTP subsystem on a session whose user logged in.
        if (request.captured(1) == u"INIT")
            requests.append(QStringLiteral("SESSION ") + request.captured(2));
        else if (proftpdRequests.contains(request.captured(1)))
            requests.append(request.captured(1) + u' ' + request.captured(3));
    }
    return requests;
}

// Each probe uses a new socket: up to 1 s to connect and 2 s for the first bytes, which must start
// with "SSH-2.0". The deadline is checked only at the top of the loop, so the last probe can run
// about 3 s past it.
bool SftpTestServer::waitForBanner(QString* error) {
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, serverPort);
        if (probe.waitForConnected(1000) && probe.waitForReadyRead(2000) &&
            probe.readAll().startsWith("SSH-2.0"))
            return true;
        // Not listening yet, or gone: waitForFinished doubles as the pause between attempts.
        if (process->waitForFinished(50)) {
            *error = name() + QStringLiteral(" stopped: ") + QString::fromLocal8Bit(process->readAll());
            return false;
        }
    }
    *error =
        name() + QStringLiteral(" did not greet within 10 s: ") + QString::fromLocal8Bit(process->readAll());
    return false;
}

// Repeats full passes over /proc until one adds nothing, so a child listed before its parent is
// still caught on a later pass. The server's own pid is in parents but not in found, and entries
// that are not numbers are skipped.
QList<qint64> SftpTestServer::sessionProcesses() const {
    QList<qint64> found;
    if (!process || process->processId() <= 0)
        return found;
    QList<qint64> parents{process->processId()};
    // Sessions fork again (sshd's privilege separation): every descendant, not just the children.
    for (bool grew = true; grew;) {
        grew = false;
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            bool isPid = false;
            const qint64 pid = it.next().section(u'/', -1).toLongLong(&isPid);
            if (isPid && !parents.contains(pid) && parents.contains(parentOf(pid))) {
                parents << pid;
                found << pid;
                grew = true;
            }
        }
    }
    return found;
}

// SIGSTOP cannot be caught or ignored, so every session process halts while the listener keeps
// accepting. Sessions started after this call are not stopped.
void SftpTestServer::freezeSessions() {
    for (const qint64 pid : sessionProcesses())
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
}

void SftpTestServer::thawSessions() {
    for (const qint64 pid : sessionProcesses())
        ::kill(static_cast<pid_t>(pid), SIGCONT);
}

// Can be called repeatedly: without a process it only stops the receiver. Each session gets
// SIGCONT before SIGTERM, because a process stopped by freezeSessions would not act on SIGTERM
// until it is continued. The listener then has 5 s to exit after SIGTERM before it gets SIGKILL.
// Sessions are signalled but not waited for.
void SftpTestServer::stop() {
    stopSyslogReceiver();
    if (!process)
        return;
    // Sessions outlive sshd's listener: each is ended by its own id.
    const QList<qint64> sessions = sessionProcesses();
    for (const qint64 pid : sessions) {
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    const qint64 pid = process->processId();
    if (pid > 0 && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!process->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            process->waitForFinished(5000);
        }
    }
    process.reset();
    stopSyslogReceiver();
}

// Sends SIGTERM to the receiver, waits up to 5 s for it to exit, then drops it.
void SftpTestServer::stopSyslogReceiver() {
    if (!syslogReceiver)
        return;
    if (syslogReceiver->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(syslogReceiver->processId()), SIGTERM);
        syslogReceiver->waitForFinished(5000);
    }
    syslogReceiver.reset();
}

QString SftpTestServer::knownHostsLine() const {
    QFile publicKey(hostKeyFile + QStringLiteral(".pub"));
    if (!publicKey.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = publicKey.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return {};
    return QStringLiteral("[%1]:%2 %3 %4")
        .arg(host())
        .arg(serverPort)
        .arg(QString::fromLatin1(fields.at(0)), QString::fromLatin1(fields.at(1)));
}

// Returns the second blank-separated field of ssh-keygen -l, or an empty string when ssh-keygen
// fails or prints fewer fields.
QString SftpTestServer::hostKeyFingerprint() const {
    QString error;
    QByteArray output;
    if (!run(QStringLiteral("ssh-keygen"),
             {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
              hostKeyFile + QStringLiteral(".pub")},
             &error, {}, &output))
        return {};
    // "256 SHA256:… comment (ECDSA)"
    return QString::fromLatin1(output.split(' ').value(1));
}
