#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>

class FtpClient;
class TActivityLog;
class TFileList;
struct TFldList;
class WriteRule;

// Storing a file on the server so that its target never holds half a file: the file goes to a
// temporary name in the target's folder and is renamed over the target once the transfer is
// complete. The temporary name is ".kestrune-" followed by 32 lower-case hex digits from the
// system's cryptographic random source, then ".part": a dot-name nobody can guess while it is
// briefly reachable through a web server. This is the one place that pattern is defined.

// What the remote list shows of the file a stored file replaces.
struct ListedTarget {
    // There is such a file: only then may a refused rename be read as a server that will not
    // rename over a file (the target may be a folder, or the rename refused for reasons of its own).
    bool exists = false;
    // The permission bits, -1 when unknown or when there is no such file.
    int mode = -1;
    // A symbolic link: storing through it writes the file it points to, as it always did; a rename
    // would replace the link itself with a file.
    bool link = false;
};

// The remote list's file matching the entry (same folder, name and kind).
ListedTarget listedTarget(const TFileList& remoteList, const TFldList& entry);

// One file to store: where it comes from, where it goes, what it replaces and the modification time
// the stored file gets.
struct StoredFile {
    QString localPath;
    QString remotePath;
    ListedTarget target;
    QDateTime time;
    // The name the log lines give the file; the remote path when empty.
    QString shownName = {};

    QString nameInLog() const { return shownName.isEmpty() ? remotePath : shownName; }
};

// Whether a run has changed a file that was on the server before it: renamed over it, begun a direct
// store on it, or deleted it. Only then does the old file live on in the run's archive alone, and a
// cancelled run must keep that archive. A safe upload's own temporary file changes no target. The
// connections of a run note it at once.
class TargetChanges {
public:
    void note() { changed.store(true); }
    bool any() const { return changed.load(); }

private:
    std::atomic<bool> changed{false};
};

// A new temporary name of the pattern above.
QString newSafeUploadName();
// True for exactly the names newSafeUploadName gives.
bool isSafeUploadName(const QString& name);

// Stores the file under its remote path and gives it its time. Safe (the usual case): STOR under a
// temporary name, SITE CHMOD when the target shows a mode a new file would not get, RNFR/RNTO over
// the target (after DELE of the target where the server will not rename over a file). Where the
// server refuses SITE CHMOD, when the target is a link, or when safe is false, the file is stored
// directly under its name, which keeps an existing target's mode. A failed transfer takes its
// temporary file with it when the connection still allows. Every store passes here: the rule is asked
// about the target before anything is sent, and a target it refuses raises WriteRefused with nothing
// written, after one log line with the refusal's message. Each change of an existing target is noted
// in changes (when given) before the command that makes it is sent. Raises the failure's FtpError or
// FileError; a cancelled direct store has the client remove what the server kept of it.
void storeFile(FtpClient& ftp, TActivityLog& log, bool safe, const WriteRule& rule, const StoredFile& file,
               TargetChanges* changes = nullptr);
