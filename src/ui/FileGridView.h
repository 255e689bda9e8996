#pragma once

#include <QTableView>

class QLabel;

// The view of a file grid: whole rows, no editing, rows of one fixed height (100 000 entries must
// not be measured), sorting by a click on a column header, and Tab leaving the grid instead of
// moving from cell to cell. The Name column takes what the other columns leave of the width, but
// never less than a readable width; the other columns keep the widths the user gave them.
class FileGridView : public QTableView {
    Q_OBJECT
public:
    explicit FileGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // A text shown across the empty grid (empty: none), such as that nothing is left to upload.
    void setEmptyText(const QString& text);
    QLabel* emptyLabel() const { return lblEmpty; }
    // A short text in the grid's bottom right corner while the rows are filtered (empty: none),
    // with a tool tip that says how to show every row again.
    void setFilterText(const QString& text, const QString& hint);
    QLabel* filterLabel() const { return lblFilter; }

    // Back to the list order: no column sorts the grid.
    void clearSort();
    // Gives the Name column the rest of the width, at least minimumNameWidth().
    void fitNameColumn();
    int minimumNameWidth() const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void showEmptyText();
    void placeFilterText();

    QLabel* lblEmpty;
    QLabel* lblFilter;
    bool fitting = false;
};
