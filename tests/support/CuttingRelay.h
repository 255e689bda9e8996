#pragma once

#include <QProcess>
#include <QString>
#include <memory>

// A relay on 127.0.0.1 in front of a plain test server's control port that breaks connections off
// as a failing link would, at a chosen command: when the client sends a command with the verb, the
// relay closes both sides before the server sees it, so the command never gets its reply. Such
// commands are counted over the relay's life, all connections together; those numbered from
// firstCut on, cuts of them, are cut, and every other command passes. Data connections go straight
// to the server (the client opens them to the control connection's peer address, 127.0.0.1 here).
// It is a small Python process, stopped by its process id when the object goes.
//
// Made with the server's port alone, the relay reads nothing and carries any bytes (SSH, whose
// commands are encrypted), and breaks off only when the test says so (cutNow).
class CuttingRelay {
public:
    CuttingRelay(quint16 serverPort, const QString& verb, int firstCut, int cuts = 1);
    explicit CuttingRelay(quint16 serverPort);
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;
    ~CuttingRelay();

    bool start(QString* error);
    quint16 port() const { return relayPort; }
    // The connections cut so far.
    int cutsMade();
    // Closes both sides of every connection the relay carries at this moment, and returns once they
    // are closed: how many there were, -1 when the relay did not answer. With refuseLater the relay
    // also stops listening, so that a new connection is refused, as from a server that went away for
    // good. May be called from any thread.
    int cutNow(bool refuseLater = false);

private:
    quint16 serverPort;
    QString verb;
    int firstCut;
    int cuts;
    std::unique_ptr<QProcess> process;
    quint16 relayPort = 0;
    // Where cutNow's orders go (the relay that cuts when told).
    quint16 controlPort = 0;
    int cutLines = 0;
};
