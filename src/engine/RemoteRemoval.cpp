/*
 * Plans and carries out the removal of entries that exist only on the server. RemovalPlanner
 * indexes the remote list once by folder and records where links are. plan() then expands the
 * selection down through real folders and sorts each entry into files, folders (deepest first) or
 * leftAlone with a reason. removeFromServer runs the steps in a fixed order: plan, fetch every
 * planned file into the temp folder and the backup archive (archiveForRemoval), finish the
 * archive, delete files and then folders (removePlanned), and reload both lists. The WriteRule
 * passed to removePlanned has been told by archiveForRemoval about each archived path before any
 * deletion is checked against it.
 */
#include "engine/RemoteRemoval.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/EntryPaths.h"
#include "engine/ProgressReporter.h"
#include "engine/Reconnect.h"
#include "engine/RemoteOnly.h"
#include "engine/RunManifest.h"
#include "engine/RunScope.h"
#include "engine/ServerCopy.h"
#include "engine/Upload.h"
#include "engine/WorkFolders.h"
#include "engine/WriteRule.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

// Covers all three link kinds, including unresolved ones, so a link whose target the listing never
// learned still blocks removal.
bool isLink(const TFldList& entry) {
    return entry.FTypeR == ditSymbolicLink || entry.FTypeR == ditSymbolicLinkDir ||
           entry.FTypeR == ditSymbolicLinkUnresolved;
}

QString relativeFolderOf(const AppState& state, const TFldList& entry) {
    return state.FolderTable.getFolderName(entry.FldID);
}

QString pathOf(const AppState& state, int remoteIndex) {
    return remoteRelativePath(state.FolderTable, state.RemoteFileList, remoteIndex);
}

// Works the plan out over the selected entries and everything below the selected folders.
class RemovalPlanner {
public:
    explicit RemovalPlanner(const AppState& state)
        : state(state), list(state.RemoteFileList),
          remoteOnly(state.settings, state.FolderTable, state.LocalFileList, state.RemoteFileList) {
        // Each entry's path is built from its folder, so the map and set are filled in a single
        // pass. A link "lnk" in "a/" is stored as "a/lnk/", so throughLink can match it as a
        // folder prefix.
        for (int i = 0; i < list.count(); ++i) {
            const TFldList& entry = list.at(i);
            const QString folder = relativeFolderOf(state, entry);
            children[folder].append(i);
            if (isLink(entry))
                linkFolders.insert(folder + entry.FName + u'/');
        }
    }

    RemovalPlan plan(const QList<int>& selected) {
        RemovalPlan result;
        QSet<int> asked;
        for (const int index : selected) {
            // Indexes outside the list are dropped without a leftAlone line. One that is not only
            // on the server is not expanded, so nothing below it is taken in either.
            if (index < 0 || index >= list.count())
                continue;
            if (!remoteOnly.contains(index)) {
                result.leftAlone.append(pathOf(state, index) + QStringLiteral(": not only on the server"));
                continue;
            }
            takeIn(index, asked);
        }
        QList<int> folders;
        // Iterating a QSet gives no fixed order, which is why the sorts follow. A folder that
        // fails removable() gets one generic reason, while the entries inside it that stay get
        // their own lines.
        for (const int index : std::as_const(asked)) {
            const TFldList& entry = list.at(index);
            if (entry.FTypeR == ditDirectory && removable(index))
                folders.append(index);
            else if (entry.FTypeR == ditFile && fileRemovable(index))
                result.files.append(index);
            else if (entry.FTypeR != ditDirectory)
                result.leftAlone.append(pathOf(state, index) + u": " + whyLeft(index));
            else
                result.leftAlone.append(
                    pathOf(state, index) +
                    QStringLiteral(": something in it stays, or its listing was not complete"));
        }
        std::sort(result.files.begin(), result.files.end());
        // Depth is the number of "/" in the path: "a/b/" has 2 and "a/" has 1, so "a/b/" comes
        // first and is emptied and deleted before its parent. Equal depths fall back to path
        // order, so the order is stable.
        std::sort(folders.begin(), folders.end(), [this](int a, int b) {
            const QString pathA = pathOf(state, a);
            const QString pathB = pathOf(state, b);
            const qsizetype depthA = pathA.count(u'/');
            const qsizetype depthB = pathB.count(u'/');
            return depthA != depthB ? depthA > depthB : pathA < pathB;
        });
        result.folders = folders;
        // Sorted so the logged reasons come out in path order.
        result.leftAlone.sort();
        return result;
    }

    const RemoteOnlyEntries& entries() const { return remoteOnly; }

private:
    // The entry and, for a folder (not a link to one), everything below it.
    void takeIn(int index, QSet<int>& asked) {
        // The asked set keeps an entry from being taken in twice, for example when a folder and
        // something inside it are both selected.
        if (asked.contains(index))
            return;
        asked.insert(index);
        const TFldList& entry = list.at(index);
        // A link to a folder is not ditDirectory, so the walk stops there and nothing reached
        // through the link is added.
        if (entry.FTypeR != ditDirectory)
            return;
        for (const int child : children.value(relativeFolderOf(state, entry) + entry.FName + u'/'))
            takeIn(child, asked);
    }

    // True when the folder (relative) or one above it is a link on the server.
    bool throughLink(const QString& folder) const {
        // Checks each prefix that ends at a "/". For "a/b/c/" it tests "a/", "a/b/" and "a/b/c/",
        // so a path that is itself a link folder counts too.
        for (qsizetype end = folder.indexOf(u'/'); end >= 0; end = folder.indexOf(u'/', end + 1)) {
            if (linkFolders.contains(folder.left(end + 1)))
                return true;
        }
        return false;
    }

    // The first matching test gives the reason. plan() calls this only for entries that are
    // neither folders nor removable files, so the last line is reached only by files that are only
    // on the server and not behind a link.
    QString whyLeft(int index) const {
        const TFldList& entry = list.at(index);
        if (isLink(entry))
            return QStringLiteral("a link on the server");
        if (entry.FTypeR != ditFile)
            return QStringLiteral("neither a file nor a folder");
        if (!remoteOnly.contains(index))
            return QStringLiteral("not only on the server");
        if (throughLink(relativeFolderOf(state, entry)))
            return QStringLiteral("reached through a link on the server");
        return QStringLiteral("its folder's listing was not complete");
    }

    // The type is tested here again because removable() also calls this for children that may be
    // links or other kinds.
    bool fileRemovable(int index) const {
        const TFldList& entry = list.at(index);
        const QString folder = relativeFolderOf(state, entry);
        return entry.FTypeR == ditFile && remoteOnly.contains(index) && !throughLink(folder) &&
               !list.isBelowUnlisted(folder);
    }

    // Results are cached per index, because plan() asks about each folder it collected and every
    // nested folder would otherwise be walked again for each folder above it.
    bool removable(int index) {
        const auto known = folderRemovable.constFind(index);
        if (known != folderRemovable.constEnd())
            return *known;
        const TFldList& entry = list.at(index);
        const QString path = relativeFolderOf(state, entry) + entry.FName + u'/';
        // A folder whose own path is a link, or that fails the unlisted check, fails before its
        // children are looked at.
        bool result = entry.FTypeR == ditDirectory && remoteOnly.contains(index) && !throughLink(path) &&
                      !list.isBelowUnlisted(path);
        // The loop stops at the first child that stays, so later children are not evaluated or
        // cached.
        for (const int child : children.value(path)) {
            if (!result)
                break;
            result = list.at(child).FTypeR == ditDirectory ? removable(child) : fileRemovable(child);
        }
        folderRemovable.insert(index, result);
        return result;
    }

    const AppState& state;
    const TFileList& list;
    RemoteOnlyEntries remoteOnly;
    // Relative folder path → the indexes of the entries directly in it.
    QHash<QString, QList<int>> children;
    // The paths of links on the server, as folders ("sub/link/").
    QSet<QString> linkFolders;
    QHash<int, bool> folderRemovable;
};

// Sums FSize over the planned files to give the fetch phase its byte total.
qint64 bytesOf(const AppState& state, const QList<int>& files) {
    qint64 bytes = 0;
    for (const int index : files)
        bytes += state.RemoteFileList.at(index).FSize;
    return bytes;
}

} // namespace

// A fresh planner builds its RemoteOnlyEntries from the current lists on each call.
RemovalPlan planRemoval(const AppState& state, const QList<int>& remoteIndexes) {
    return RemovalPlanner(state).plan(remoteIndexes);
}

RemovalPlan planRemovalOfAll(const AppState& state) {
    RemovalPlanner planner(state);
    // The same RemoteOnlyEntries supplies the selection and the checks, so every index passes the
    // "only on the server" test.
    return planner.plan(planner.entries().indexes());
}

QStringList removalPaths(const AppState& state, const RemovalPlan& plan) {
    QStringList paths;
    for (const int index : plan.files)
        paths.append(pathOf(state, index));
    for (const int index : plan.folders)
        paths.append(pathOf(state, index));
    return paths;
}

void archiveForRemoval(AppState& state, const RemovalPlan& plan, const QString& tempFolder,
                       BackupArchiveWriter& backup, WriteRule& rule, ProgressReporter& progress) {
    if (plan.isEmpty())
        return;
    // Only files are fetched, so the phase is sized by file count and bytes; folders have nothing
    // to fetch.
    progress.startPhase(RunPhase::fetching, plan.files.size(), bytesOf(state, plan.files));
    // Taken once: a reconnection rewrites the session's login folder.
    const QString base = remoteBaseFolder(state);
    for (const int index : plan.files) {
        const TFldList& entry = state.RemoteFileList.at(index);
        const QString relativePath = pathOf(state, index);
        throwIfCancelled(state);
        progress.startItem(relativePath);
        // Not reported here: a missing folder makes the fetch fail, and that is reported.
        QDir().mkpath(tempFolder + relativeFolderOf(state, entry));
        const QString tempPath = tempFolder + relativePath;
        // Built from the base taken before the loop, so the paths stay consistent across
        // reconnections.
        const QString remoteFile = remotePathBelow(base, state.FolderTable, entry);
        runReconnecting(state, [&] {
            fetchWithServerTime(*state.FTPSession, state.RemoteFileList, entry, remoteFile, tempPath);
        });
        // Each archived file is noted to the rule; the rule's check in removePlanned is applied to
        // every deletion target.
        backup.add(tempPath, relativePath);
        rule.noteArchived(remoteFile);
        state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP GET %s -> %s"), {relativePath, tempPath}));
        progress.finishItem(entry.FSize);
    }
    // A folder of the plan holds nothing but what is in the archive now.
    for (const int index : plan.folders)
        rule.noteArchived(remotePathBelow(base, state.FolderTable, state.RemoteFileList.at(index)));
}

void removePlanned(AppState& state, const RemovalPlan& plan, const WriteRule& rule,
                   ProgressReporter& progress, std::atomic<int>& removed, RunManifest* manifest) {
    if (plan.isEmpty())
        return;
    // Items are counted but no bytes, matching the finishItem(0) below.
    progress.startPhase(RunPhase::removing, plan.size(), 0);
    const QString base = remoteBaseFolder(state);
    const auto removeOne = [&](int index, bool folder) {
        const TFldList& entry = state.RemoteFileList.at(index);
        const QString relativePath = pathOf(state, index);
        // Cancellation is checked before each deletion, so a cancel stops between items, never
        // halfway through one.
        throwIfCancelled(state);
        progress.startItem(relativePath);
        const QString target = remotePathBelow(base, state.FolderTable, entry);
        // The check runs before the server is asked to delete anything.
        rule.check(target);
        runReconnecting(state, [&] {
            if (folder)
                state.FTPSession->deleteFolder(target);
            else
                state.FTPSession->deleteFile(target);
        });
        // Counted only after the server call returns, so a cancelled run's count includes only
        // finished deletions.
        ++removed;
        // The record names folders without the "/" the listing's paths end them with.
        if (manifest && folder)
            manifest->noteFolderRemoved(relativePath.endsWith(u'/') ? relativePath.chopped(1) : relativePath);
        else if (manifest)
            manifest->noteRemoved(relativePath);
        state.ActivityLog.addLog(formatMessage(
            folder ? QStringLiteral("FTP RemoveDir %s") : QStringLiteral("FTP Delete %s"), {relativePath}));
        progress.finishItem(0);
    };
    // Files go before folders, and folders deepest first, so every folder should be empty when it
    // is deleted.
    for (const int index : plan.files)
        removeOne(index, false);
    for (const int index : plan.folders)
        removeOne(index, true);
}

int removeFromServer(AppState& state, const QList<int>& remoteIndexes) {
    ProgressReporter progress(state.ui);
    const RunScope scope(state, progress);
    const RemovalPlan plan = planRemoval(state, remoteIndexes);
    for (const QString& line : plan.leftAlone)
        state.ActivityLog.addLog(QStringLiteral("FTP Remove: left alone: ") + line);
    // With nothing planned, the run ends before the temp folder or an archive is touched; the
    // leftAlone lines are still logged.
    if (plan.isEmpty())
        return 0;
    const QString tempFolder = tempFolderOf(state.settings);
    prepareTempFolder(tempFolder);
    WriteRule rule = WriteRule::fromListing(state.RemoteFileList, state.FolderTable, remoteBaseFolder(state));
    rule.setTranslator(&state.translator);
    std::atomic<int> removed{0};
    QString archive;
    try {
        BackupArchiveWriter backup(state.settings);
        archiveForRemoval(state, plan, tempFolder, backup, rule, progress);
        throwIfCancelled(state);
        progress.startPhase(RunPhase::archiving);
        // archive stays empty until finish returns, so the catch removes only a finished archive.
        // The temp copies are cleared before any deletion starts.
        archive = backup.finish(state.ActivityLog);
        clearFolder(tempFolder);
        removePlanned(state, plan, rule, progress, removed);
    } catch (const RunCancelled&) {
        clearFolder(tempFolder);
        // An archive of a run that removed nothing would stand in front of the run before it.
        if (removed.load() == 0 && !archive.isEmpty())
            QFile::remove(archive);
        reloadAfterCancel(state);
        throw;
    }
    // The lists are reloaded only after a full run, so the indexes in the plan stay valid
    // throughout it.
    reloadBothLists(state);
    return removed.load();
}
