#include "ui/FileGridOrder.h"

#include "engine/FileEntry.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

int verdictRank(QChar verdict) {
    const qsizetype rank = QStringView(u"=N><X?").indexOf(verdict);
    return rank < 0 ? 6 : static_cast<int>(rank);
}

template <typename T> int compareValues(const T& left, const T& right) {
    return left < right ? -1 : (right < left ? 1 : 0);
}

// Below zero when the left entry comes first in ascending order; names and folders are compared
// through their keys (textKeys below).
int compareBy(GridColumn column, const TFldList& left, const TFldList& right) {
    switch (column) {
    case colType:
        return compareValues(!left.isDirectory(), !right.isDirectory());
    case colSize:
        return compareValues(left.isDirectory() ? qint64(-1) : qint64(left.FSize),
                             right.isDirectory() ? qint64(-1) : qint64(right.FSize));
    case colModifiedDate:
        return compareValues(left.FDate, right.FDate);
    case colAction:
        return compareValues(verdictRank(left.Action), verdictRank(right.Action));
    case colName:
    case colFolder:
        break;
    }
    return 0;
}

// For Name and Folder: each entry's text folded to one letter case, then as it is, so that letter
// case decides only between otherwise equal texts. Made once per entry: folding in every comparison
// would make a sort of 100 000 names take seconds. A "\0" keeps the folder apart from the name.
QList<std::pair<QString, QString>> textKeys(const QList<const TFldList*>& entries, GridColumn column,
                                            const FolderNameOf& folderName) {
    QList<std::pair<QString, QString>> keys;
    if (column != colName && column != colFolder)
        return keys;
    keys.reserve(entries.size());
    for (const TFldList* entry : entries) {
        if (entry == nullptr) {
            keys.append(std::pair<QString, QString>());
            continue;
        }
        const QString text =
            column == colName ? entry->FName : folderName(entry->FldID) + QChar(0) + entry->FName;
        keys.append({text.toCaseFolded(), text});
    }
    return keys;
}

} // namespace

QList<int> sortedEntryPositions(const QList<const TFldList*>& entries, GridColumn column, Qt::SortOrder order,
                                const FolderNameOf& folderName) {
    QList<int> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0);
    const QList<std::pair<QString, QString>> keys = textKeys(entries, column, folderName);
    const bool descending = order == Qt::DescendingOrder;
    std::stable_sort(positions.begin(), positions.end(), [&](int left, int right) {
        const TFldList* a = entries.at(left);
        const TFldList* b = entries.at(right);
        if (a == nullptr || b == nullptr)
            return a != nullptr && b == nullptr;
        const int result =
            keys.isEmpty() ? compareBy(column, *a, *b) : compareValues(keys.at(left), keys.at(right));
        return descending ? result > 0 : result < 0;
    });
    return positions;
}
