/*
 * Converts between the excluded-folders list string and its entries, and turns a folder picked in
 * the dialog into an entry by normalising both paths and keeping the part after the local folder.
 */
#include "settings/ExcludedFolders.h"

#include "settings/TextHelpers.h"

#include <QDir>

namespace {

// Folder paths as the folder dialog gives them: absolute, without "." or ".." and without a
// trailing "/" (but for the file system's root).
QString normalisedFolder(const QString& folder) {
    // A relative path is resolved against the working directory first; e.g. "a/./b/" with
    // "/home/u" as working directory becomes "/home/u/a/b".
    return QDir::cleanPath(QDir::current().absoluteFilePath(folder));
}

} // namespace

QStringList parseExcludedFolders(const QString& listString) {
    QString rest = stripLeadingChars(listString, {u';'});
    QStringList entries;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf(u';');
        if (end < 0) {
            entries.append(rest);
            rest.clear();
        } else {
            entries.append(rest.left(end));
            rest = rest.mid(end + 1);
        }
    }
    return entries;
}

QString buildExcludedFolders(const QStringList& entries) {
    QString result;
    for (const QString& entry : entries)
        if (!entry.isEmpty())
            result += entry + u';';
    return ensureLeadingChar(result, u';');
}

QString folderRelativeToRoot(const QString& rootDirectory, const QString& chosenFolder) {
    if (rootDirectory.isEmpty() || chosenFolder.isEmpty())
        return QString();
    const QString root = ensureTrailingChar(normalisedFolder(rootDirectory), u'/');
    const QString chosen = normalisedFolder(chosenFolder);
    // Root ends with "/", so requiring a longer chosen path rules out the local folder itself;
    // root "/data/" with "/data/x/y" gives "x/y".
    if (chosen.size() <= root.size() || !chosen.startsWith(root, Qt::CaseInsensitive))
        return QString();
    return chosen.mid(root.size());
}
