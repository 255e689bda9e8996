/*
 * Tracks, for one transfer operation, the session's current remote folder and the set of relative
 * folders known to exist, and creates missing ones from the top down before files go into them.
 * The constructor seeds the set from the remote listing. ensureExists walks a path one segment at
 * a time, and makeFolder creates each missing segment from inside its parent, noting it in the
 * write rule and manifest when they are given.
 */
#include "engine/RemoteFolders.h"

#include "engine/AppState.h"
#include "engine/EntryPaths.h"
#include "engine/RunManifest.h"
#include "engine/WriteRule.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

QString remoteFolderOf(const QString& base, const QString& relativeFolder) {
    if (relativeFolder.isEmpty())
        return base;
    // Example: base /pub with sub/Bin/ gives /pub/sub/Bin; base / gives /sub/Bin.
    const QString separator = base.endsWith(u'/') ? QString() : QStringLiteral("/");
    QString folder = base + separator + relativeFolder;
    if (folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

RemoteFolders::RemoteFolders(AppState& state, WriteRule* rule)
    : state(state), rule(rule), session(*state.FTPSession), baseFolder(remoteBaseFolder(state)) {
    // The empty path stands for the base folder itself and always counts as existing.
    existing.insert(QString());
    for (const TFldList& entry : state.RemoteFileList) {
        if (entry.isDirectory())
            existing.insert(state.FolderTable.getFolderName(entry.FldID) + entry.FName + u'/');
    }
}

void RemoteFolders::enter(const QString& folder) {
    if (folder == current)
        return;
    // Should the change fail, where the session ended up is not known.
    current.clear();
    session.enterFolder(folder);
    current = folder;
}

void RemoteFolders::ensureExists(const QString& relativeFolder) {
    if (existing.contains(relativeFolder))
        return;
    qsizetype end = 0;
    while ((end = relativeFolder.indexOf(u'/', end)) >= 0) {
        const QString path = relativeFolder.left(end + 1);
        if (!existing.contains(path)) {
            // For sub/Bin/ the search starts before the trailing slash and finds index 3, so
            // nameStart is 4: the parent is sub/ and the name is Bin.
            const qsizetype nameStart = path.lastIndexOf(u'/', path.size() - 2) + 1;
            makeFolder(path.left(nameStart), path.mid(nameStart, path.size() - nameStart - 1), path);
        }
        ++end;
    }
}

void RemoteFolders::makeFolder(const QString& parent, const QString& name, const QString& relativeFolder) {
    enter(folderOf(parent));
    try {
        session.makeFolder(name);
        ++made;
        if (rule)
            rule->noteFolderMade(folderOf(relativeFolder));
        if (manifest)
            manifest->noteFolderMade(relativeFolder.chopped(1));
        state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP MakeDir %s"), {name}));
    } catch (const FtpError& error) {
        // A folder the listing did not show (its parent could not be listed) may exist all the
        // same; that is no reason to end the run.
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
        try {
            // If entering the folder works, it exists after all and is recorded below; otherwise
            // the original mkdir error is raised, not the CWD one.
            enter(folderOf(relativeFolder));
        } catch (const FtpError&) {
            throw error;
        }
    }
    existing.insert(relativeFolder);
}
