#include "engine/RemoteOnly.h"

#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "engine/LocalScan.h"
#include "settings/AppSettings.h"
#include "settings/TextHelpers.h"

#include <QHash>
#include <QSet>
#include <functional>

namespace {

// The parent of a relative folder path ("a/b/" gives "a/"; "a/" gives "").
QString parentFolder(const QString& relativeFolder) {
    const qsizetype slash = relativeFolder.lastIndexOf(u'/', relativeFolder.size() - 2);
    return slash < 0 ? QString() : relativeFolder.left(slash + 1);
}

// Excluded folders are compared as the local scan compares them: ";path;" keys, Latin letters
// upper-cased, "\" read as "/".
class Exclusions {
public:
    explicit Exclusions(const AppSettings& settings)
        : keys(upperCaseLatinLetters(settings.lExcludedFolders).replace(u'\\', u'/')) {}

    // True when the folder (relative, "" for the top) or one above it is excluded.
    bool coversFolder(const QString& relativeFolder) {
        const auto known = cache.constFind(relativeFolder);
        if (known != cache.constEnd())
            return *known;
        const bool excluded = isListed(relativeFolder) ||
                              (!relativeFolder.isEmpty() && coversFolder(parentFolder(relativeFolder)));
        cache.insert(relativeFolder, excluded);
        return excluded;
    }

private:
    bool isListed(const QString& relativeFolder) const {
        if (keys.isEmpty())
            return false;
        const QString relative = stripTrailingChars(relativeFolder, {u'/'});
        return keys.contains(upperCaseLatinLetters(u';' + ensureTrailingChar(relative, u';')));
    }

    QString keys;
    QHash<QString, bool> cache;
};

} // namespace

RemoteOnlyEntries::RemoteOnlyEntries(const AppSettings& settings, const TFolderTable& folders,
                                     const TFileList& localList, const TFileList& remoteList) {
    marks.fill(false, remoteList.count());
    if (!localList.isListed() || !remoteList.isListed())
        return;
    // Local folders by relative path ("sub/"), and whether the scan looked inside.
    QHash<QString, bool> localFolders;
    for (const TFldList& entry : localList) {
        if (entry.isDirectory())
            localFolders.insert(folders.getFolderName(entry.FldID) + entry.FName + u'/',
                                !entry.FName.startsWith(u'.'));
    }
    QHash<QString, bool> covered;
    // Whether an entry missing from the local list in this folder was deleted locally: the top
    // folder, a folder the scan entered, or a folder that is itself missing locally below such a one.
    std::function<bool(const QString&)> isCovered = [&](const QString& folder) -> bool {
        if (folder.isEmpty())
            return true;
        const auto known = covered.constFind(folder);
        if (known != covered.constEnd())
            return *known;
        const auto local = localFolders.constFind(folder);
        const bool result = local != localFolders.constEnd() ? *local : isCovered(parentFolder(folder));
        covered.insert(folder, result);
        return result;
    };
    Exclusions exclusions(settings);
    for (int i = 0; i < remoteList.count(); ++i) {
        const TFldList& entry = remoteList.at(i);
        const QString folder = folders.getFolderName(entry.FldID);
        if (exclusions.coversFolder(folder) ||
            (entry.isDirectory() && exclusions.coversFolder(folder + entry.FName + u'/')))
            continue;
        // Where the scan could not read everything, an entry it lacks may still be there.
        if (!isCovered(folder) || localList.isBelowUnlisted(folder) || findFileEntry(localList, entry) >= 0)
            continue;
        marks[i] = true;
        ++total;
    }
}

QList<int> RemoteOnlyEntries::indexes() const {
    QList<int> result;
    result.reserve(total);
    for (int i = 0; i < marks.size(); ++i) {
        if (marks.at(i))
            result.append(i);
    }
    return result;
}

QString remoteRelativePath(const TFolderTable& folders, const TFileList& remoteList, int remoteIndex) {
    const TFldList& entry = remoteList.at(remoteIndex);
    const QString path = folders.getFolderName(entry.FldID) + entry.FName;
    return entry.isDirectory() ? path + u'/' : path;
}
