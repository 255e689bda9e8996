#pragma once

#include "FtpTestServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Two sites in one working folder, each on a server of its own on 127.0.0.1: "Default" (params.txt)
// and "client" (sites/client.txt), each with its own local, temp and backup folder below the working
// folder ("default-local/", "client-Bck/", ...). Both servers hold www/page.html, older than the
// local page.html, whose text names its site; each local folder also holds a new file only-<site>.txt.
class TwoSites {
public:
    static inline const QString kClient = QStringLiteral("client");

    TwoSites()
        : servers{FtpTestServer(FtpTestServer::Kind::Pyftpdlib),
                  FtpTestServer(FtpTestServer::Kind::Pyftpdlib)} {}

    bool start(QString* error);
    // Writes both trees on both servers and locally, and both settings files, into the folder.
    void prepare(const QString& workFolder);

    FtpTestServer& serverOf(const QString& site) { return servers[site == kClient ? 1 : 0]; }
    // "default" or "client": the start of each site's folder names and of its files' texts.
    static QString keyOf(const QString& site) {
        return site == kClient ? kClient : QStringLiteral("default");
    }
    QString folderOf(const QString& site, const QString& kind) const {
        return work + u'/' + keyOf(site) + u'-' + kind + u'/';
    }
    QString localOf(const QString& site) const { return folderOf(site, QStringLiteral("local")); }
    QString backupOf(const QString& site) const { return folderOf(site, QStringLiteral("Bck")); }
    // The page as each side holds it before any upload.
    static QByteArray oldPage(const QString& site) { return "old page of " + keyOf(site).toUtf8(); }
    static QByteArray newPage(const QString& site) { return "new page of " + keyOf(site).toUtf8(); }
    QByteArray serverPage(const QString& site);
    // The "*.7z" archives of the site's backup folder.
    QStringList archivesOf(const QString& site) const;

private:
    FtpTestServer servers[2];
    QString work;
};
