/*
 * Builds an entry's sort key from its folder path, a folder-or-file mark and its name.
 */
#include "engine/FileEntry.h"

#include "engine/FolderTable.h"

QString TFldList::getFullNameForSort(const TFolderTable& folders) const {
    const QString& folder = folders.element(FldID);
    const QString prefix = folder.isEmpty() ? QStringLiteral("./") : folder;
    // Folder "sub/" and file a.txt give "sub/F\a.txt"; a folder named a.txt in the top folder
    // gives "./D\a.txt".
    return prefix + (isDirectory() ? u'D' : u'F') + u'\\' + FName;
}
