/*
 * Keeps one started FtpTestServer per row tag in a map, built from three fixed name lists. Tests
 * add their data rows with addServerRows, then fetch the server for the current row with
 * freshServer. freshServer empties that server's root folder, so each test begins with an empty
 * tree while the servers themselves keep running. The servers live until stop clears the map or
 * the bed is destroyed, and their destructors then stop them.
 */
#include "FtpTestBed.h"

#include "ftp/FtpClient.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QStringList kPlainServers{QStringLiteral("pyftpdlib"), QStringLiteral("vsftpd")};
const QStringList kTlsServers{QStringLiteral("vsftpd-tls"), QStringLiteral("pyftpdlib-tls"),
                              QStringLiteral("pure-ftpd-tls"), QStringLiteral("vsftpd-implicit")};
const QStringList kSftpServers{QStringLiteral("sshd"), QStringLiteral("proftpd-sftp")};

// Builds the server from its tag. The two SFTP names map straight to a kind. Otherwise the suffix
// picks the TLS mode ("-tls" explicit, "-implicit" implicit) and the prefix picks the program, so
// "pure-ftpd-tls" gives PureFtpd with explicit TLS and any other prefix falls back to pyftpdlib.
std::unique_ptr<FtpTestServer> makeServer(const QString& name) {
    using Kind = FtpTestServer::Kind;
    if (name == u"sshd")
        return std::make_unique<FtpTestServer>(Kind::Sshd);
    if (name == u"proftpd-sftp")
        return std::make_unique<FtpTestServer>(Kind::ProftpdSftp);
    FtpTestServer::Setup setup;
    if (name.endsWith(u"-tls"))
        setup.tls = FtpTestServer::Tls::Explicit;
    else if (name.endsWith(u"-implicit"))
        setup.tls = FtpTestServer::Tls::Implicit;
    const Kind kind = name.startsWith(u"vsftpd")      ? Kind::Vsftpd
                      : name.startsWith(u"pure-ftpd") ? Kind::PureFtpd
                                                      : Kind::Pyftpdlib;
    return std::make_unique<FtpTestServer>(kind, setup);
}

} // namespace

// Starts the servers in list order and stops at the first failure, whose message is left in error;
// servers already started stay in the map.
bool FtpTestBed::start(QString* error, bool withTls, bool withSftp) {
    for (const QString& name : serverNames(withTls, withSftp)) {
        auto server = makeServer(name);
        if (!server->start(error))
            return false;
        servers[name] = std::move(server);
    }
    return true;
}

void FtpTestBed::stop() {
    servers.clear();
}

QStringList FtpTestBed::serverNames(bool withTls, bool withSftp) {
    QStringList names = kPlainServers;
    if (withTls)
        names += kTlsServers;
    if (withSftp)
        names += kSftpServers;
    return names;
}

void FtpTestBed::addServerRows(bool withTls, bool withSftp) {
    QTest::addColumn<QString>("server");
    for (const QString& name : serverNames(withTls, withSftp))
        QTest::newRow(qPrintable(name)) << name;
}

FtpTestServer& FtpTestBed::freshServer() {
    // QFETCH reads the "server" column of the current data row, so this overload works only inside
    // a test function whose data came from addServerRows.
    QFETCH(QString, server);
    return freshServer(server);
}

FtpTestServer& FtpTestBed::freshServer(const QString& name) {
    const auto found = servers.find(name);
    if (found == servers.end())
        qFatal("test server %s was not started", qPrintable(name));
    FtpTestServer& chosen = *found->second;
    QDir root(chosen.rootPath());
    // Hidden and system entries are listed as well, so nothing survives. A symbolic link to a
    // folder is removed as a link, leaving the folder it points to untouched.
    for (const QFileInfo& entry :
         root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    return chosen;
}

// Only the encryption is taken from the server's params. If connectToHost or login raises, the
// client is destroyed with the unwinding.
std::unique_ptr<FtpClient> FtpTestBed::loggedIn(const FtpTestServer& server, CertificateGate* gate) {
    auto client = std::make_unique<FtpClient>();
    FtpClientOptions options;
    options.encryption = server.params().Encryption;
    options.gate = gate;
    client->setOptions(options);
    client->connectToHost(server.host(), server.port());
    client->login(server.user(), server.password().toUtf8());
    return client;
}

bool setFileTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    // QFileDevice::setFileTime works only on an open file.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}
