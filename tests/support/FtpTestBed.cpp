#include "FtpTestBed.h"

#include "ftp/FtpClient.h"

#include <QDir>
#include <QFile>
#include <QTest>

bool FtpTestBed::start(QString* error) {
    pyftpdlib = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib);
    vsftpd = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Vsftpd);
    return pyftpdlib->start(error) && vsftpd->start(error);
}

void FtpTestBed::stop() {
    pyftpdlib.reset();
    vsftpd.reset();
}

void FtpTestBed::addServerRows() {
    QTest::addColumn<QString>("server");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd");
}

FtpTestServer& FtpTestBed::freshServer() {
    QFETCH(QString, server);
    return freshServer(server);
}

FtpTestServer& FtpTestBed::freshServer(const QString& name) {
    FtpTestServer& chosen = name == u"vsftpd" ? *vsftpd : *pyftpdlib;
    QDir root(chosen.rootPath());
    for (const QFileInfo& entry :
         root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    return chosen;
}

std::unique_ptr<FtpClient> FtpTestBed::loggedIn(const FtpTestServer& server) {
    auto client = std::make_unique<FtpClient>();
    client->connectToHost(server.host(), server.port());
    client->login(server.user(), server.password().toUtf8());
    return client;
}

bool setFileTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}
