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
class FileGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    FileGridModel(AppState& state, int columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Titles are translated at every request, so that a dictionary's collection sees them.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Takes the row count from the list again and has the view repaint every row.
    void update();
    // The entry a row shows, or null.
    virtual const TFldList* entryAt(int row) const = 0;

protected:
    virtual int entryCount() const = 0;
    AppState& state;

private:
    QVariant displayText(const TFldList& entry, int column) const;
    QVariant decoration(const TFldList& entry, int column) const;

    int columns;
    int rows = 0;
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
    const TFldList* entryAt(int row) const override;
    // The index in LocalFileList of the entry a row shows, or -1.
    int fileListIndex(int row) const;

protected:
    int entryCount() const override;
};

// The remote grid: the entries of RemoteFileList.
class RemoteGridModel : public FileGridModel {
    Q_OBJECT
public:
    explicit RemoteGridModel(AppState& state, QObject* parent = nullptr);
    const TFldList* entryAt(int row) const override;

protected:
    int entryCount() const override;
};
