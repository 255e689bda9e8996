#include "engine/FolderReload.h"

#include "engine/AppState.h"
#include "engine/DisplayList.h"
#include "engine/EntryPaths.h"
#include "engine/LocalScan.h"
#include "engine/RemoteFolders.h"
#include "engine/RemoteListing.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QHash>
#include <algorithm>

namespace {

// "a/b/" gives "a/", "a/" gives "" (the base folder).
QString parentFolderOf(const QString& folder) {
    const qsizetype slash = folder.lastIndexOf(u'/', folder.size() - 2);
    return slash < 0 ? QString() : folder.left(slash + 1);
}

// Lists the folder alone into `fresh`; what cannot be listed, or what a cancel skips, comes back
// empty and marked unlisted, with a line in the log that says why.
void listOneFolder(AppState& state, const QString& base, const QString& folder, TFileList& fresh) {
    const auto skipped = [&state, &fresh, &folder](const QString& why) {
        fresh.clear();
        fresh.markUnlisted(folder);
        state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP List: \"%s\" not reloaded: %s"),
                                               {folder.isEmpty() ? QStringLiteral("/") : folder, why}));
    };
    const QString cancelled = QStringLiteral("cancelled; refresh to see the server");
    if (state.cancel.requested()) {
        skipped(cancelled);
        return;
    }
    try {
        // A folder is named from the base folder; a step before may have left the session elsewhere.
        state.FTPSession->enterFolder(base);
        scanRemoteFolder(state, fresh, folder, true,
                         [&state](const QString&) { return state.cancel.requested(); });
        if (state.cancel.requested())
            skipped(cancelled);
    } catch (const RunCancelled&) {
        skipped(cancelled);
    } catch (const KestruneError& error) {
        skipped(error.message());
    }
}

} // namespace

QStringList foldersChangedByUpload(const AppState& state, const TFldList& entry) {
    const QString folder = state.FolderTable.getFolderName(entry.FldID);
    const QString target = entry.isDirectory() ? folder + entry.FName + u'/' : folder;
    QSet<QString> shown{QString()};
    for (const TFldList& remote : state.RemoteFileList) {
        if (remote.isDirectory())
            shown.insert(state.FolderTable.getFolderName(remote.FldID) + remote.FName + u'/');
    }
    QStringList changed{target};
    QString top = target;
    while (!shown.contains(top)) {
        top = parentFolderOf(top);
        changed.prepend(top);
    }
    return changed;
}

QSet<QString> replaceRemoteFolder(AppState& state, const QString& relativeFolder, const TFileList& fresh) {
    const qint32 folderId = state.FolderTable.getFolderID(relativeFolder);
    std::vector<TFldList> entries = state.RemoteFileList.takeEntries();
    // Only a walk of the tree finds out where a link leads; one folder's listing says "link".
    QHash<QString, TIdDirItemType> followedLinks;
    for (const TFldList& entry : entries) {
        if (entry.FldID == folderId &&
            (entry.FTypeR == ditSymbolicLinkDir || entry.FTypeR == ditSymbolicLinkUnresolved))
            followedLinks.insert(entry.FName, entry.FTypeR);
    }
    std::erase_if(entries, [folderId](const TFldList& entry) { return entry.FldID == folderId; });
    QSet<QString> names;
    for (TFldList entry : fresh) {
        names.insert(entry.FName);
        if (entry.FTypeR == ditSymbolicLink)
            entry.FTypeR = followedLinks.value(entry.FName, ditSymbolicLink);
        entries.push_back(std::move(entry));
    }
    state.RemoteFileList.setEntries(std::move(entries));
    for (const QString& unlisted : fresh.unlistedFolders())
        state.RemoteFileList.markUnlisted(unlisted);
    sortFileList(state.RemoteFileList, state.FolderTable);
    return names;
}

void reloadFolders(AppState& state, const QStringList& relativeFolders) {
    if (relativeFolders.isEmpty())
        return;
    const QString base = remoteBaseFolder(state);
    for (const QString& folder : relativeFolders) {
        state.ActivityLog.addLog(
            formatMessage(QStringLiteral("FTP List %s"), {remoteFolderOf(base, folder)}));
        TFileList fresh;
        listOneFolder(state, base, folder, fresh);
        replaceRemoteFolder(state, folder, fresh);
    }

    // The top folder's tree is read as a full load reads it, so that exclusion and links give the
    // same verdicts; only the entries of the folders asked for are kept.
    QSet<qint32> folderIds;
    for (const QString& folder : relativeFolders)
        folderIds.insert(state.FolderTable.getFolderID(folder));
    TFileList scanned;
    try {
        scanLocalFolder(state, localRootFolder(state.settings) + relativeFolders.first(), scanned);
    } catch (const std::exception&) {
        // The full load says what went wrong, as it does at every other load.
        loadLocalFileList(state);
        return;
    }
    std::vector<TFldList> entries = state.LocalFileList.takeEntries();
    std::erase_if(entries, [&folderIds](const TFldList& entry) { return folderIds.contains(entry.FldID); });
    for (const TFldList& entry : scanned) {
        if (folderIds.contains(entry.FldID))
            entries.push_back(entry);
    }
    state.LocalFileList.setEntries(std::move(entries));
    sortFileList(state.LocalFileList, state.FolderTable);
    fillDisplayListAll(state);
}
