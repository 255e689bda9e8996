#pragma once

#include "FtpTestServer.h"
#include "RecordingLogTarget.h"
#include "RecordingUserInterface.h"
#include "TestCertificateGate.h"
#include "engine/AppState.h"
#include "ftp/TlsRunRecord.h"
#include "protocols/RemoteSessionFactory.h"

#include <QMap>
#include <QString>
#include <QStringList>

// A state whose session is logged in to a test server, as the connection check leaves it, with the
// given number of simultaneous connections, the server's own certificate trusted through a counting
// gate, and a log that records the lines written after the login (oldest first in logLines).
class SessionState {
public:
    SessionState();
    ~SessionState();
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // False when the session did not get in.
    bool connect(const FtpTestServer& server, int connections, const QString& remoteFolder = QString());
    QStringList logLines() const;

    RecordingUserInterface ui;
    // What the session's connections learnt about encryption, as the factory keeps it for a run.
    TlsRunRecord tlsRunRecord;
    AppState state{ui, remoteSessionFactory()};
    RecordingLogTarget log;
    TestCertificateGate gate;
};

// The commands a server logged (Setup::logCommands), by the connection that sent them (the client's
// port for pyftpdlib, the serving process for vsftpd), each in the order received.
QMap<QString, QStringList> commandsByConnection(FtpTestServer& server);
// How many connections sent a command beginning with one of the verbs.
int connectionsSending(const QMap<QString, QStringList>& commands, const QStringList& verbs);
