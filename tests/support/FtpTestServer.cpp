/*
 * Runs one FTP or SFTP server for tests. The SFTP kinds are handed to an SftpTestServer. The FTP
 * kinds get a temporary folder holding the root, certificate, configuration and logs, plus a child
 * process running vsftpd, pure-ftpd or an inline pyftpdlib script. start stops any earlier server,
 * then prepares the folder and certificate, launches the program and succeeds only once a real 220
 * greeting arrives on the port. vsftpd and pure-ftpd also need root, a system user whose password
 * is shared through a locked file, and a root owned by that user. params and the log readers then
 * use the resulting port and credentials.
 */
#include "FtpTestServer.h"

#include "SftpTestServer.h"
#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslSocket>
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

const QString kPureFtpdRoot = QStringLiteral("/opt/kestrune-test/pure-ftpd");

// Arguments are user, password, root and dialect, plus a JSON object of options. Each option wraps
// the current Handler in a subclass, so options combine, layered in the order they appear here.
// Refused commands are removed last, from the base class's command table. A delay, STOR cuts or
// stalls, or a hostile dialect switch to one thread per connection. STOR numbers are counted over
// the server's life: with cutStor 2 and cutLaterStors, STORs 2, 3 and so on each lose both
// connections after 4096 bytes of data.
const char* const kPyftpdlibScript = R"(
import json, logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
user, password, root, dialect, extra = sys.argv[1:6]
extra = json.loads(extra)
if extra.get("passwordHex"):
    password = bytes.fromhex(extra["passwordHex"]).decode()
logging.basicConfig(level=logging.DEBUG if extra.get("log") else logging.WARNING)
if extra.get("log"):
    # Every command and reply, in the log file.
    logging.getLogger("pyftpdlib").setLevel(logging.DEBUG)
    # A file, not a pipe: a pipe nobody reads while a test waits on the client would fill up and
    # stop the server in the middle of a reply.
    logging.getLogger("pyftpdlib").addHandler(logging.FileHandler(extra["logFile"]))
    # Once: the root logger's handler would write every line a second time.
    logging.getLogger("pyftpdlib").propagate = False
base = FTPHandler
if extra.get("cert"):
    from OpenSSL import SSL
    from pyftpdlib.handlers import TLS_FTPHandler
    base = TLS_FTPHandler
class Handler(base):
    pass
if extra.get("cert"):
    Handler.certfile = extra["cert"]
    Handler.keyfile = extra["key"]
    Handler.tls_control_required = True
    Handler.tls_data_required = True
if extra.get("dataCert"):
    # Data connections that present a certificate of their own, as one put in between would.
    from pyftpdlib.handlers import TLS_DTPHandler
    data_context = SSL.Context(Handler.ssl_protocol)
    data_context.use_certificate_chain_file(extra["dataCert"])
    data_context.use_privatekey_file(extra["dataKey"])

    class OtherCertificateDTP(TLS_DTPHandler):
        def __init__(self, sock, cmd_channel):
            super(TLS_DTPHandler, self).__init__(sock, cmd_channel)
            if self.cmd_channel._prot:
                self.secure_connection(data_context)

    Handler.dtp_handler = OtherCertificateDTP
refused = set(extra.get("refuse", []))
if dialect == "list-only":
    # A server of the older kind: no MLSD, and "LIST -a <folder>" taken as a folder named "-a ...".
    refused |= {"MLSD", "MLST"}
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

    import time

    class StallingProducer:
        # One block, then this connection's thread sleeps: nothing more on either connection.
        def __init__(self, first):
            self.first = first

        def more(self):
            if self.first is not None:
                block, self.first = self.first, None
                return block
            time.sleep(3600)
            return b""

    class Hostile(Handler):
        def misbehaves(self, path, mlsd):
            name = os.path.basename(os.path.normpath(path))
            if name == "unlistable":
                self.respond("550 Permission denied.")
                return True
            if name == "endless":
                self.push_dtp_data(BufferedIteratorProducer(endless(mlsd)), isproducer=True,
                                   cmd="MLSD" if mlsd else "LIST")
                return True
            if name == "stalled":
                self.push_dtp_data(StallingProducer(next(endless(mlsd))), isproducer=True,
                                   cmd="MLSD" if mlsd else "LIST")
                return True
            return False

        def ftp_RETR(self, file):
            if os.path.basename(file) == "stalled.bin":
                self.push_dtp_data(StallingProducer(b"x" * 65536), isproducer=True, cmd="RETR")
                return
            return super().ftp_RETR(file)

        def ftp_LIST(self, path):
            if not self.misbehaves(path, False):
                return super().ftp_LIST(path)

        def ftp_MLSD(self, path):
            if not self.misbehaves(path, True):
                return super().ftp_MLSD(path)

    Handler = Hostile
    if dialect == "hostile-list-only":
        # LIST only; a link to a folder is shown as a folder, and PWD names where a link leads.
        refused |= {"MLSD", "MLST"}

        class LinkFollowingFS(AbstractedFS):
            def lstat(self, path):
                return os.stat(path)

            def chdir(self, path):
                AbstractedFS.chdir(self, os.path.realpath(path))

        Handler.abstracted_fs = LinkFollowingFS
delay = extra.get("delay", 0) / 1000.0
drop_after = extra.get("dropAfterStor", 0)
cut_at = extra.get("cutStor", 0)
stay_down = extra.get("stayDown", False)
cut_later = extra.get("cutLaterStors", False)
stall_at = extra.get("stallStor", 0)
if delay or drop_after or cut_at or stall_at:
    # A slow or unreliable server: every reply waits, or the connection breaks after (or in the
    # middle of) a given STOR, counted over the server's whole life.
    import os, threading, time
    stores = {"count": 0}
    lock = threading.Lock()

    def next_store():
        with lock:
            stores["count"] += 1
            return stores["count"]

    def go_down(channel):
        if stay_down:
            channel.ioloop.call_later(0.1, lambda: os._exit(0))

    class CuttingDTP(Handler.dtp_handler):
        def handle_read(self):
            if getattr(self.cmd_channel, "stall_pending", False) and self.tot_bytes_received >= 65536:
                # The connection's thread sleeps: the data waits in the buffers, no reply comes.
                time.sleep(3600)
            super().handle_read()
            channel = self.cmd_channel
            if getattr(channel, "cut_pending", False) and self.tot_bytes_received >= 4096:
                # Both connections end in the middle of the file, as when the link goes.
                channel.cut_pending = False
                channel.close()
                go_down(channel)

        handle_read_event = handle_read

    class Unreliable(Handler):
        dtp_handler = CuttingDTP

        def respond(self, resp, logfun=None):
            if delay:
                time.sleep(delay)
            super().respond(resp) if logfun is None else super().respond(resp, logfun)

        def ftp_STOR(self, file, mode="w"):
            self.store_number = next_store()
            self.cut_pending = self.store_number == cut_at or (cut_later and 0 < cut_at < self.store_number)
            self.stall_pending = self.store_number == stall_at
            return super().ftp_STOR(file, mode)

        def on_file_received(self, file):
            self.drop_pending = getattr(self, "store_number", 0) == drop_after

        def pre_process_command(self, line, cmd, arg):
            # The 226 of that STOR went out; the command after it finds the connection gone.
            if getattr(self, "drop_pending", False):
                self.close()
                go_down(self)
                return
            super().pre_process_command(line, cmd, arg)

    Handler = Unreliable
if extra.get("noRenameOver"):
    # As servers that will not let RNTO replace a file: the target must be gone first.
    import os

    class NoRenameOver(Handler):
        def ftp_RNTO(self, path):
            if self._rnfr and os.path.lexists(path):
                self._rnfr = None
                self.respond("553 Rename failed: the target exists.")
                return
            return super().ftp_RNTO(path)

    Handler = NoRenameOver
refused_once = extra.get("refusedOnce", {})
if refused_once:
    # One command refused once, by the count of its kind, whichever connection sends it.
    import threading
    counts = {}
    count_lock = threading.Lock()

    class RefusingOnce(Handler):
        def pre_process_command(self, line, cmd, arg):
            if cmd in refused_once:
                with count_lock:
                    counts[cmd] = counts.get(cmd, 0) + 1
                    refuse = counts[cmd] == refused_once[cmd]
                if refuse:
                    if cmd == "RNTO":
                        self._rnfr = None
                    self.respond("550 Refused for this file.")
                    return
            super().pre_process_command(line, cmd, arg)

    Handler = RefusingOnce
greet_only = extra.get("greetOnly", 0)
if greet_only:
    # An overloaded server: connections past the first few are accepted and never greeted.
    import threading
    greeted = {"count": 0}
    greet_lock = threading.Lock()

    class Overloaded(Handler):
        def handle(self):
            with greet_lock:
                greeted["count"] += 1
                silent = greeted["count"] > greet_only
            if not silent:
                super().handle()

    Handler = Overloaded
if extra.get("canned"):
    # LIST of a folder named in "canned" sends the test's lines, whatever the folder holds.
    canned = extra["canned"]

    class CannedList(Handler):
        def ftp_LIST(self, path):
            lines = canned.get(self.fs.fs2ftp(path))
            if lines is None:
                return super().ftp_LIST(path)
            self.push_dtp_data("".join(line + "\r\n" for line in lines).encode("utf-8"), cmd="LIST")
            return path

    Handler = CannedList
Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k not in refused}
if extra.get("masquerade"):
    Handler.masquerade_address = extra["masquerade"]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
if extra.get("idleTimeout"):
    Handler.timeout = extra["idleTimeout"]
if delay or drop_after or cut_at or stall_at or dialect.startswith("hostile"):
    from pyftpdlib.servers import ThreadedFTPServer
    # One thread per connection, so that each connection pays its own waits (and stalls).
    server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
else:
    server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

// A fixed prefix and 14 characters drawn at random from the letter set, 17 characters in all.
QString randomPassword() {
    static const QString letters = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString text = QStringLiteral("Pw-");
    for (int i = 0; i < 14; ++i)
        text.append(letters.at(QRandomGenerator::global()->bounded(static_cast<int>(letters.size()))));
    return text;
}

// Writes the input and then closes the tool's standard input, so that tools reading until end of
// input, such as chpasswd and pure-pw, can finish. It waits up to 30 s and reports an abnormal
// exit or a non-zero exit code as failure, together with the tool's standard error.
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

// Rewrites the file only when its content differs, so an identical file, such as the PAM service
// another test program also writes, is never truncated and written again.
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
    // lchown changes a link itself rather than its target, so a link in the tree cannot hand over
    // a file outside it.
    bool ok = ::lchown(QFile::encodeName(root).constData(), uid, gid) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Every entry is tried even after a failure; the result is false when any single change
    // failed.
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

QString vsftpdConfig(const QString& root, const QString& empty, quint16 port) {
    QStringList lines{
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
        QStringLiteral("dirmessage_enable=NO"),
        QStringLiteral("userlist_enable=NO"),
    };
    return lines.join(u'\n') + u'\n';
}

// Turns the Setup into extra lines. A limit of zero adds nothing, leaving vsftpd's own default.
// Implicit TLS gets the whole TLS block and implicit_ssl as well.
QStringList vsftpdSetupLines(const FtpTestServer::Setup& setup, const QString& folder, const QString& cert,
                             const QString& key) {
    QStringList lines;
    if (setup.logCommands)
        lines << QStringLiteral("xferlog_enable=YES") << QStringLiteral("xferlog_std_format=NO")
              << QStringLiteral("log_ftp_protocol=YES")
              << QStringLiteral("vsftpd_log_file=") + folder + QStringLiteral("/vsftpd.log");
    else
        lines << QStringLiteral("xferlog_enable=NO");
    if (!setup.refusedCommands.isEmpty())
        lines << QStringLiteral("cmds_denied=") + setup.refusedCommands.join(u',');
    if (!setup.passiveAddress.isEmpty())
        lines << QStringLiteral("pasv_address=") + setup.passiveAddress;
    if (setup.tls != FtpTestServer::Tls::None)
        lines << QStringLiteral("ssl_enable=YES") << QStringLiteral("rsa_cert_file=") + cert
              << QStringLiteral("rsa_private_key_file=") + key << QStringLiteral("force_local_logins_ssl=YES")
              << QStringLiteral("force_local_data_ssl=YES") << QStringLiteral("require_ssl_reuse=YES")
              << QStringLiteral("ssl_tlsv1=YES") << QStringLiteral("ssl_sslv2=NO") << QStringLiteral("ssl_sslv3=NO")
              << QStringLiteral("ssl_ciphers=HIGH") << QStringLiteral("ssl_request_cert=NO");
    if (setup.tls == FtpTestServer::Tls::Implicit)
        lines << QStringLiteral("implicit_ssl=YES");
    if (setup.maxConnectionsPerAddress > 0)
        lines << QStringLiteral("max_per_ip=%1").arg(setup.maxConnectionsPerAddress);
    if (setup.maxClients > 0)
        lines << QStringLiteral("max_clients=%1").arg(setup.maxClients);
    return lines;
}

// OpenSSL's own configuration caps the TLS version of any server, whatever settings it has.
QString writeTlsCap(const QString& folder, const QString& version) {
    // Written into the server's own folder; the returned path is meant for OPENSSL_CONF.
    const QString path = folder + QStringLiteral("/openssl-cap.cnf");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                   "[tls]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\nMaxProtocol = " +
                   version.toLatin1() + "\n");
    return path;
}

} // namespace

// Listens on port 0 so that the system picks a free port, which is released again when the probe
// goes out of scope; the result is 0 when even that fails. The port is free only at that moment,
// hence the callers' retries.
quint16 unusedLocalPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

FtpTestServer::FtpTestServer(Kind kind) : FtpTestServer(kind, Setup()) {}

FtpTestServer::FtpTestServer(Kind kind, Setup setup) : serverKind(kind), setup(std::move(setup)) {
    // With passwordHex set, userPassword stays empty and the script decodes the password from the
    // hex itself. vsftpd and pure-ftpd replace the password later in start.
    if (this->setup.passwordHex.isEmpty())
        userPassword = randomPassword();
    // vsftpd logs in as a system user, so its user name differs from the one the other kinds use.
    userName = kind == Kind::Vsftpd ? kVsftpdUser : QStringLiteral("kestrune");
}

FtpTestServer::~FtpTestServer() {
    stop();
}

QString FtpTestServer::name() const {
    switch (serverKind) {
    case Kind::Sshd:
        return QStringLiteral("sshd");
    case Kind::ProftpdSftp:
        return QStringLiteral("proftpd-sftp");
    case Kind::Vsftpd:
        return QStringLiteral("vsftpd");
    case Kind::PureFtpd:
        return QStringLiteral("pure-ftpd");
    // Every other kind, the pyftpdlib variants included, is named "pyftpdlib".
    default:
        return QStringLiteral("pyftpdlib");
    }
}

QString FtpTestServer::certificatePath() const {
    // Needs folder, so it is meaningful only after start has made it.
    return folder->filePath(QStringLiteral("cert.pem"));
}

QString FtpTestServer::keyPath() const {
    return folder->filePath(QStringLiteral("key.pem"));
}

QSslCertificate FtpTestServer::certificate() const {
    // Null without TLS or before start; otherwise the first certificate in the PEM file written by
    // makeCertificate.
    if (setup.tls == Tls::None || !folder)
        return QSslCertificate();
    const QList<QSslCertificate> found = QSslCertificate::fromPath(certificatePath());
    return found.value(0);
}

// Picks the source by kind: vsftpd's own log, then pyftpdlib's log file when it exists, otherwise
// the process output. Each read empties the process's buffers, so collectedOutput keeps what
// earlier calls took in.
QString FtpTestServer::commandLog() {
    // The SFTP servers keep no log of requests (and have no folder of this face's own).
    if (isSftp())
        return QString();
    if (serverKind == Kind::Vsftpd) {
        QFile log(folder->filePath(QStringLiteral("vsftpd.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    if (QFile log(folder->filePath(QStringLiteral("pyftpdlib.log"))); log.open(QIODevice::ReadOnly))
        return QString::fromUtf8(log.readAll());
    // The process's output arrives through waits: take what the server has written by now.
    if (process)
        process->setReadChannel(QProcess::StandardError);
    // Keeps reading while more output arrives within 300 ms, so the call returns only after the
    // output has been quiet for that long.
    while (process && process->waitForReadyRead(300))
        collectedOutput += process->readAllStandardOutput() + process->readAllStandardError();
    return QString::fromUtf8(collectedOutput);
}

// Each trimmed log line is tried against the vsftpd pattern, then the pyftpdlib one. A line ending
// "<- USER name" yields "USER name". Lines that match neither are skipped, so the result holds
// only commands, in log order.
QStringList FtpTestServer::receivedCommands() {
    // vsftpd: ... FTP command: Client "127.0.0.1", "USER name"; pyftpdlib: ... <- USER name
    static const QRegularExpression vsftpdLine(QStringLiteral(R"re(FTP command: Client "[^"]*", "(.*)"$)re"));
    static const QRegularExpression pyftpdlibLine(QStringLiteral(R"re(<- (.*)$)re"));
    QStringList commands;
    for (const QString& line : commandLog().split(u'\n')) {
        QRegularExpressionMatch match = vsftpdLine.match(line.trimmed());
        if (!match.hasMatch())
            match = pyftpdlibLine.match(line.trimmed());
        if (match.hasMatch())
            commands.append(match.captured(1));
    }
    return commands;
}

// Self-signed, for a name that is not the address the tests connect to: the system does not trust
// it, for two reasons.
bool FtpTestServer::makeCertificate(QString* error) {
    // A 2048-bit RSA key with no passphrase (-nodes), so the servers can load it unattended, and a
    // certificate valid for two days, both written into the server's folder.
    return runTool(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=kestrune-test.invalid"), QStringLiteral("-keyout"), keyPath(),
                    QStringLiteral("-out"), certificatePath()},
                   {}, error);
}

QString FtpTestServer::hostKeyFingerprint() const {
    // Empty for the FTP kinds, which have no SFTP server.
    return sftpServer ? sftpServer->hostKeyFingerprint() : QString();
}

QString FtpTestServer::knownHostsLine() const {
    return sftpServer ? sftpServer->knownHostsLine() : QString();
}

QString FtpTestServer::rootPath() const {
    // Empty before start, since neither the SFTP server nor the folder exists yet.
    if (isSftp())
        return sftpServer ? sftpServer->rootPath() : QString();
    return folder ? folder->filePath(QStringLiteral("root")) : QString();
}

TFTPConnectionParams FtpTestServer::params(const QString& remoteFolder) const {
    TFTPConnectionParams result;
    result.RemoteFolder = remoteFolder;
    result.Host = host();
    result.Username = userName;
    // The password goes in sealed rather than as plain text.
    result.Password = SealedSecret(userPassword);
    result.Port = serverPort;
    if (isSftp()) {
        result.Protocol = RemoteProtocol::sftp;
        // For SFTP the folder is placed under the server's remote root, adding a slash when
        // needed. With root "/data", "up" becomes "/data/up" and an empty folder becomes "/data"
        // itself.
        const QString top = sftpServer ? sftpServer->remoteRoot() : QStringLiteral("/data");
        if (remoteFolder.isEmpty())
            result.RemoteFolder = top;
        else
            result.RemoteFolder = top + (remoteFolder.startsWith(u'/') ? QString() : QStringLiteral("/")) + remoteFolder;
        return result;
    }
    // For FTP the folder stays as given; only the encryption follows the TLS mode, and with no TLS
    // it is left at its default.
    if (setup.tls == Tls::Explicit)
        result.Encryption = FtpEncryption::explicitTls;
    else if (setup.tls == Tls::Implicit)
        result.Encryption = FtpEncryption::implicitTls;
    return result;
}

bool FtpTestServer::start(QString* error) {
    // Stopping first lets start be called again on the same object.
    stop();
    if (isSftp()) {
        sftpServer = std::make_unique<SftpTestServer>(
            serverKind == Kind::Sshd ? SftpTestServer::Kind::OpenSsh : SftpTestServer::Kind::ProFtpd);
        if (!sftpServer->start(error))
            return false;
        // Port and credentials come from the SFTP server, which made them itself.
        serverPort = sftpServer->port();
        userName = sftpServer->user();
        userPassword = sftpServer->password();
        return true;
    }
    folder = std::make_unique<QTemporaryDir>();
    // The root is a subfolder of the temporary folder, and QTemporaryDir removes the whole tree
    // when the object is reset or destroyed.
    if (!folder->isValid() || !QDir().mkpath(rootPath())) {
        *error = QStringLiteral("cannot create the server's folders");
        return false;
    }
    // Output from an earlier process must not show up in this one's command log.
    collectedOutput.clear();
    // The certificate must exist before launch, since each program's settings name its files.
    if (setup.tls != Tls::None && !makeCertificate(error))
        return false;
    ::chmod(QFile::encodeName(folder->path()).constData(), 0755);
    const bool started = serverKind == Kind::Vsftpd     ? startVsftpd(error)
                         : serverKind == Kind::PureFtpd ? startPureFtpd(error)
                                                        : startPyftpdlib(error);
    // The program's name is put in front of the error, and stop kills whatever was launched.
    if (!started) {
        *error = name() + QStringLiteral(" could not be started: ") + *error;
        stop();
    }
    return started;
}

void FtpTestServer::stop() {
    sftpServer.reset();
    if (!process)
        return;
    const qint64 pid = process->processId();
    // SIGTERM first, and SIGKILL only when the process has not ended within 5 s; each wait is
    // bounded, so stop cannot hang.
    if (pid > 0 && process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!process->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            process->waitForFinished(5000);
        }
    }
    // Resetting drops the QProcess; output not yet collected into collectedOutput goes with it.
    process.reset();
}

void FtpTestServer::launch(const QString& program, const QStringList& arguments) {
    process = std::make_unique<QProcess>();
    // Only with maxTlsVersion does the child get its own environment: the test's environment plus
    // OPENSSL_CONF pointing at the cap file.
    if (!setup.maxTlsVersion.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OPENSSL_CONF"), writeTlsCap(folder->path(), setup.maxTlsVersion));
        process->setProcessEnvironment(environment);
    }
    process->start(program, arguments);
}

QString FtpTestServer::processOutput() {
    return QString::fromLocal8Bit(process->readAllStandardOutput() + process->readAllStandardError())
        .trimmed();
}

// Everything beyond user, password, root and dialect travels as one compact JSON object in a
// single argument. Options with zero, false or empty values are sent as well, and the script
// treats them as off.
bool FtpTestServer::startPyftpdlib(QString* error) {
    QString dialect = QStringLiteral("standard");
    if (serverKind == Kind::PyftpdlibListOnly)
        dialect = QStringLiteral("list-only");
    else if (serverKind == Kind::PyftpdlibHostile)
        dialect = QStringLiteral("hostile");
    else if (serverKind == Kind::PyftpdlibHostileListOnly)
        dialect = QStringLiteral("hostile-list-only");
    QJsonObject extra;
    if (setup.tls != Tls::None) {
        extra.insert(QStringLiteral("cert"), certificatePath());
        extra.insert(QStringLiteral("key"), keyPath());
    }
    if (setup.otherDataCertificate) {
        const TestCertificate data = makeTestCertificate(folder->path(), QStringLiteral("kestrune-data.invalid"));
        if (data.certificate.isNull()) {
            *error = QStringLiteral("openssl could not make the data connections' certificate");
            return false;
        }
        extra.insert(QStringLiteral("dataCert"), data.certificateFile);
        extra.insert(QStringLiteral("dataKey"), data.keyFile);
    }
    // With no refused commands the list is empty, and the script's refused set stays empty unless
    // the dialect adds to it.
    extra.insert(QStringLiteral("refuse"), QJsonArray::fromStringList(setup.refusedCommands));
    extra.insert(QStringLiteral("masquerade"), setup.passiveAddress);
    extra.insert(QStringLiteral("log"), setup.logCommands);
    extra.insert(QStringLiteral("logFile"), folder->filePath(QStringLiteral("pyftpdlib.log")));
    extra.insert(QStringLiteral("delay"), setup.replyDelayMs);
    extra.insert(QStringLiteral("dropAfterStor"), setup.dropAfterStor);
    extra.insert(QStringLiteral("cutStor"), setup.cutStor);
    extra.insert(QStringLiteral("stallStor"), setup.stallStor);
    extra.insert(QStringLiteral("stayDown"), setup.stayDown);
    extra.insert(QStringLiteral("cutLaterStors"), setup.cutLaterStors);
    extra.insert(QStringLiteral("noRenameOver"), setup.refuseRenameOver);
    QJsonObject refusedOnce;
    for (auto it = setup.refusedOnce.cbegin(); it != setup.refusedOnce.cend(); ++it)
        refusedOnce.insert(it.key(), it.value());
    extra.insert(QStringLiteral("refusedOnce"), refusedOnce);
    // The check that the server is up (waitForGreeting) takes the first greeting.
    extra.insert(QStringLiteral("greetOnly"),
                 setup.greetedConnections > 0 ? setup.greetedConnections + 1 : 0);
    // greetOnly is counted against the probe too: greetedConnections 2 is sent as 3, so the probe
    // and the next two connections are greeted and every later one is not.
    extra.insert(QStringLiteral("passwordHex"), setup.passwordHex);
    extra.insert(QStringLiteral("idleTimeout"), setup.idleTimeoutSeconds);
    QJsonObject canned;
    for (auto it = setup.cannedListings.cbegin(); it != setup.cannedListings.cend(); ++it)
        canned.insert(it.key(), QJsonArray::fromStringList(it.value()));
    extra.insert(QStringLiteral("canned"), canned);
    launch(kPython, {QStringLiteral("-c"), QString::fromUtf8(kPyftpdlibScript), userName, userPassword,
                             rootPath(), dialect, QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact))});
    // The script imports pyftpdlib at its top, so a missing module ends the process before any
    // port is printed; the loop below then reports the output.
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
    // The port must be known before waitForGreeting, which connects to it.
    serverPort = static_cast<quint16>(process->readLine().trimmed().toUInt());
    return waitForGreeting(error);
}

// Root is required. The system user is created with a home and no login shell if it is absent, and
// its home is handed to it. Its password is then set through the shared file, and a PAM service
// lets vsftpd check it. Each step keeps what is already in place, so repeated starts cost little.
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
    // Looked up again because useradd may just have created the user.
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
    // The flock makes all test programs on the machine take turns. Closing the descriptor at the
    // end releases it, on success and failure alike.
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
    // On the first run on a machine the file is absent. A password is then made, set with chpasswd
    // from a "user:password" line, and stored with owner-only permissions.
    if (userPassword.isEmpty() || !stored.exists()) {
        userPassword = randomPassword();
        ok = runTool(QStringLiteral("chpasswd"), {}, (userName + u':' + userPassword + u'\n').toLocal8Bit(),
                     error) &&
             stored.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
             stored.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
             stored.write(userPassword.toUtf8()) == userPassword.toUtf8().size();
        // runTool fills error itself, so this message covers only the failing file steps.
        if (!ok && error->isEmpty())
            *error = QStringLiteral("cannot keep the test user's password in ") + stored.fileName();
    }
    ::close(lock);
    return ok;
}

// Up to three attempts, each with a newly probed port, a rewritten configuration and a new
// process. A failed greeting stops that process first, and the last attempt's error is returned.
bool FtpTestServer::startVsftpd(QString* error) {
    if (!prepareVsftpdUser(error))
        return false;
    const QString empty = folder->filePath(QStringLiteral("empty"));
    const QString config = folder->filePath(QStringLiteral("vsftpd.conf"));
    QDir().mkpath(empty);
    // vsftpd reaches the root and its empty folder as its unprivileged helpers too.
    ::chmod(QFile::encodeName(folder->path()).constData(), 0755);
    ::chmod(QFile::encodeName(empty).constData(), 0755);
    // The root is handed to the system user before vsftpd starts, since vsftpd reads and writes it
    // as that user.
    handOverRoot();
    // The free port may be taken by someone else before vsftpd binds it: a few attempts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        serverPort = unusedLocalPort();
        const QString text = vsftpdConfig(rootPath(), empty, serverPort) +
                             vsftpdSetupLines(setup, folder->path(), certificatePath(), keyPath()).join(u'\n') + u'\n';
        // The configuration names the port, so it is rewritten on each attempt; writeIfDifferent
        // leaves it alone when nothing changed.
        if (!writeIfDifferent(config, text.toUtf8(), error))
            return false;
        launch(kVsftpd, {config});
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

// Tries a fresh probe connection until a line starting with "220" arrives or 15 s pass. With
// implicit TLS the probe encrypts first and does not verify the certificate, which is self-signed.
bool FtpTestServer::waitForGreeting(QString* error) {
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QSslSocket probe;
        probe.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (setup.tls == Tls::Implicit)
            probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), serverPort);
        else
            probe.connectToHost(QHostAddress::LocalHost, serverPort);
        if (probe.waitForConnected(1000) && (setup.tls != Tls::Implicit || probe.waitForEncrypted(5000))) {
            // Waits for a whole line within the overall deadline. If none comes, readLine gives
            // back only part of a line or nothing, and the attempt does not count.
            while (!probe.canReadLine() &&
                   probe.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            }
            if (probe.readLine().startsWith("220"))
                return true;
        }
        // Not listening yet, or gone: waitForFinished doubles as the pause between attempts.
        if (process->waitForFinished(50)) {
            *error = QStringLiteral("it exited: ") + processOutput();
            // The process ended before greeting, so its output is the likeliest reason and further
            // attempts are pointless.
            return false;
        }
    }
    *error = QStringLiteral("it did not greet within %1 ms").arg(kStartTimeoutMs);
    return false;
}

// pure-ftpd logs in a virtual user from its own password database, mapped onto the system user's
// ids so that files on disk belong to that user. The virtual user gets a fresh password of its
// own.
bool FtpTestServer::startPureFtpd(QString* error) {
    const QString binary = kPureFtpdRoot + QStringLiteral("/usr/sbin/pure-ftpd");
    const QString passwords = kPureFtpdRoot + QStringLiteral("/usr/bin/pure-pw");
    if (!QFile::exists(binary)) {
        *error = binary + QStringLiteral(" is missing (scripts/common.sh unpacks it: unpack_pure_ftpd)");
        return false;
    }
    // Its virtual user acts as the vsftpd test user on the disk.
    const QString realName = userName;
    // prepareVsftpdUser sets the shared password for whatever name userName holds, so the system
    // user's name is put in for the call and swapped back afterwards.
    userName = kVsftpdUser;
    const bool userReady = prepareVsftpdUser(error);
    userName = realName;
    if (!userReady)
        return false;
    // Replaces the shared system password that prepareVsftpdUser left in userPassword.
    userPassword = randomPassword();
    const passwd* account = ::getpwnam(kVsftpdUser.toLocal8Bit().constData());
    const QString database = folder->filePath(QStringLiteral("pureftpd.pdb"));
    // pure-pw reads the password twice from its input; -m writes the database that -l points
    // pure-ftpd at.
    if (!runTool(passwords,
                 {QStringLiteral("useradd"), userName, QStringLiteral("-u"), QString::number(account->pw_uid),
                  QStringLiteral("-g"), QString::number(account->pw_gid), QStringLiteral("-d"), rootPath(),
                  QStringLiteral("-f"), folder->filePath(QStringLiteral("pureftpd.passwd")), QStringLiteral("-F"),
                  database, QStringLiteral("-m")},
                 (userPassword + u'\n' + userPassword + u'\n').toUtf8(), error))
        return false;
    handOverRoot();
    for (int attempt = 0; attempt < 3; ++attempt) {
        serverPort = unusedLocalPort();
        QStringList arguments{QStringLiteral("-S"), QStringLiteral("127.0.0.1,%1").arg(serverPort),
                              QStringLiteral("-l"), u"puredb:" + database, QStringLiteral("-E"), QStringLiteral("-A"),
                              QStringLiteral("-H")};
        // -Y 2: TLS required on the control connection and, after PROT P, the data connections.
        if (setup.tls != Tls::None)
            arguments << QStringLiteral("-Y") << QStringLiteral("2") << QStringLiteral("-2")
                      << certificatePath() + u',' + keyPath();
        launch(binary, arguments);
        if (!process->waitForStarted(kStartTimeoutMs)) {
            *error = binary + QStringLiteral(" did not start");
            return false;
        }
        if (waitForGreeting(error))
            return true;
        stop();
    }
    return false;
}

// Only vsftpd and pure-ftpd serve the root as the system user, so only their roots are handed
// over. SFTP defers to its own server, and before start there is no folder to hand over.
void FtpTestServer::handOverRoot() const {
    if (sftpServer) {
        sftpServer->handOverRoot();
        return;
    }
    if ((serverKind != Kind::Vsftpd && serverKind != Kind::PureFtpd) || !folder)
        return;
    if (const passwd* account = ::getpwnam(kVsftpdUser.toLocal8Bit().constData()))
        chownTree(rootPath(), account->pw_uid, account->pw_gid);
}
