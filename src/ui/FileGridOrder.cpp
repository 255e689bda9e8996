#include "ui/FileGridOrder.h"

#include "engine/FileEntry.h"

#include <algorithm>
#include <numeric>

namespace {

int verdictRank(QChar verdict) {
    const qsizetype rank = QStringView(u"=N><X?").indexOf(verdict);
    return rank < 0 ? 6 : static_cast<int>(rank);
}

int compareNames(const QString& left, const QString& right) {
    const int folded = QString::compare(left, right, Qt::CaseInsensitive);
    return folded != 0 ? folded : QString::compare(left, right, Qt::CaseSensitive);
}

template <typename T> int compareValues(const T& left, const T& right) {
    return left < right ? -1 : (right < left ? 1 : 0);
}

// Below zero when the left entry comes first in ascending order.
int compareBy(GridColumn column, const TFldList& left, const TFldList& right, const QString& leftFolder,
              const QString& rightFolder) {
    switch (column) {
    case colType:
        return compareValues(!left.isDirectory(), !right.isDirectory());
    case colName:
        return compareNames(left.FName, right.FName);
    case colSize:
        return compareValues(left.isDirectory() ? qint64(-1) : qint64(left.FSize),
                             right.isDirectory() ? qint64(-1) : qint64(right.FSize));
    case colModifiedDate:
        return compareValues(left.FDate, right.FDate);
    case colFolder: {
        const int byFolder = compareNames(leftFolder, rightFolder);
        return byFolder != 0 ? byFolder : compareNames(left.FName, right.FName);
    }
    case colAction:
        return compareValues(verdictRank(left.Action), verdictRank(right.Action));
    }
    return 0;
}

} // namespace

QList<int> sortedEntryPositions(const QList<const TFldList*>& entries, GridColumn column, Qt::SortOrder order,
                                const FolderNameOf& folderName) {
    QList<int> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0);
    // Looked up once per entry, not once per comparison.
    QList<QString> folders;
    if (column == colFolder) {
        folders.reserve(entries.size());
        for (const TFldList* entry : entries)
            folders.append(entry != nullptr ? folderName(entry->FldID) : QString());
    }
    const auto folderAt = [&folders](int position) {
        return folders.isEmpty() ? QString() : folders.at(position);
    };
    const bool descending = order == Qt::DescendingOrder;
    std::stable_sort(positions.begin(), positions.end(), [&](int left, int right) {
        const TFldList* a = entries.at(left);
        const TFldList* b = entries.at(right);
        if (a == nullptr || b == nullptr)
            return a != nullptr && b == nullptr;
        const int result = compareBy(column, *a, *b, folderAt(left), folderAt(right));
        return descending ? result > 0 : result < 0;
    });
    return positions;
}
