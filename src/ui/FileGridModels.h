#pragma once

#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "engine/RemoteOnly.h"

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

// A grid of file entries, one row per entry (the header row is the view's header). Each update takes
// a copy of the state's list (and of the folder table) and the grid shows that copy until the next:
// a worker may change the state's lists meanwhile, and the grid never reads them while it does.
// An update tells the views which rows changed, so that a grid of 100 000 rows keeps its scroll
// position and its selection instead of being rebuilt.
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

    // Takes the list from the state again (only while no worker changes it) and has the views repaint
    // every row: rows that stay are changed, rows beyond the old or new end are added or removed.
    void update();
    // Has the views ask for the header titles again, after a change of language.
    void retranslateHeader();
    // The entry a row shows, or null.
    const TFldList* entryAt(int row) const;

protected:
    // Copies what the grid shows from the state.
    virtual void takeSnapshot() = 0;
    // Positions count the entries in list order; rows are what the view shows.
    virtual int entryCount() const = 0;
    virtual const TFldList* entryAtPosition(int position) const = 0;
    int positionOfRow(int row) const;
    int rowOfPosition(int position) const;
    QString folderName(qint32 folderId) const;
    AppState& state;
    TFolderTable folders;

    // True for a folder entry (by position) below which something is to be uploaded; the local grid
    // knows it, the remote grid shows no verdicts.
    virtual bool uploadsBelow(int position) const {
        Q_UNUSED(position);
        return false;
    }
    // True for an entry (by position) that only the server has; only the remote grid knows it.
    virtual bool onlyOnServer(int position) const {
        Q_UNUSED(position);
        return false;
    }

private:
    QVariant displayText(const TFldList& entry, int column) const;
    // What the Action column shows: the verdict's icon; for a folder, its verdict only when that says
    // something about the folder itself ("N", "X", "?"), else whether anything below it is to be
    // uploaded.
    int actionIcon(const TFldList& entry, int position) const;
    QString actionToolTip(const TFldList& entry, int position) const;
    QVariant decoration(const TFldList& entry, int position, int column) const;
    QVariant toolTip(const TFldList& entry, int position, int column) const;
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
    // The entries at these LocalFileList indexes are on the server as they are here now: their rows
    // show them unchanged, and only those rows are repainted.
    void markUploaded(const QList<int>& fileListIndexes);

protected:
    void takeSnapshot() override;
    int entryCount() const override;
    const TFldList* entryAtPosition(int position) const override;
    bool uploadsBelow(int position) const override;

private:
    // Once per update, not per painted cell: which folder entries have something to be uploaded
    // below them, by LocalFileList index.
    void markFoldersWithUploads();

    TFileList entries;
    QList<qint32> displayList;
    // LocalFileList index to position in displayList, -1 for an entry the grid does not show.
    QList<int> positionOfIndex;
    // By LocalFileList index; true only for folder entries.
    QList<bool> folderHasUploads;
};

// The remote grid: the entries of RemoteFileList, or only those that only the server has. Those are
// marked in the Name column (an icon and the tool tip "Only on the server"); which they are is
// worked out from both lists at every update (RemoteOnlyEntries).
class RemoteGridModel : public FileGridModel {
    Q_OBJECT
public:
    explicit RemoteGridModel(AppState& state, QObject* parent = nullptr);
    // The row that shows the RemoteFileList entry at that index, or -1.
    int rowOfFileListIndex(int index) const;
    // The index in RemoteFileList of the entry a row shows, or -1.
    int fileListIndex(int row) const;
    // The entries the grid shows, as the state's RemoteFileList was at the last update.
    const TFileList& shownList() const { return entries; }
    // Whether the RemoteFileList entry at the index is only on the server, as of the last update.
    bool isOnlyOnServer(int fileListIndex) const { return remoteOnly.contains(fileListIndex); }
    int onlyOnServerCount() const { return remoteOnly.count(); }
    // Shows only the entries only on the server from the next update on, or all of them again.
    void setShowOnlyOnServer(bool only) { showOnlyOnServer = only; }
    bool showsOnlyOnServer() const { return showOnlyOnServer; }

protected:
    void takeSnapshot() override;
    int entryCount() const override;
    const TFldList* entryAtPosition(int position) const override;
    bool onlyOnServer(int position) const override;

private:
    TFileList entries;
    RemoteOnlyEntries remoteOnly;
    bool showOnlyOnServer = false;
    // Position to RemoteFileList index while only the entries only on the server are shown; empty
    // while every entry is, in list order.
    QList<int> shownIndexes;
};
