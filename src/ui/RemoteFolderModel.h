#pragma once

#include "util/DateTime.h"

#include <QAbstractTableModel>
#include <functional>

class TFileList;
class TFolderTable;
class Translator;

// The folder picker's grid over its list of entries: type icon, name, size, modification time and
// folder, one row an entry. The list is read at every paint, so it is replaced only inside reload().
class RemoteFolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;
    enum Column { colType, colName, colSize, colModified, colFolder };

    RemoteFolderModel(const TFileList& entries, const TFolderTable& folders, Translator& translator,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Runs the refill of the list with the view told that every row is about to change.
    void reload(const std::function<void()>& refill);

private:
    QString cellText(int row, int column) const;

    const TFileList& entries;
    const TFolderTable& folders;
    Translator& translator;
};

// A file time as the user's regional date and time text.
QString regionalDateTimeText(TDateTime fileTime);
