/*
 * Finds the temp and backup folders from the settings and empties or creates the temp folder.
 * tempFolderOf refuses a temp folder that is unset or that holds the local root folder or the
 * backup folder. It compares resolved paths, so a link or another spelling of the same folder
 * still matches. prepareTempFolder does no such check itself, so the folder it gets should come
 * from tempFolderOf. It then either empties the folder through clearFolder, which works
 * depth-first, or creates it.
 */
#include "engine/WorkFolders.h"

#include "engine/EntryPaths.h"
#include "settings/AppSettings.h"
#include "settings/TextHelpers.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An unset folder stays empty instead of becoming "/", so callers can still tell that it is unset
// and it never names the root.
QString withTrailingSlash(const QString& folder) {
    return folder.isEmpty() ? folder : ensureTrailingChar(folder, u'/');
}

// The folder as it is on disk: links resolved where the path exists, so that two spellings of one
// folder compare equal.
QString resolvedPath(const QString& folder) {
    const QFileInfo info(folder);
    // canonicalFilePath is empty for a path that does not exist yet, so such a folder is compared
    // by its absolute path instead.
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool isSameOrBelow(const QString& folder, const QString& ancestor) {
    const QString path = resolvedPath(folder);
    const QString top = resolvedPath(ancestor);
    // The slash keeps "/data/temp2" from counting as below "/data/temp". The root is already "/"
    // and needs no second one.
    return path == top || path.startsWith(top == u"/" ? top : top + u'/');
}

} // namespace

QString tempFolderOf(const AppSettings& settings) {
    const QString temp = withTrailingSlash(settings.lFldTemp);
    if (temp.isEmpty())
        throw FileError(QStringLiteral("No temp folder is set"));
    // Emptying the temp folder must never take the local files or the archives with it.
    const QString local = localRootFolder(settings);
    const QString backup = backupFolderOf(settings);
    // Both checks ask whether temp is the same folder as, or an ancestor of, the folder it would
    // wipe. An unset folder is skipped.
    if ((!local.isEmpty() && isSameOrBelow(local, temp)) ||
        (!backup.isEmpty() && isSameOrBelow(backup, temp)))
        throw FileError(
            QStringLiteral(
                "The temp folder %1 holds the local folder or the backup folder; it is not emptied")
                .arg(temp));
    return temp;
}

QString backupFolderOf(const AppSettings& settings) {
    return withTrailingSlash(settings.lFldBck);
}

void prepareTempFolder(const QString& folder) {
    if (QFileInfo(folder).isDir()) {
        clearFolder(folder);
        return;
    }
    if (!QDir().mkdir(folder))
        throw FileError(QStringLiteral("Cannot create the temp folder %1").arg(folder));
}

void clearFolder(const QString& folder) {
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    const QFileInfoList items =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& item : items) {
        if (item.isDir() && !item.isSymLink()) {
            // The subfolder is emptied first because rmdir removes only empty folders. A failed
            // rmdir is ignored. A link to a folder goes to the other branch, so the link itself is
            // removed and its target is left alone.
            clearFolder(item.filePath() + u'/');
            dir.rmdir(item.fileName());
        } else {
            QFile::remove(item.filePath());
        }
    }
}
