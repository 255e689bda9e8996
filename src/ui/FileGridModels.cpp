#include "ui/FileGridModels.h"

#include "engine/AppState.h"
#include "ui/Icons.h"
#include "util/DateTime.h"

#include <QLocale>
#include <QRegularExpression>
#include <array>

namespace {

const std::array<const char*, kLocalGridColumns> kGridColumnTitles = {"Type",         "Name",   "Size",
                                                                      "ModifiedDate", "Folder", "Action"};

// The regional long time with its seconds, but without the time zone that Qt's long format adds:
// every time in the grid is local time, and the zone would only crowd the column.
QString regionalDateTimeFormat() {
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    return locale.dateFormat(QLocale::ShortFormat) + u' ' + timeFormat.trimmed();
}

} // namespace

QString gridColumnTitle(int column) {
    if (column < 0 || column >= kLocalGridColumns)
        return QString();
    return QLatin1String(kGridColumnTitles[static_cast<size_t>(column)]);
}

FileGridModel::FileGridModel(AppState& appState, int columnCount, QObject* parent)
    : QAbstractTableModel(parent), state(appState), columns(columnCount), locale(QLocale::system()),
      dateTimeFormat(regionalDateTimeFormat()) {
    for (int index = 0; index < kImageCount; ++index)
        icons.append(imgListIcon(index));
}

int FileGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows;
}

int FileGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QVariant FileGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columns)
        return QVariant();
    const TFldList* entry = entryAt(index.row());
    if (entry == nullptr)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(*entry, index.column());
    case Qt::DecorationRole:
        return decoration(*entry, index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant FileGridModel::displayText(const TFldList& entry, int column) const {
    switch (column) {
    case colName:
        return entry.FName;
    case colSize:
        return entry.isDirectory() ? QString() : QString::number(entry.FSize);
    case colModifiedDate:
        return locale.toString(fromTDateTime(entry.FDate), dateTimeFormat);
    case colFolder:
        // A folder id the table does not hold would raise while painting; such a row shows no folder.
        return entry.FldID >= 0 && entry.FldID < state.FolderTable.count()
                   ? state.FolderTable.getFolderName(entry.FldID)
                   : QString();
    default:
        return QVariant();
    }
}

QVariant FileGridModel::decoration(const TFldList& entry, int column) const {
    int iconIndex = -1;
    if (column == colType)
        iconIndex = entry.isDirectory() ? iconFolder : iconFile;
    else if (column == colAction)
        iconIndex = verdictIconIndex(entry.Action);
    if (iconIndex < 0)
        return QVariant();
    return icons.at(iconIndex);
}

QVariant FileGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns)
        return QVariant();
    return state.translator.translateText(gridColumnTitle(section));
}

void FileGridModel::update() {
    beginResetModel();
    rows = entryCount();
    endResetModel();
}

LocalGridModel::LocalGridModel(AppState& appState, QObject* parent)
    : FileGridModel(appState, kLocalGridColumns, parent) {}

int LocalGridModel::entryCount() const {
    return static_cast<int>(state.LocalDisplayList.size());
}

int LocalGridModel::fileListIndex(int row) const {
    if (row < 0 || row >= rowCount() || row >= state.LocalDisplayList.size())
        return -1;
    const int index = state.LocalDisplayList.at(row);
    return index >= 0 && index < state.LocalFileList.count() ? index : -1;
}

const TFldList* LocalGridModel::entryAt(int row) const {
    const int index = fileListIndex(row);
    return index < 0 ? nullptr : &state.LocalFileList.at(index);
}

RemoteGridModel::RemoteGridModel(AppState& appState, QObject* parent)
    : FileGridModel(appState, kRemoteGridColumns, parent) {}

int RemoteGridModel::entryCount() const {
    return state.RemoteFileList.count();
}

const TFldList* RemoteGridModel::entryAt(int row) const {
    if (row < 0 || row >= rowCount() || row >= state.RemoteFileList.count())
        return nullptr;
    return &state.RemoteFileList.at(row);
}
