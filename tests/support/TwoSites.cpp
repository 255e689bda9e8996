/*
 * Builds two independent sites, each with its own pyftpdlib server and local folders, and writes
 * their settings files so that an application run finds one default site and one named site. For
 * each site, prepare() resets the server's root and writes the older remote page. It then writes
 * the newer local files and a key=value settings file that points at that site's server and
 * folders.
 */
#include "TwoSites.h"

#include "TestFiles.h"
#include "UploadRig.h"

#include <QDir>

namespace {

// The server time is earlier than the local time, so each local page counts as newer than the
// remote one.
const QDateTime kServerTime(QDate(2023, 1, 10), QTime(12, 0));
const QDateTime kLocalTime(QDate(2024, 3, 5), QTime(12, 0));

} // namespace

bool TwoSites::start(QString* error) {
    // The second server starts only if the first one came up, and both report failure through the
    // same error string.
    return servers[0].start(error) && servers[1].start(error);
}

void TwoSites::prepare(const QString& workFolder) {
    work = workFolder;
    for (const QString& site : {QStringLiteral("Default"), kClient}) {
        FtpTestServer& server = serverOf(site);
        QDir(server.rootPath()).removeRecursively();
        QDir().mkpath(server.rootPath());
        writeServerFile(server, QStringLiteral("www/page.html"), oldPage(site), kServerTime);
        // The folder time is set after the file is written, because adding the file changes the
        // folder's modification time.
        setServerTime(server, QStringLiteral("www"), kServerTime);
        for (const QString& kind : {QStringLiteral("local"), QStringLiteral("temp"), QStringLiteral("Bck")})
            QDir().mkpath(folderOf(site, kind));
        writeFileBytes(localOf(site) + QStringLiteral("page.html"), newPage(site));
        setModificationTime(localOf(site) + QStringLiteral("page.html"), kLocalTime);
        writeFileBytes(localOf(site) + QStringLiteral("only-") + keyOf(site) + QStringLiteral(".txt"), "new");
        setModificationTime(localOf(site) + QStringLiteral("only-") + keyOf(site) + QStringLiteral(".txt"),
                            kLocalTime);
        const QStringList lines{
            "lfolder=" + localOf(site),
            "lFldTemp=" + folderOf(site, QStringLiteral("temp")),
            "lFldBck=" + backupOf(site),
            QStringLiteral("lSucesfullFTPConnect=1"),
            "FTP_Host=" + server.host(),
            "FTP_Port=" + QString::number(server.port()),
            "FTP_Username=" + server.user(),
            "FTP_Password=" + server.password(),
            QStringLiteral("FTP_RemoteFolder=/www"),
            QStringLiteral("lExcludedFolders="),
            QStringLiteral("lLanguage=EN"),
            QStringLiteral("FTP_Encryption=plain"),
        };
        const QString file = site == kClient ? work + QStringLiteral("/sites/client.txt")
                                             : work + QStringLiteral("/params.txt");
        QDir().mkpath(QFileInfo(file).path());
        // Lines are joined with CRLF and one more CRLF is added, so every setting line, the last
        // one included, is terminated.
        writeFileBytes(file, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
}

QByteArray TwoSites::serverPage(const QString& site) {
    return readServerFile(serverOf(site), QStringLiteral("www/page.html"));
}

// Lists the site's archives sorted by name, leaving out hidden files.
QStringList TwoSites::archivesOf(const QString& site) const {
    return QDir(backupOf(site)).entryList({QStringLiteral("*.7z")}, QDir::Files, QDir::Name);
}
