#pragma once

#include <QString>
#include <QStringList>

// The excluded-folders list string: ";" followed by every entry, each entry followed by ";". An
// entry is a folder path relative to the local folder with "/" between folder names. The empty
// text and ";" both hold no entries.

// The entries of a list string, in order, empty ones included: one leading ";" is dropped, then
// every ";" ends an entry, and a last entry without a closing ";" still counts.
QStringList parseExcludedFolders(const QString& listString);

// The list string of the entries. Empty entries are left out: the local scan reads ";;" as the top
// folder, so writing one would exclude every file directly in the local folder.
QString buildExcludedFolders(const QStringList& entries);

// The path of a chosen folder relative to the local folder, "/" between folder names and no "/" at
// either end, with the local folder's part compared without regard to letter case. Empty when the
// chosen folder is not below the local folder (the local folder itself included), since such a
// folder can never be excluded.
QString folderRelativeToRoot(const QString& rootDirectory, const QString& chosenFolder);
