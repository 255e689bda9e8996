#pragma once

#include "FtpTestServer.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "util/Errors.h"

class FtpClient;

// Both test servers, started once for a test program; tests choose one by the "server" column of
// their data table.
class FtpTestBed {
public:
    // Starts both servers; false, with the reason, when one cannot be started.
    bool start(QString* error);
    void stop();

    // Adds the "server" column and one row for each server, tagged with its name.
    static void addServerRows();
    // The server of the current data row, its root folder emptied.
    FtpTestServer& freshServer();
    // The named server ("pyftpdlib" or "vsftpd"), its root folder emptied.
    FtpTestServer& freshServer(const QString& name);

    // A client connected to the server and logged in. Raises FtpError when that fails.
    static std::unique_ptr<FtpClient> loggedIn(const FtpTestServer& server);

private:
    std::unique_ptr<FtpTestServer> pyftpdlib;
    std::unique_ptr<FtpTestServer> vsftpd;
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
