#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// The record of what one run did on the server, kept as a small text file inside the run's backup
// archive beside the files it replaced, so that Roll Back can undo the whole run: put back what was
// replaced or removed, remove what was added, and the folders the run made once they are empty.

// The manifest's name inside the archive: a dot-name no site keeps, so that nobody takes it for a
// file of theirs, and one Roll Back never puts on the server.
inline constexpr char kRunManifestName[] = ".kestrune-run.txt";

// The most a manifest may hold: far more than any run records, far less than what a crafted archive
// could make the reader hold in memory.
inline constexpr qint64 kLargestRunManifest = qint64(64) << 20;
inline constexpr int kLongestManifestLine = 64 * 1024;

enum class RunAction { replaced, added, removed, folderMade, folderRemoved };

// One thing the run did to one path below the remote folder ("sub/a.txt", folders without "/").
struct RunRecord {
    RunAction action = RunAction::replaced;
    QString path;
    // Only for an added file: the size and the time the run gave it.
    qint64 size = -1;
    QDateTime time;

    bool operator==(const RunRecord&) const = default;
};

// The server a run worked on, as the site names it.
struct RunServer {
    QString protocol;
    QString host;
    int port = 0;

    bool operator==(const RunServer&) const = default;
    // "ftp://host:port", as the user reads it.
    QString shown() const;
};

class RemoteSession;

// The server the session works on, as a manifest names it.
RunServer runServerOf(const RemoteSession& session);

// A manifest as read back: a plain value.
struct RunManifestContents {
    RunServer server;
    // Absolute, as the run addressed it ("/www").
    QString remoteFolder;
    QDateTime time;
    QList<RunRecord> records;

    QStringList pathsOf(RunAction action) const;
};

// The manifest of the run under way. The connections of a run record what they did at once, so
// every record goes through the mutex; the server, folder and time are fixed when it is made.
class RunManifest {
public:
    RunManifest(const RunServer& server, const QString& remoteFolder, const QDateTime& time);

    void noteReplaced(const QString& path);
    void noteAdded(const QString& path, qint64 size, const QDateTime& time);
    void noteRemoved(const QString& path);
    void noteFolderMade(const QString& path);
    void noteFolderRemoved(const QString& path);

    // True once anything has been recorded.
    bool anyRecord() const;
    RunManifestContents contents() const;
    QByteArray toText() const;

private:
    void note(RunRecord record);

    const RunServer server;
    const QString remoteFolder;
    const QDateTime time;
    mutable std::mutex mutex;
    // Guarded by mutex.
    QList<RunRecord> records;
};

// Writes the contents as the manifest's text.
QByteArray runManifestText(const RunManifestContents& contents);

// Reads a manifest's text. An archive can be anything: a text beyond the caps, a line that is not
// one of the manifest's, or a path that could reach outside the remote folder (absolute, "..", an
// empty name) raises ArchiveError.
RunManifestContents parseRunManifest(const QByteArray& text);

// The manifest of the archive, when it holds one (archives written before runs kept one do not).
// Raises ArchiveError when the archive cannot be read or its manifest is damaged.
std::optional<RunManifestContents> readRunManifest(const QString& archivePath);

// Puts the manifest into the finished archive: the archive is written again with it, under a name
// no rollback takes, and renamed over the old one only when complete, so that the backup is never
// without the files it held. Raises ArchiveError, leaving the archive as it was.
void addRunManifest(const QString& archivePath, const RunManifestContents& contents);

// The user's files in the archive, the manifest left out.
QStringList archivedUserFiles(const QString& archivePath);
