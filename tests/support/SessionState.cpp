/*
 * Sets up an AppState whose FTP session logs in to a test server. It also turns the server's
 * command log into per-connection command lists. Call connect before using state.FTPSession. The
 * log target stays attached for the object's lifetime.
 */
#include "SessionState.h"

#include "ftp/FtpSession.h"

#include <QRegularExpression>

SessionState::SessionState() {
    state.ActivityLog.attachTarget(&log);
}

SessionState::~SessionState() {
    // The members are destroyed after this body, with log destroyed before state, so the target is
    // detached first to keep the state from pointing at a dead target.
    state.ActivityLog.attachTarget(nullptr);
}

bool SessionState::connect(const FtpTestServer& server, int connections, const QString& remoteFolder) {
    state.settings.FTPConnections = connections;
    state.settings.FTPParams = server.params(remoteFolder);
    gate.trusted = {server.certificate()};
    state.certificateGate = &gate;
    // The tls record and the gate are set before Execute, so the login itself already uses them.
    auto session = std::make_unique<TFTPNonThrd>(state.translator, ui, state.settings.FTPParams);
    session->setTlsRunRecord(&tlsRunRecord);
    state.FTPSession = std::move(session);
    state.FTPSession->setCertificateGate(state.certificateGate);
    state.FTPSession->setNotice([this](const QString& line) { state.ActivityLog.addLog(line); });
    state.FTPSession->Execute();
    // Login lines are discarded, so the log holds only what tests do after connecting.
    log.lines.clear();
    return state.FTPSession->FTPConnectionState() == FCOK;
}

QStringList SessionState::logLines() const {
    QStringList lines = log.lines;
    // The target prepends each line, so reversing the list gives oldest first.
    std::reverse(lines.begin(), lines.end());
    return lines;
}

QMap<QString, QStringList> commandsByConnection(FtpTestServer& server) {
    // pyftpdlib: "127.0.0.1:40112-[user] <- LIST"; vsftpd: "[pid 12] [user] FTP command: Client "...", "LIST"".
    static const QRegularExpression pyftpdlibLine(QStringLiteral(R"re(127\.0\.0\.1:(\d+)-\S* <- (.*)$)re"));
    static const QRegularExpression vsftpdLine(
        QStringLiteral(R"re(\[pid (\d+)\].*FTP command: Client "[^"]*", "(.*)"$)re"));
    QMap<QString, QStringList> commands;
    for (const QString& line : server.commandLog().split(u'\n')) {
        // A line matching neither format, such as a blank line or a non-command line, is skipped.
        // Group 1 is the port or pid and group 2 is the command.
        QRegularExpressionMatch match = pyftpdlibLine.match(line.trimmed());
        if (!match.hasMatch())
            match = vsftpdLine.match(line.trimmed());
        if (match.hasMatch())
            commands[match.captured(1)].append(match.captured(2));
    }
    return commands;
}

// Each connection counts once however many matching commands it sent. The match is a
// case-sensitive prefix test, so the verb "LIST" also matches "LIST -a".
int connectionsSending(const QMap<QString, QStringList>& commands, const QStringList& verbs) {
    int count = 0;
    for (const QStringList& sent : commands) {
        const bool sends = std::any_of(sent.begin(), sent.end(), [&verbs](const QString& command) {
            return std::any_of(verbs.begin(), verbs.end(),
                               [&command](const QString& verb) { return command.startsWith(verb); });
        });
        count += sends ? 1 : 0;
    }
    return count;
}
