/*
 * Test harness around one application state. UploadRig points the state's folders, log and host
 * gates at its own members, writes local files with chosen times, connects to a test server, and
 * reads back the verdict for each file and the log. The free functions do the same file work
 * inside a server's root. StandardTree holds one fixed local and remote layout together with the
 * log its upload is expected to produce.
 */
#include "UploadRig.h"

#include "FtpTestServer.h"
#include "TestFiles.h"
#include "engine/ConnectionCheck.h"

#include <QDir>
#include <QDirIterator>

// The state keeps pointers to this object's log and gates, so those pointers are valid only while
// the rig exists.
UploadRig::UploadRig() {
    QDir().mkpath(localRoot());
    state.settings.lfolder = localRoot();
    state.settings.lFldTemp = tempFolder();
    state.settings.lFldBck = backupFolder();
    state.ActivityLog.attachTarget(&log);
    state.certificateGate = &gate;
    state.hostKeyGate = &hostKeys;
    // The tests compare the one-connection order of the log; those of several connections say so.
    state.settings.FTPConnections = 1;
}

void UploadRig::writeLocal(const QString& relativePath, const QByteArray& content, const QDateTime& time) {
    // The time is set after writing, because the write itself would leave the current time on the
    // file.
    writeFileBytes(localRoot() + relativePath, content);
    setModificationTime(localRoot() + relativePath, time);
}

void UploadRig::setLocalFolderTime(const QString& relativeFolder, const QDateTime& time) {
    setModificationTime(localRoot() + relativeFolder, time);
}

bool UploadRig::connect(const FtpTestServer& server, const QString& remoteFolder, quint16 viaPort) {
    // Before the check runs, the gates are set to accept only this server's certificate and
    // host-key fingerprint, so the check completes without asking a user.
    gate.trusted = {server.certificate()};
    hostKeys.trusted = server.hostKeyFingerprint();
    state.settings.FTPParams = server.params(remoteFolder);
    // A nonzero viaPort swaps in another port on the same host, such as the port of a delay proxy
    // in front of the server.
    if (viaPort != 0)
        state.settings.FTPParams.Port = viaPort;
    const bool connected = runConnectionCheck(state, state.settings.FTPParams);
    // The check's own log lines are dropped, so later logLines() calls show only what happened
    // after connecting.
    log.lines.clear();
    // Returns true only when the check succeeded and the session also reports the connected state
    // FCOK.
    return connected && state.FTPSession->FTPConnectionState() == FCOK;
}

// Searches the local list linearly, matching folder name plus file name, and returns -1 when no
// entry matches.
int UploadRig::localIndex(const QString& relativePath) const {
    const TFileList& list = state.LocalFileList;
    for (int i = 0; i < list.count(); ++i) {
        if (state.FolderTable.getFolderName(list.at(i).FldID) + list.at(i).FName == relativePath)
            return i;
    }
    return -1;
}

QChar UploadRig::verdict(const QString& relativePath) const {
    const int index = localIndex(relativePath);
    // A null QChar means the path is not in the local list.
    return index < 0 ? QChar() : state.LocalFileList.at(index).Action;
}

// Produces one "action folder+name" string per local entry, in list order.
QStringList UploadRig::verdicts() const {
    QStringList result;
    for (const TFldList& entry : state.LocalFileList)
        result.append(entry.Action + QStringLiteral(" ") + state.FolderTable.getFolderName(entry.FldID) +
                      entry.FName);
    return result;
}

QStringList UploadRig::logLines() const {
    QStringList lines;
    // Returns the stored lines in reverse order.
    for (auto it = log.lines.crbegin(); it != log.lines.crend(); ++it)
        lines.append(*it);
    return lines;
}

QStringList UploadRig::archives() const {
    // Unlike TwoSites::archivesOf, this also lists hidden archive files.
    return QDir(backupFolder()).entryList({QStringLiteral("*.7z")}, QDir::Files | QDir::Hidden, QDir::Name);
}

void writeServerFile(const FtpTestServer& server, const QString& relativePath, const QByteArray& content,
                     const QDateTime& time) {
    const QString path = server.rootPath() + u'/' + relativePath;
    writeFileBytes(path, content);
    setModificationTime(path, time);
    server.handOverRoot();
}

void setServerTime(const FtpTestServer& server, const QString& relativePath, const QDateTime& time) {
    setModificationTime(server.rootPath() + u'/' + relativePath, time);
}

QByteArray readServerFile(const FtpTestServer& server, const QString& relativePath) {
    return readFileBytes(server.rootPath() + u'/' + relativePath);
}

bool serverHas(const FtpTestServer& server, const QString& relativePath) {
    return QFileInfo::exists(server.rootPath() + u'/' + relativePath);
}

QStringList serverFiles(const FtpTestServer& server, const QString& folder) {
    return filesBelow(server.rootPath() + u'/' + folder);
}

// Paths are relative to the folder and sorted, so comparisons do not depend on the order in which
// the file system lists entries.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    files.sort();
    return files;
}

namespace StandardTree {

// All files are written before the folder times are set, because writing a new file would move its
// folder's time again.
void writeServer(const FtpTestServer& server) {
    writeServerFile(server, QStringLiteral("www/index.html"), kOldIndex, kServerTime);
    writeServerFile(server, QStringLiteral("www/same.txt"), "same", kServerTime);
    writeServerFile(server, QStringLiteral("www/remote-only.txt"), "kept", kServerTime);
    writeServerFile(server, QStringLiteral("www/sub/a.txt"), kOldA, kServerTime);
    writeServerFile(server, QStringLiteral("www/sub/keep.txt"), "keep", kServerTime);
    setServerTime(server, QStringLiteral("www/sub"), kServerTime);
    setServerTime(server, QStringLiteral("www"), kServerTime);
}

// Each pair is a path below the local root and its content. The app.exe entry passes an explicit
// length of 12, so its embedded zero bytes are kept instead of ending the string.
QList<QPair<QString, QByteArray>> localFiles() {
    return {{QStringLiteral("index.html"), kNewIndex},
            {QStringLiteral("same.txt"), "same"},
            {QStringLiteral("new.txt"), "brand new"},
            {QStringLiteral("docs/readme.txt"), "read me"},
            {QStringLiteral("sub/a.txt"), kNewA},
            {QStringLiteral("sub/keep.txt"), "keep"},
            {QStringLiteral("sub/Bin/app.exe"), QByteArray("MZ\x90\0\x03\0binary", 12)}};
}

// The expected log for uploading StandardTree over one connection. It lists GETs of the two files
// the upload replaces into the temp folder first, then the backup archive, then the folders and
// files sent, and it ends with a listing.
QStringList runLogLines(const QString& localRoot, const QString& tempFolder, const QString& archive) {
    return {
        "FTP GET index.html -> " + tempFolder + "index.html",
        "FTP GET sub/a.txt -> " + tempFolder + "sub/a.txt",
        "FTP Backup " + archive,
        "FTP MakeDir docs",
        "FTP PUT " + localRoot + "index.html -> index.html",
        "FTP PUT " + localRoot + "new.txt -> new.txt",
        "FTP PUT " + localRoot + "docs/readme.txt -> readme.txt",
        "FTP MakeDir Bin",
        "FTP PUT " + localRoot + "sub/Bin/app.exe -> app.exe",
        "FTP PUT " + localRoot + "sub/a.txt -> a.txt",
        "FTP List",
    };
}

void writeLocal(UploadRig& rig) {
    for (const auto& [path, content] : localFiles()) {
        // same.txt and sub/keep.txt get the server's time as well as its content, so they count as
        // unchanged; the other files get the newer local change time.
        const bool unchanged = path == u"same.txt" || path == u"sub/keep.txt";
        rig.writeLocal(path, content, unchanged ? kServerTime : kLocalChangeTime);
    }
    // Older than the server's folders: they are "<", neither fetched nor made.
    for (const char* folder : {"docs", "sub/Bin", "sub"})
        rig.setLocalFolderTime(QLatin1String(folder), kLocalFolderTime);
}

} // namespace StandardTree
