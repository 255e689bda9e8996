/*
 * Measures and reorders a file grid's columns through its horizontal header, which keeps widths,
 * visibility and on-screen order apart from the model.
 */
#include "ui/GridColumns.h"

#include "ui/FileGridModels.h"

#include <QHeaderView>
#include <QTableView>

int gridColumnsWidth(const QTableView* grid) {
    if (grid == nullptr)
        return 0;
    const QHeaderView* header = grid->horizontalHeader();
    int width = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (!header->isSectionHidden(column))
            width += header->sectionSize(column);
    }
    return width;
}

void placeVerdictColumn(QTableView* grid) {
    QHeaderView* header = grid->horizontalHeader();
    if (header->count() <= colAction)
        return;
    // Moving the section to colType's visual index plus one puts the verdict right after Type,
    // wherever either of them stands at the moment.
    header->moveSection(header->visualIndex(colAction), header->visualIndex(colType) + 1);
}
