#pragma once

#include "ftp/FtpSession.h"
#include "remote/RemoteSession.h"

// The FTP client behind a session the tests made with the FTP factory: what a test counts or breaks
// on purpose (the commands sent, a closed control connection) belongs to the protocol.
inline FtpClient& ftpClientOf(RemoteSession& session) {
    return dynamic_cast<TFTPNonThrd&>(session).iFTP();
}
