#pragma once

#include "RecordingLogTarget.h"
#include "RecordingUserInterface.h"
#include "TestCertificateGate.h"
#include "TestHostKeyGate.h"
#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

class FtpTestServer;

// The engine at work between a local folder and a test server: a local folder, a temp folder and a
// backup folder below one temporary folder, the state, and its log.
class UploadRig {
public:
    UploadRig();

    QString localRoot() const { return dir.filePath(QStringLiteral("local")) + u'/'; }
    QString tempFolder() const { return dir.filePath(QStringLiteral("temp")) + u'/'; }
    QString backupFolder() const { return dir.filePath(QStringLiteral("Bck")) + u'/'; }

    void writeLocal(const QString& relativePath, const QByteArray& content, const QDateTime& time);
    // Gives a local folder its time, after everything inside it has been written.
    void setLocalFolderTime(const QString& relativeFolder, const QDateTime& time);

    // Runs the connection check against the server in the remote folder, as the program does at
    // start, trusting the server's own certificate or host key; the log starts afresh afterwards. False when
    // the server could not be used. viaPort: the port of a relay in front of the server, when not 0.
    bool connect(const FtpTestServer& server, const QString& remoteFolder, quint16 viaPort = 0);

    // The LocalFileList index of the entry at the relative path (folders without a trailing "/"),
    // -1 when there is none.
    int localIndex(const QString& relativePath) const;
    QChar verdict(const QString& relativePath) const;
    // Every local entry as "verdict path", in list order.
    QStringList verdicts() const;
    // The log lines written since the connection, oldest first.
    QStringList logLines() const;
    void clearLog() { log.lines.clear(); }
    // The "*.7z" files of the backup folder, by name.
    QStringList archives() const;

    QTemporaryDir dir;
    RecordingUserInterface ui;
    AppState state{ui, remoteSessionFactory()};
    RecordingLogTarget log;
    TestCertificateGate gate;
    TestHostKeyGate hostKeys;
};

// A file below the server's root on its disk, with its time; the server's user is made its owner.
void writeServerFile(const FtpTestServer& server, const QString& relativePath, const QByteArray& content,
                     const QDateTime& time);
void setServerTime(const FtpTestServer& server, const QString& relativePath, const QDateTime& time);
QByteArray readServerFile(const FtpTestServer& server, const QString& relativePath);
bool serverHas(const FtpTestServer& server, const QString& relativePath);
// Every file below the folder of the server (relative paths, sorted).
QStringList serverFiles(const FtpTestServer& server, const QString& folder);
// Every file below a local folder (relative paths, sorted).
QStringList filesBelow(const QString& folder);

// The tree most upload tests start from, below the remote folder www/ on the server:
//   index.html, same.txt, remote-only.txt, sub/a.txt, sub/keep.txt
// and in the local folder:
//   index.html, sub/a.txt         changed, newer than on the server (">")
//   same.txt, sub/keep.txt        as on the server ("=")
//   new.txt, docs/readme.txt      new ("N"); the folder docs sorts before its file
//   sub/Bin/app.exe               new; the folder Bin sorts after its file
// Times lie far enough apart for a listing that gives only the day.
namespace StandardTree {
inline const QDateTime kServerTime(QDate(2023, 1, 10), QTime(12, 0));
inline const QDateTime kLocalChangeTime(QDate(2023, 2, 10), QTime(12, 0));
inline const QDateTime kLocalFolderTime(QDate(2022, 6, 1), QTime(12, 0));
inline const QByteArray kOldIndex("<p>old index</p>");
inline const QByteArray kNewIndex("<p>the new index page</p>");
inline const QByteArray kOldA("old a");
inline const QByteArray kNewA("a, as changed locally");

void writeServer(const FtpTestServer& server);
void writeLocal(UploadRig& rig);
// What the local side holds, file by file, as relative path and content.
QList<QPair<QString, QByteArray>> localFiles();
// The log lines of an upload run over the tree, oldest first, from the fetches of the replaced
// files to the relisting of the server (the local list's reload logs nothing).
QStringList runLogLines(const QString& localRoot, const QString& tempFolder, const QString& archive);
} // namespace StandardTree
