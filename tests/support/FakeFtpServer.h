#pragma once

#include <QProcess>
#include <QString>
#include <memory>

// A misbehaving FTP server on 127.0.0.1 for tests of the client's bounds: it answers every
// connection with one kind of endless or oversized reply, or with silence, at the greeting or at the
// first command; or it never takes a connection at all; or it holds a short conversation and
// mishandles commands sent together (where "when" does not matter).
// It is a small Python process, stopped by its process id when the object goes.
class FakeFtpServer {
public:
    enum class Behaviour {
        EndlessLine,          // "220 " followed by bytes that never end in a line break
        EndlessMultiLine,     // "220-..." lines that never close the reply
        EndlessPreliminary,   // "120 ..." replies that never give way to a final one
        SlowMultiLine,        // one "220-..." line every 100 ms, each in time, the reply never ending
        PreliminaryThenFinal, // exactly ten "120 ..." replies, then "220 ..."
        Silent,               // takes the connection and never sends a byte
        NeverAccepts,         // listens with its queue full: a connection is never even taken
        // A server that logs anybody in and answers the usual commands with success, but reads
        // commands sent together in its own way: ...
        FirstLineOfEachRead, // ... it answers the first line of each read and drops the rest
        ReversedBatches,     // ... it answers the lines of one read last first
        BatchesOnlyAtLogin,  // ... it answers "TYPE I", "PWD", "SYST" in order, any other batch with
                             // a "200" for each line
    };
    enum class When { AtGreeting, AtFirstCommand };

    FakeFtpServer(Behaviour behaviour, When when);
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;
    ~FakeFtpServer();

    bool start(QString* error);
    quint16 port() const { return serverPort; }

private:
    Behaviour behaviour;
    When when;
    std::unique_ptr<QProcess> process;
    quint16 serverPort = 0;
};
