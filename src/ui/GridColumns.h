#pragma once

#include <QStringList>

class QTableView;

// The column titles of the file grids, in column order; the remote grid and the folder picker use
// the first five. They are translated at every paint, so a language change shows at once.
inline const QStringList GridColumnTitles{QStringLiteral("Type"),   QStringLiteral("Name"),
                                          QStringLiteral("Size"),   QStringLiteral("ModifiedDate"),
                                          QStringLiteral("Folder"), QStringLiteral("Action")};

// The width in pixels of all the grid's columns together (hidden ones count as 0), 0 for a grid
// without columns. The window and the folder picker size themselves from it.
int gridColumnsWidth(const QTableView* grid);
