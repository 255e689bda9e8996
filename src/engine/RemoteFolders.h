#pragma once

#include <QSet>
#include <QString>

struct AppState;
class RemoteSession;
class RunManifest;
class WriteRule;

// The remote folder of a relative folder path: the base, a "/" unless the base ends with one, and
// the relative path without its trailing "/"; the base itself for the empty relative path.
QString remoteFolderOf(const QString& base, const QString& relativeFolder);

// The remote folders as one transfer operation sees them: where the session is (so that it changes
// folder only when it must) and which folders below the remote base folder exist (so that a file is
// never sent into a folder that is missing, whatever order the entries come in).
//
// Owned by the thread of the session's own connection, which alone may change it; base() is fixed
// when it is made, before a run's other connections start, and they read only that.
class RemoteFolders {
public:
    // Every folder of RemoteFileList counts as existing. Where the session is, is not known yet.
    // Each folder made is noted in the run's write rule, when given: what goes into it is the run's.
    explicit RemoteFolders(AppState& state, WriteRule* rule = nullptr);
    RemoteFolders(const RemoteFolders&) = delete;
    RemoteFolders& operator=(const RemoteFolders&) = delete;

    const QString& base() const { return baseFolder; }
    QString folderOf(const QString& relativeFolder) const {
        return remoteFolderOf(baseFolder, relativeFolder);
    }

    // Changes the session's current folder to the absolute folder unless it is there already.
    void enter(const QString& folder);
    // Creates, from the top down, each folder of the relative path (such as sub/Bin/) that is not
    // known to exist, logging "FTP MakeDir <name>" for each. Raises FtpError when one cannot be
    // made.
    void ensureExists(const QString& relativeFolder);
    // Whether the relative folder (such as sub/Bin/) is known to exist: listed, or made by this object.
    bool exists(const QString& relativeFolder) const { return existing.contains(relativeFolder); }
    // After a new login the session is somewhere else: the next enter changes folder whatever it was.
    void forgetPlace() { current.clear(); }
    // Folders this object made on the server.
    int foldersMade() const { return made; }
    // Each folder made from then on is recorded in the run's manifest as well.
    void setManifest(RunManifest* value) { manifest = value; }

private:
    void makeFolder(const QString& parent, const QString& name, const QString& relativeFolder);

    AppState& state;
    WriteRule* rule;
    RunManifest* manifest = nullptr;
    RemoteSession& session;
    QString baseFolder;
    // Empty while unknown.
    QString current;
    // Relative folder paths (as in the folder table) known to exist on the server.
    QSet<QString> existing;
    int made = 0;
};
