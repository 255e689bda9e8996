#include "FtpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kVsftpd = QStringLiteral("/usr/sbin/vsftpd");
const QString kVsftpdUser = QStringLiteral("kestruneftp");
const QString kPamService = QStringLiteral("kestrune-test-ftp");
const QString kSharedStateFolder = QStringLiteral("/var/lib/kestrune-test-ftp");
constexpr int kStartTimeoutMs = 15000;

const char* const kPyftpdlibScript = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
user, password, root, dialect = sys.argv[1:5]
if dialect == "list-only":
    # A server of the older kind: no MLSD, and "LIST -a <folder>" taken as a folder named "-a ...".
    FTPHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
Handler = FTPHandler
if dialect.startswith("hostile"):
    # A server that misbehaves on purpose: a folder named "unlistable" is refused with 550 (as a
    # folder without rights would be), one named "endless" sends a listing that never ends.
    import os
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import BufferedIteratorProducer

    def endless(mlsd):
        line = b"type=file;size=1;modify=20200101000000; " if mlsd else b"-rw-r--r-- 1 o g 1 Jan 01  2020 "
        block = (line + b"x" * 60 + b"\r\n") * 4096
        while True:
            yield block

    class Handler(FTPHandler):
        def misbehaves(self, path, mlsd):
            name = os.path.basename(os.path.normpath(path))
            if name == "unlistable":
                self.respond("550 Permission denied.")
                return True
            if name == "endless":
                self.push_dtp_data(BufferedIteratorProducer(endless(mlsd)), isproducer=True,
                                   cmd="MLSD" if mlsd else "LIST")
                return True
            return False

        def ftp_LIST(self, path):
            if not self.misbehaves(path, False):
                return FTPHandler.ftp_LIST(self, path)

        def ftp_MLSD(self, path):
            if not self.misbehaves(path, True):
                return FTPHandler.ftp_MLSD(self, path)

    if dialect == "hostile-list-only":
        # LIST only; a link to a folder is shown as a folder, and PWD names where a link leads.
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}

        class LinkFollowingFS(AbstractedFS):
            def lstat(self, path):
                return os.stat(path)

            def chdir(self, path):
                AbstractedFS.chdir(self, os.path.realpath(path))

        Handler.abstracted_fs = LinkFollowingFS
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

QString randomPassword() {
    static const QString letters = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString text = QStringLiteral("Pw-");
    for (int i = 0; i < 14; ++i)
        text.append(letters.at(QRandomGenerator::global()->bounded(static_cast<int>(letters.size()))));
    return text;
}

bool runTool(const QString& program, const QStringList& arguments, const QByteArray& input, QString* error) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(5000)) {
        *error = program + QStringLiteral(" could not be started");
        return false;
    }
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(tool.readAllStandardError());
        return false;
    }
    return true;
}

bool writeIfDifferent(const QString& path, const QByteArray& content, QString* error) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == content)
        return true;
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

bool chownTree(const QString& root, uid_t uid, gid_t gid) {
    bool ok = ::lchown(QFile::encodeName(root).constData(), uid, gid) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

QString vsftpdConfig(const QString& root, const QString& empty, quint16 port) {
    const QStringList lines{
        QStringLiteral("listen=YES"),
        QStringLiteral("listen_ipv6=NO"),
        QStringLiteral("listen_address=127.0.0.1"),
        QStringLiteral("listen_port=%1").arg(port),
        QStringLiteral("background=NO"),
        QStringLiteral("anonymous_enable=NO"),
        QStringLiteral("local_enable=YES"),
        QStringLiteral("write_enable=YES"),
        QStringLiteral("local_umask=022"),
        QStringLiteral("chroot_local_user=YES"),
        QStringLiteral("allow_writeable_chroot=YES"),
        QStringLiteral("local_root=") + root,
        QStringLiteral("secure_chroot_dir=") + empty,
        QStringLiteral("pam_service_name=") + kPamService,
        QStringLiteral("use_localtime=NO"),
        QStringLiteral("port_enable=YES"),
        QStringLiteral("connect_from_port_20=NO"),
        QStringLiteral("seccomp_sandbox=NO"),
        QStringLiteral("delay_failed_login=0"),
        QStringLiteral("delay_successful_login=0"),
        QStringLiteral("xferlog_enable=NO"),
        QStringLiteral("dirmessage_enable=NO"),
        QStringLiteral("userlist_enable=NO"),
    };
    return lines.join(u'\n') + u'\n';
}

} // namespace

quint16 unusedLocalPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

FtpTestServer::FtpTestServer(Kind kind) : serverKind(kind), userPassword(randomPassword()) {
    userName = kind == Kind::Vsftpd ? kVsftpdUser : QStringLiteral("kestrune");
}

FtpTestServer::~FtpTestServer() {
    stop();
}

QString FtpTestServer::name() const {
    return serverKind == Kind::Vsftpd ? QStringLiteral("vsftpd") : QStringLiteral("pyftpdlib");
}

QString FtpTestServer::rootPath() const {
    return folder ? folder->filePath(QStringLiteral("root")) : QString();
}

TFTPConnectionParams FtpTestServer::params(const QString& remoteFolder) const {
    TFTPConnectionParams result;
    result.RemoteFolder = remoteFolder;
    result.Host = host();
    result.Username = userName;
    result.Password = userPassword;
    result.Port = serverPort;
    return result;
}

bool FtpTestServer::start(QString* error) {
    stop();
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid() || !QDir().mkpath(rootPath())) {
        *error = QStringLiteral("cannot create the server's folders");
        return false;
    }
    const bool started = serverKind == Kind::Vsftpd ? startVsftpd(error) : startPyftpdlib(error);
    if (!started) {
        *error = name() + QStringLiteral(" could not be started: ") + *error;
        stop();
    }
    return started;
}

void FtpTestServer::stop() {
    if (!process)
        return;
    const qint64 pid = process->processId();
    if (pid > 0 && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!process->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

QString FtpTestServer::processOutput() {
    return QString::fromLocal8Bit(process->readAllStandardOutput() + process->readAllStandardError())
        .trimmed();
}

bool FtpTestServer::startPyftpdlib(QString* error) {
    process = std::make_unique<QProcess>();
    QString dialect = QStringLiteral("standard");
    if (serverKind == Kind::PyftpdlibListOnly)
        dialect = QStringLiteral("list-only");
    else if (serverKind == Kind::PyftpdlibHostile)
        dialect = QStringLiteral("hostile");
    else if (serverKind == Kind::PyftpdlibHostileListOnly)
        dialect = QStringLiteral("hostile-list-only");
    process->start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kPyftpdlibScript), userName,
                             userPassword, rootPath(), dialect});
    if (!process->waitForStarted(kStartTimeoutMs)) {
        *error = kPython + QStringLiteral(" did not start (is python3-pyftpdlib installed?)");
        return false;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!process->canReadLine()) {
        if (deadline.hasExpired() || !process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            *error = QStringLiteral("it did not report its port: ") + processOutput();
            return false;
        }
    }
    serverPort = static_cast<quint16>(process->readLine().trimmed().toUInt());
    return waitForGreeting(error);
}

bool FtpTestServer::prepareVsftpdUser(QString* error) {
    if (::geteuid() != 0) {
        *error =
            QStringLiteral("vsftpd tests must run as root (they create a system user and a PAM service)");
        return false;
    }
    if (!QFile::exists(kVsftpd)) {
        *error = QStringLiteral("vsftpd is not installed (apt-get install vsftpd)");
        return false;
    }
    if (!::getpwnam(kVsftpdUser.toLocal8Bit().constData()) &&
        !runTool(
            QStringLiteral("useradd"),
            {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), kVsftpdUser},
            {}, error))
        return false;
    const passwd* account = ::getpwnam(kVsftpdUser.toLocal8Bit().constData());
    if (!account) {
        *error = QStringLiteral("the user ") + kVsftpdUser + QStringLiteral(" is missing");
        return false;
    }
    const QString home = QString::fromLocal8Bit(account->pw_dir);
    if (!QDir().mkpath(home) || !chownTree(home, account->pw_uid, account->pw_gid)) {
        *error = QStringLiteral("cannot make the home folder ") + home;
        return false;
    }
    if (!useSharedVsftpdPassword(error))
        return false;
    // nodelay: a rejected password is answered at once instead of after the usual pause.
    const QByteArray pam = "auth required pam_unix.so nodelay\n"
                           "account required pam_unix.so\n"
                           "session required pam_unix.so\n";
    return writeIfDifferent(QStringLiteral("/etc/pam.d/") + kPamService, pam, error);
}

// Every test program on this machine logs in the same system user, and several builds may run
// their tests at once: the password is made once, kept in a file only root can read, and never
// changed under a server that another program is using.
bool FtpTestServer::useSharedVsftpdPassword(QString* error) {
    QDir().mkpath(kSharedStateFolder);
    const QByteArray lockPath = QFile::encodeName(kSharedStateFolder + QStringLiteral("/lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        *error = QStringLiteral("cannot lock ") + QFile::decodeName(lockPath);
        if (lock >= 0)
            ::close(lock);
        return false;
    }
    bool ok = true;
    QFile stored(kSharedStateFolder + QStringLiteral("/password"));
    if (stored.open(QIODevice::ReadOnly))
        userPassword = QString::fromUtf8(stored.readAll()).trimmed();
    stored.close();
    if (userPassword.isEmpty() || !stored.exists()) {
        userPassword = randomPassword();
        ok = runTool(QStringLiteral("chpasswd"), {}, (userName + u':' + userPassword + u'\n').toLocal8Bit(),
                     error) &&
             stored.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
             stored.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
             stored.write(userPassword.toUtf8()) == userPassword.toUtf8().size();
        if (!ok && error->isEmpty())
            *error = QStringLiteral("cannot keep the test user's password in ") + stored.fileName();
    }
    ::close(lock);
    return ok;
}

bool FtpTestServer::startVsftpd(QString* error) {
    if (!prepareVsftpdUser(error))
        return false;
    const QString empty = folder->filePath(QStringLiteral("empty"));
    const QString config = folder->filePath(QStringLiteral("vsftpd.conf"));
    QDir().mkpath(empty);
    // vsftpd reaches the root and its empty folder as its unprivileged helpers too.
    ::chmod(QFile::encodeName(folder->path()).constData(), 0755);
    ::chmod(QFile::encodeName(empty).constData(), 0755);
    handOverRoot();
    // The free port may be taken by someone else before vsftpd binds it: a few attempts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        serverPort = unusedLocalPort();
        if (!writeIfDifferent(config, vsftpdConfig(rootPath(), empty, serverPort).toUtf8(), error))
            return false;
        process = std::make_unique<QProcess>();
        process->start(kVsftpd, {config});
        if (!process->waitForStarted(kStartTimeoutMs)) {
            *error = kVsftpd + QStringLiteral(" did not start");
            return false;
        }
        if (waitForGreeting(error))
            return true;
        stop();
    }
    return false;
}

bool FtpTestServer::waitForGreeting(QString* error) {
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, serverPort);
        if (probe.waitForConnected(1000)) {
            while (!probe.canReadLine() &&
                   probe.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            }
            if (probe.readLine().startsWith("220"))
                return true;
        }
        // Not listening yet, or gone: waitForFinished doubles as the pause between attempts.
        if (process->waitForFinished(50)) {
            *error = QStringLiteral("it exited: ") + processOutput();
            return false;
        }
    }
    *error = QStringLiteral("it did not greet within %1 ms").arg(kStartTimeoutMs);
    return false;
}

void FtpTestServer::handOverRoot() const {
    if (serverKind != Kind::Vsftpd || !folder)
        return;
    if (const passwd* account = ::getpwnam(kVsftpdUser.toLocal8Bit().constData()))
        chownTree(rootPath(), account->pw_uid, account->pw_gid);
}
