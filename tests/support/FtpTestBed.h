#pragma once

#include "FtpTestServer.h"

#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "util/Errors.h"

class CertificateGate;
class FtpClient;

// The test servers, started once for a test program; tests choose one by the "server" column of
// their data table. The TLS servers (vsftpd, pyftpdlib and pure-ftpd requiring explicit TLS on
// control and data connections, and vsftpd with implicit TLS) are started only for programs that
// ask for them.
class FtpTestBed {
public:
    // Starts the plain servers, and the TLS ones too when asked; false, with the reason, when one
    // cannot be started.
    // With SFTP, the SFTP servers as well ("sshd", "proftpd-sftp").
    bool start(QString* error, bool withTls = false, bool withSftp = false);
    void stop();

    // Adds the "server" column and one row for each server, tagged with its name; with TLS also a
    // row for each TLS server ("vsftpd-tls", "pyftpdlib-tls", "pure-ftpd-tls", "vsftpd-implicit").
    static void addServerRows(bool withTls = false, bool withSftp = false);
    // The tags of the rows addServerRows adds.
    static QStringList serverNames(bool withTls = false, bool withSftp = false);
    // The server of the current data row, its root folder emptied.
    FtpTestServer& freshServer();
    // The named server (a row tag of addServerRows), its root folder emptied.
    FtpTestServer& freshServer(const QString& name);

    // A client connected to the server and logged in, with the encryption the server requires and
    // the gate (which must outlive the client) for its certificate. Raises FtpError when that fails.
    static std::unique_ptr<FtpClient> loggedIn(const FtpTestServer& server, CertificateGate* gate = nullptr);

private:
    std::map<QString, std::unique_ptr<FtpTestServer>> servers;
};

// Sets a file's modification time; false when the system refuses.
bool setFileTime(const QString& path, const QDateTime& time);

// The FtpError the call raises, or nothing when it succeeds.
template <typename Call> std::optional<FtpError> ftpErrorOf(Call call) {
    try {
        call();
    } catch (const FtpError& error) {
        return error;
    }
    return std::nullopt;
}
