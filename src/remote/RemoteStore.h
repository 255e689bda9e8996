#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>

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

// Where a store tells what it did beyond the store itself: the lines for the activity log (a way the
// server refused and what was done instead), and the changes of existing targets, each noted before
// the command that makes it is sent.
struct StoreReport {
    std::function<void(const QString& line)> log;
    TargetChanges* changes = nullptr;

    void note() const {
        if (changes)
            changes->note();
    }
};

// A new temporary name of the pattern above.
QString newSafeUploadName();
// True for exactly the names newSafeUploadName gives.
bool isSafeUploadName(const QString& name);
