#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>

struct AppState;
struct TFldList;

// The column titles of the file grids, in column order; the remote grids use the first five.
inline constexpr int kLocalGridColumns = 6;
inline constexpr int kRemoteGridColumns = 5;
QString gridColumnTitle(int column);

// The columns of a file grid.
enum GridColumn { colType = 0, colName, colSize, colModifiedDate, colFolder, colAction };

// A grid of file entries, one row per entry (the header row is the view's header). The row count
// is taken at each update and held until the next: a grid never shows more rows than the list held
// when it was last updated, and a row whose entry has gone since shows nothing.
//
// The rows show the entries in list order until the grid is sorted by a column; the sort is kept
// through updates until it is cleared (sort column -1). Sorting orders the model's own index table,
// so a grid of 100 000 entries sorts without a proxy's per-cell lookups.
class FileGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    FileGridModel(AppState& state, int columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Titles are translated at every request, so that a dictionary's collection sees them. The Action
    // column's title carries the legend of the verdicts as its tool tip.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Column -1 goes back to list order. Entries that compare equal keep their list order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sortedBy; }

    // Takes the row count from the list again and has the view repaint every row.
    void update();
    // Has the views ask for the header titles again, after a change of language.
    void retranslateHeader();
    // The entry a row shows, or null.
    const TFldList* entryAt(int row) const;

protected:
    // Positions count the entries in list order; rows are what the view shows.
    virtual int entryCount() const = 0;
    virtual const TFldList* entryAtPosition(int position) const = 0;
    int positionOfRow(int row) const;
    int rowOfPosition(int position) const;
    AppState& state;

private:
    QVariant displayText(const TFldList& entry, int column) const;
    QVariant decoration(const TFldList& entry, int column) const;
    QVariant toolTip(const TFldList& entry, int column) const;
    // The positions in the order of the current sort; empty for list order.
    QList<int> sortedPositions() const;
    void setOrder(QList<int> newOrder);
    void takeOrder(QList<int> newOrder);

    int columns;
    int rows = 0;
    int sortedBy = -1;
    Qt::SortOrder sortDirection = Qt::AscendingOrder;
    // Row to position and back; both empty while the rows follow list order.
    QList<int> order;
    QList<int> rowOf;
    // Icons are built once: an icon made for every painted cell would draw its picture anew each time.
    QList<QIcon> icons;
    QLocale locale;
    QString dateTimeFormat;
};

// The local grid: the entries of LocalDisplayList.
class LocalGridModel : public FileGridModel {
    Q_OBJECT
public:
    explicit LocalGridModel(AppState& state, QObject* parent = nullptr);
    // The index in LocalFileList of the entry a row shows, or -1.
    int fileListIndex(int row) const;

protected:
    int entryCount() const override;
    const TFldList* entryAtPosition(int position) const override;
};

// The remote grid: the entries of RemoteFileList.
class RemoteGridModel : public FileGridModel {
    Q_OBJECT
public:
    explicit RemoteGridModel(AppState& state, QObject* parent = nullptr);
    // The row that shows the RemoteFileList entry at that index, or -1.
    int rowOfFileListIndex(int index) const;

protected:
    int entryCount() const override;
    const TFldList* entryAtPosition(int position) const override;
};
