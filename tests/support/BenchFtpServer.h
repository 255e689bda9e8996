#pragma once

#include "settings/AppSettings.h"

#include <QProcess>
#include <QString>

// pyftpdlib in a process of its own for the benchmarks, logging every command to a file; the user
// "bench" with a random password, its root the folder given; stopped by its process id.
class BenchServer {
public:
    // certificate: a PEM file holding the certificate and its key, or empty for plain FTP.
    BenchServer(const QString& root, const QString& logFile, const QString& certificate);
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    bool isRunning() const { return port != 0; }
    // The settings that reach it, in the remote folder /www.
    TFTPConnectionParams params() const;
    // Commands received so far: pyftpdlib logs each as a "<- " line.
    qint64 commandsReceived() const;

private:
    QProcess process;
    QString logPath;
    QString password;
    quint16 port = 0;
};
