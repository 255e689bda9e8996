#pragma once

class QTableView;

// The width in pixels of all the grid's columns together (hidden ones count as 0), 0 for a grid
// without columns. The window and the folder picker size themselves from it.
int gridColumnsWidth(const QTableView* grid);
