/*
 * Table models for the local and remote file grids. update copies the folder table and has the
 * subclass snapshot the state's lists, so each grid paints from its own copies. Rows map to
 * positions in the snapshot through an optional order and its inverse rowOf; sorting builds these,
 * and setOrder applies them while moving persistent indexes. data turns an entry into text, icons
 * and tooltips by column. The local model follows the local display list and marks folders with
 * uploads below them. The remote model shows the whole remote list or, in showOnlyOnServer mode,
 * only the entries that exist only on the server.
 */
#include "ui/FileGridModels.h"

#include "engine/AppState.h"
#include "ui/FileGridOrder.h"
#include "ui/Icons.h"
#include "ui/VerdictTexts.h"
#include "util/DateTime.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>

namespace {

// Source titles in column order, translated in headerData.
const std::array<const char*, kLocalGridColumns> kGridColumnTitles = {"Type",         "Name",   "Size",
                                                                      "ModifiedDate", "Folder", "Action"};

// The regional long time with its seconds, but without the time zone that Qt's long format adds:
// every time in the grid is local time, and the zone would only crowd the column.
QString regionalDateTimeFormat() {
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removes each standalone run of t with the whitespace around it; for example, "HH:mm:ss t"
    // becomes "HH:mm:ss". The word boundaries leave a t inside another token alone.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    // Short date, one space, then the time, for example "dd/MM/yyyy HH:mm:ss".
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
    // Each image-list icon is loaded once, so decoration only has to index into them.
    for (int index = 0; index < kImageCount; ++index)
        icons.append(imgListIcon(index));
}

int FileGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : rows;
}

int FileGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QVariant FileGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columns)
        return QVariant();
    // The row goes to a position through the sort order, and the position to an entry in the
    // snapshot; a row beyond the snapshot gives no data.
    const int position = positionOfRow(index.row());
    const TFldList* entry = entryAtPosition(position);
    if (entry == nullptr)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(*entry, index.column());
    case Qt::DecorationRole:
        return decoration(*entry, position, index.column());
    case Qt::ToolTipRole:
        return toolTip(*entry, position, index.column());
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
        // Folders show no size.
        return entry.isDirectory() ? QString() : QString::number(entry.FSize);
    case colModifiedDate:
        // A server line without a date: an empty cell, not a date nobody wrote.
        if (entry.FDatePrecision == TimePrecision::Unknown)
            return QString();
        return locale.toString(fromTDateTime(entry.FDate), dateTimeFormat);
    case colFolder:
        return folderName(entry.FldID);
    default:
        return QVariant();
    }
}

int FileGridModel::actionIcon(const TFldList& entry, int position) const {
    // Files, and folders whose verdict is shown for folders, use the verdict's icon; other folders
    // get the uploads-below icon or none.
    if (!entry.isDirectory() || showsFolderVerdict(entry.Action))
        return verdictIconIndex(entry.Action);
    return uploadsBelow(position) ? iconFolderUploadsBelow : -1;
}

QString FileGridModel::actionToolTip(const TFldList& entry, int position) const {
    if (!entry.isDirectory() || showsFolderVerdict(entry.Action))
        return verdictMeaning(entry.Action);
    return folderUploadsMeaning(uploadsBelow(position));
}

QVariant FileGridModel::decoration(const TFldList& entry, int position, int column) const {
    int iconIndex = -1;
    if (column == colType)
        iconIndex = entry.isDirectory() ? iconFolder : iconFile;
    else if (column == colAction)
        iconIndex = actionIcon(entry, position);
    else if (column == colName && onlyOnServer(position))
        iconIndex = iconOnlyOnServer;
    // -1 means no icon; any other index is looked up among the icons loaded in the constructor.
    if (iconIndex < 0)
        return QVariant();
    return icons.at(iconIndex);
}

QVariant FileGridModel::toolTip(const TFldList& entry, int position, int column) const {
    // Checked before the column test, so name and type cells of a server-only entry get this
    // tooltip instead.
    if ((column == colName || column == colType) && onlyOnServer(position))
        return state.translator.translateText(QStringLiteral("Only on the server"));
    if (column != colAction)
        return QVariant();
    const QString meaning = actionToolTip(entry, position);
    // An empty meaning gives no tooltip rather than an empty one.
    return meaning.isEmpty() ? QVariant() : QVariant(state.translator.translateText(meaning));
}

QVariant FileGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns)
        return QVariant();
    if (role == Qt::DisplayRole)
        return state.translator.translateText(gridColumnTitle(section));
    if (role == Qt::ToolTipRole && section == colAction)
        return verdictLegend(state.translator);
    // The first click on a column sorts it ascending, whatever the style's habit.
    if (role == Qt::InitialSortOrderRole)
        return QVariant(int(Qt::AscendingOrder));
    return QVariant();
}

void FileGridModel::retranslateHeader() {
    // Signalling a change in every section makes views ask headerData again, which translates in
    // the current language.
    emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

// A folder id the table does not hold would raise while painting; such a row shows no folder.
QString FileGridModel::folderName(qint32 folderId) const {
    return folderId >= 0 && folderId < folders.count() ? folders.getFolderName(folderId) : QString();
}

void FileGridModel::update() {
    // Copied first, because takeSnapshot and folderName read the copy.
    folders = state.FolderTable;
    takeSnapshot();
    const int newRows = entryCount();
    // A sorted grid moves its rows anyway: it is rebuilt. So is a grid that had no rows.
    if (sortedBy >= 0 || rows == 0) {
        // Row count and order change together between begin and end, so a view never sees a count
        // that disagrees with the order.
        beginResetModel();
        rows = newRows;
        takeOrder(sortedPositions());
        endResetModel();
        return;
    }
    // Unsorted, a row is its position, so only the tail is removed or inserted and then everything
    // left is repainted; 10 rows becoming 7 removes rows 7 to 9 and then refreshes rows 0 to 6.
    if (newRows < rows) {
        beginRemoveRows(QModelIndex(), newRows, rows - 1);
        rows = newRows;
        endRemoveRows();
    } else if (newRows > rows) {
        beginInsertRows(QModelIndex(), rows, newRows - 1);
        rows = newRows;
        endInsertRows();
    }
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
}

const TFldList* FileGridModel::entryAt(int row) const {
    if (row < 0 || row >= rows)
        return nullptr;
    return entryAtPosition(positionOfRow(row));
}

int FileGridModel::positionOfRow(int row) const {
    if (row < 0 || row >= rows)
        return -1;
    // An empty order is the identity: row n shows position n.
    return order.isEmpty() ? row : order.at(row);
}

int FileGridModel::rowOfPosition(int position) const {
    if (position < 0 || position >= rows)
        return -1;
    return rowOf.isEmpty() ? position : rowOf.at(position);
}

QList<int> FileGridModel::sortedPositions() const {
    // Unsorted or empty gives an empty order, which the lookups read as the identity.
    if (sortedBy < 0 || rows == 0)
        return {};
    QList<const TFldList*> entries(rows);
    for (int position = 0; position < rows; ++position)
        entries[position] = entryAtPosition(position);
    return sortedEntryPositions(entries, static_cast<GridColumn>(sortedBy), sortDirection,
                                [this](qint32 folderId) { return folderName(folderId); });
}

void FileGridModel::sort(int column, Qt::SortOrder direction) {
    // A column out of range, such as -1, turns sorting off and brings back the snapshot's order.
    sortedBy = column >= 0 && column < columns ? column : -1;
    sortDirection = direction;
    setOrder(sortedPositions());
}

void FileGridModel::takeOrder(QList<int> newOrder) {
    order = std::move(newOrder);
    rowOf.clear();
    if (order.isEmpty())
        return;
    // rowOf inverts order: order [2,0,1] gives rowOf [1,2,0].
    rowOf.resize(order.size());
    for (int row = 0; row < order.size(); ++row)
        rowOf[order.at(row)] = row;
}

// The rows move, the entries stay: every index a view holds moves with its entry.
void FileGridModel::setOrder(QList<int> newOrder) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index is remembered by the position it shows before the order changes, then
    // rebuilt at that position's new row in the same column.
    const QModelIndexList before = persistentIndexList();
    QList<int> positions;
    positions.reserve(before.size());
    for (const QModelIndex& index : before)
        positions.append(positionOfRow(index.row()));
    takeOrder(std::move(newOrder));
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowOfPosition(positions.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

LocalGridModel::LocalGridModel(AppState& appState, QObject* parent)
    : FileGridModel(appState, kLocalGridColumns, parent) {}

void LocalGridModel::takeSnapshot() {
    // The grid keeps its own copies, so its rows stay stable while the worker changes the state's
    // lists.
    entries = state.LocalFileList;
    displayList = state.LocalDisplayList;
    // Inverts the display list; entries that are not shown keep -1.
    positionOfIndex.fill(-1, entries.count());
    for (int position = 0; position < displayList.size(); ++position) {
        const int index = displayList.at(position);
        if (index >= 0 && index < entries.count())
            positionOfIndex[index] = position;
    }
    // Runs after entries is copied, since it reads that copy.
    markFoldersWithUploads();
}

// A folder entry "N" is made by the upload; a folder whose verdict says only that its date differs
// is not, so it is no upload of its parent.
void LocalGridModel::markFoldersWithUploads() {
    const auto uploaded = [](const TFldList& entry) {
        return entry.isDirectory() ? entry.Action == kActionNew : isToBeUploaded(entry.Action);
    };
    QSet<qint32> foldersHoldingUploads;
    for (const TFldList& entry : entries) {
        // Collects the containing folder of each uploaded entry.
        if (uploaded(entry))
            foldersHoldingUploads.insert(entry.FldID);
    }
    // Every folder on the path of a folder that holds an upload has it below itself.
    QSet<QString> pending;
    for (const qint32 folderId : std::as_const(foldersHoldingUploads)) {
        const QString path = folderName(folderId);
        // Adds each prefix that ends in a slash; the path "a/b/" adds "a/" and "a/b/".
        for (qsizetype end = path.indexOf(u'/'); end >= 0; end = path.indexOf(u'/', end + 1))
            pending.insert(path.left(end + 1));
    }
    folderHasUploads.fill(false, entries.count());
    // With no uploads every folder stays false, and the pass over the entries is skipped.
    if (pending.isEmpty())
        return;
    for (int index = 0; index < entries.count(); ++index) {
        const TFldList& entry = entries.at(index);
        if (entry.isDirectory())
            folderHasUploads[index] = pending.contains(folderName(entry.FldID) + entry.FName + u'/');
    }
}

bool LocalGridModel::uploadsBelow(int position) const {
    if (position < 0 || position >= displayList.size())
        return false;
    const int index = displayList.at(position);
    return index >= 0 && index < folderHasUploads.size() && folderHasUploads.at(index);
}

int LocalGridModel::entryCount() const {
    // Counts shown entries only; an entry missing from the display list has no row.
    return static_cast<int>(displayList.size());
}

int LocalGridModel::fileListIndex(int row) const {
    const int position = positionOfRow(row);
    if (position < 0 || position >= displayList.size())
        return -1;
    const int index = displayList.at(position);
    return index >= 0 && index < entries.count() ? index : -1;
}

const TFldList* LocalGridModel::entryAtPosition(int position) const {
    if (position < 0 || position >= displayList.size())
        return nullptr;
    const int index = displayList.at(position);
    return index >= 0 && index < entries.count() ? &entries.at(index) : nullptr;
}

void LocalGridModel::markUploaded(const QList<int>& fileListIndexes) {
    for (const int index : fileListIndexes) {
        // Skips indexes out of range and entries that are already unchanged, so nothing is
        // signalled for them.
        if (index < 0 || index >= entries.count() || entries.at(index).Action == kActionUnchanged)
            continue;
        // Changes only the grid's copy, so the row shows the upload as done without a new
        // snapshot.
        entries.setAction(index, kActionUnchanged);
        // The index goes to a position through positionOfIndex, then to a row through the sort
        // order; an entry that is not shown gives -1 and sends no signal.
        const int row = rowOfPosition(positionOfIndex.at(index));
        if (row >= 0)
            emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    }
}

RemoteGridModel::RemoteGridModel(AppState& appState, QObject* parent)
    : FileGridModel(appState, kRemoteGridColumns, parent) {}

void RemoteGridModel::takeSnapshot() {
    entries = state.RemoteFileList;
    // Built from the settings, the folder table and both lists.
    remoteOnly =
        RemoteOnlyEntries(state.settings, state.FolderTable, state.LocalFileList, state.RemoteFileList);
    // Filled only in showOnlyOnServer mode; otherwise a position is the file-list index itself.
    shownIndexes = showOnlyOnServer ? remoteOnly.indexes() : QList<int>();
}

int RemoteGridModel::entryCount() const {
    return showOnlyOnServer ? static_cast<int>(shownIndexes.size()) : entries.count();
}

int RemoteGridModel::fileListIndex(int row) const {
    const int position = positionOfRow(row);
    if (position < 0)
        return -1;
    // value gives -1 for a position beyond the shown entries.
    return showOnlyOnServer ? shownIndexes.value(position, -1) : position;
}

const TFldList* RemoteGridModel::entryAtPosition(int position) const {
    const int index = showOnlyOnServer ? shownIndexes.value(position, -1) : position;
    if (index < 0 || index >= entries.count())
        return nullptr;
    return &entries.at(index);
}

bool RemoteGridModel::onlyOnServer(int position) const {
    // Asks by file-list index in either mode; a position beyond the shown entries asks about -1.
    return remoteOnly.contains(showOnlyOnServer ? shownIndexes.value(position, -1) : position);
}

int RemoteGridModel::rowOfFileListIndex(int index) const {
    // Unfiltered, the file-list index is the position.
    if (!showOnlyOnServer)
        return rowOfPosition(index);
    // A binary search, so shownIndexes must be in ascending order. The result is a row only if it
    // holds exactly index: in [2,5,9], index 5 is position 1, and index 6 gives -1.
    const qsizetype position =
        std::lower_bound(shownIndexes.begin(), shownIndexes.end(), index) - shownIndexes.begin();
    return position < shownIndexes.size() && shownIndexes.at(position) == index
               ? rowOfPosition(static_cast<int>(position))
               : -1;
}
