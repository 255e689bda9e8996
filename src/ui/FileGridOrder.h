#pragma once

#include "ui/FileGridModels.h"

#include <QList>
#include <QString>
#include <functional>

struct TFldList;

// The relative folder of a folder id, as the grids show it.
using FolderNameOf = std::function<QString(qint32 folderId)>;

// The positions 0..n-1 of the entries, ordered by what the column shows: Type puts folders before
// files, Name and Folder compare without regard to letter case, Size puts folders before every
// file, ModifiedDate goes by time, Action by the verdicts' order "=N><X?". Equal entries keep their
// order in either direction; missing entries (null) come last.
QList<int> sortedEntryPositions(const QList<const TFldList*>& entries, GridColumn column, Qt::SortOrder order,
                                const FolderNameOf& folderName);
