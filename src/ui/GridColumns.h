#pragma once

class QTableView;

// The width in pixels of all the grid's columns together (hidden ones count as 0), 0 for a grid
// without columns. The window and the folder picker size themselves from it.
int gridColumnsWidth(const QTableView* grid);

// Puts the verdict (Action) column right after the Type column, where a narrow window still shows
// it, in a grid that has one. Only the order on screen changes: the model's columns, and the widths
// stored by column with the layout, stay as they were.
void placeVerdictColumn(QTableView* grid);
