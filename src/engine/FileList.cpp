#include "engine/FileList.h"

#include "engine/FolderTable.h"

#include <QStringView>
#include <algorithm>
#include <array>

size_t qHash(const TFileList::MatchKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.folderId, key.directory, key.name);
}

void TFileList::append(TFldList entry) {
    {
        const std::lock_guard lock(matchIndex.mutex);
        if (matchIndex.built) {
            MatchKey key = matchKey(entry);
            if (!matchIndex.keys.contains(key))
                matchIndex.keys.insert(std::move(key), count());
        }
    }
    entries.push_back(std::move(entry));
}

void TFileList::forgetIndex() {
    const std::lock_guard lock(matchIndex.mutex);
    matchIndex.keys.clear();
    matchIndex.built = false;
}

void TFileList::clear() {
    entries.clear();
    listed = false;
    listedTime = {};
    unlisted.clear();
    forgetIndex();
}

std::vector<TFldList> TFileList::takeEntries() {
    std::vector<TFldList> taken = std::move(entries);
    entries.clear();
    forgetIndex();
    return taken;
}

void TFileList::setEntries(std::vector<TFldList> newEntries) {
    entries = std::move(newEntries);
    forgetIndex();
}

bool TFileList::isBelowUnlisted(const QString& relativeFolder) const {
    if (unlisted.isEmpty())
        return false;
    if (unlisted.contains(QString()))
        return true;
    for (qsizetype end = relativeFolder.indexOf(u'/'); end >= 0; end = relativeFolder.indexOf(u'/', end + 1)) {
        if (unlisted.contains(relativeFolder.left(end + 1)))
            return true;
    }
    return false;
}

int TFileList::indexOfMatch(const TFldList& entry) const {
    if (entries.empty())
        return -1;
    const MatchKey key = matchKey(entry);
    const std::lock_guard lock(matchIndex.mutex);
    if (!matchIndex.built) {
        matchIndex.keys.reserve(count());
        // Filled from the end, so that the smallest index of a key is the one that stays: what a
        // search from index 0 upward would find.
        for (int i = count() - 1; i >= 0; --i)
            matchIndex.keys.insert(matchKey(at(i)), i);
        matchIndex.built = true;
    }
    return matchIndex.keys.value(key, -1);
}

int findFileEntry(const TFileList& list, const TFldList& entry) {
    return list.indexOfMatch(entry);
}

namespace {

// A sort key held as its three parts: folder prefix, "D\" or "F\", name. Comparing the parts in
// place gives the order of the concatenated keys without building a string per entry.
using SortKeyParts = std::array<QStringView, 3>;

int compareSortKeys(const SortKeyParts& a, const SortKeyParts& b) {
    size_t partA = 0, partB = 0;
    qsizetype offsetA = 0, offsetB = 0;
    for (;;) {
        while (partA < a.size() && offsetA == a[partA].size()) {
            ++partA;
            offsetA = 0;
        }
        while (partB < b.size() && offsetB == b[partB].size()) {
            ++partB;
            offsetB = 0;
        }
        const bool endA = partA == a.size();
        const bool endB = partB == b.size();
        if (endA || endB)
            return endA == endB ? 0 : (endA ? -1 : 1);
        const qsizetype length = std::min(a[partA].size() - offsetA, b[partB].size() - offsetB);
        const char16_t* textA = a[partA].utf16() + offsetA;
        const char16_t* textB = b[partB].utf16() + offsetB;
        const auto [atA, atB] = std::mismatch(textA, textA + length, textB);
        if (atA != textA + length)
            return *atA < *atB ? -1 : 1;
        offsetA += length;
        offsetB += length;
    }
}

} // namespace

void sortFileList(TFileList& list, const TFolderTable& folders) {
    static constexpr char16_t folderMark[] = u"D\\";
    static constexpr char16_t fileMark[] = u"F\\";
    // An entry whose folder the table does not hold has no key: that raises here, as building its
    // key would, before the list is touched.
    for (const TFldList& entry : list)
        folders.element(entry.FldID);
    std::vector<QString> prefixes(static_cast<size_t>(folders.count()));
    for (qint32 i = 0; i < folders.count(); ++i) {
        const QString& folder = folders.element(i);
        prefixes[static_cast<size_t>(i)] = folder.isEmpty() ? QStringLiteral("./") : folder;
    }
    auto keyOf = [&prefixes](const TFldList& entry) {
        return SortKeyParts{prefixes[static_cast<size_t>(entry.FldID)],
                            QStringView(entry.isDirectory() ? folderMark : fileMark, 2), entry.FName};
    };
    std::vector<TFldList> entries = list.takeEntries();
    std::sort(entries.begin(), entries.end(), [&keyOf](const TFldList& a, const TFldList& b) {
        return compareSortKeys(keyOf(a), keyOf(b)) < 0;
    });
    list.setEntries(std::move(entries));
}
