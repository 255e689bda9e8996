/*
 * Turns folder paths into stable indices: getFolderID appends a missing path to both the list and
 * the hash, and element and getFolderName read it back by index.
 */
#include "engine/FolderTable.h"

#include "util/Errors.h"

qint32 TFolderTable::getFolderID(const QString& path) {
    const auto found = indexOfPath.constFind(path);
    if (found != indexOfPath.cend())
        return *found;
    // Taken before the append, so it equals the new path's position: a table of 3 paths gives the
    // new one index 3.
    const qint32 index = count();
    paths.append(path);
    indexOfPath.insert(path, index);
    return index;
}

const QString& TFolderTable::element(qint32 index) const {
    if (index < 0 || index >= count())
        throw KestruneError(QStringLiteral("Folder index %1 is out of range").arg(index));
    return paths.at(index);
}

QString TFolderTable::getFolderName(qint32 index) const {
    const QString& path = element(index);
    return path == u"." ? QString() : path;
}
