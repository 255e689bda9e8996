/*
 * Makes the factory that turns settings into a session: SFTP settings get an SFTP session, every
 * other protocol an FTP session.
 */
#include "protocols/RemoteSessionFactory.h"

#include "ftp/FtpSession.h"
#include "ftp/TlsRunRecord.h"
#include "sftp/SftpRemoteSession.h"

#include <memory>

RemoteSessionFactory remoteSessionFactory() {
    // The lambda holds the record through a shared pointer, so all of its copies share one record
    // for the run.
    auto tlsRunRecord = std::make_shared<TlsRunRecord>();
    return [tlsRunRecord](Translator& translator, UserInterface& ui,
                          TFTPConnectionParams settings) -> std::unique_ptr<RemoteSession> {
        if (settings.Protocol == RemoteProtocol::sftp)
            return std::make_unique<SftpRemoteSession>(translator, ui, std::move(settings));
        auto session = std::make_unique<TFTPNonThrd>(translator, ui, std::move(settings));
        // The session gets a plain pointer, not a share of the record.
        session->setTlsRunRecord(tlsRunRecord.get());
        return session;
    };
}
