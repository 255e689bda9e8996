/*
 * Presents a file list as a Qt table: one row per entry, with a type icon, name, size,
 * modification time and folder. data() sends display requests to cellText() and gives the type
 * column its folder or file icon, while headerData() translates the grid's column titles. The
 * model holds references to the list, folder table and translator, so they must outlive it. The
 * list may change only through reload().
 */
#include "ui/RemoteFolderModel.h"

#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "translation/Translator.h"
#include "ui/GridColumns.h"
#include "ui/Icons.h"

#include <QLocale>
#include <QScopeGuard>

RemoteFolderModel::RemoteFolderModel(const TFileList& entryList, const TFolderTable& folderTable,
                                     Translator& dictionary, QObject* parent)
    : QAbstractTableModel(parent), entries(entryList), folders(folderTable), translator(dictionary) {}

int RemoteFolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : entries.count();
}

int RemoteFolderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RemoteFolderModel::data(const QModelIndex& index, int role) const {
    // An index left over from before the list shrank yields nothing rather than reading past the
    // end.
    if (!index.isValid() || index.row() >= entries.count())
        return {};
    if (role == Qt::DecorationRole && index.column() == colType)
        return imgListIcon(entries.at(index.row()).isDirectory() ? iconFolder : iconFile);
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    return {};
}

QString RemoteFolderModel::cellText(int row, int column) const {
    const TFldList& entry = entries.at(row);
    switch (column) {
    case colName:
        return entry.FName;
    case colSize:
        // Directories show an empty size cell.
        return entry.isDirectory() ? QString() : QString::number(entry.FSize);
    case colModified:
        return regionalDateTimeText(entry.FDate);
    case colFolder:
        return folders.getFolderName(entry.FldID);
    default:
        return QString();
    }
}

QVariant RemoteFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Only horizontal display headers within the columns reach this point, so at(section) stays in
    // range.
    return translator.translateText(GridColumnTitles.at(section));
}

void RemoteFolderModel::reload(const std::function<void()>& refill) {
    beginResetModel();
    // The guard ends the reset even when refill throws, so the view is never left in a half-reset
    // state.
    const auto finished = qScopeGuard([this] { endResetModel(); });
    refill();
}

QString regionalDateTimeText(TDateTime fileTime) {
    const QLocale locale = QLocale::system();
    const QDateTime time = fromTDateTime(fileTime);
    // Only the date follows the regional short format. The time is always 24-hour with seconds,
    // such as 14:05:09.
    return locale.toString(time.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(time.time(), QStringLiteral("HH:mm:ss"));
}
