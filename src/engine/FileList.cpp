#include "engine/FileList.h"

#include "engine/FolderTable.h"

#include <QStringView>
#include <algorithm>
#include <array>
#include <numeric>

size_t qHash(const TFileList::MatchKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.folderId, key.directory, key.name);
}

void TFileList::append(TFldList entry) {
    {
        const std::lock_guard lock(matchIndex.mutex);
        if (matchIndex.built) {
            const bool directory = entry.isDirectory();
            if (indexOfBuilt(entry.FldID, entry.FName, directory, hashOfName(entry.FName)) < 0) {
                MatchKey key = matchKey(entry);
                if (!matchIndex.appended.contains(key))
                    matchIndex.appended.insert(std::move(key), count());
            }
        }
    }
    entries.push_back(std::move(entry));
}

void TFileList::forgetIndex() {
    const std::lock_guard lock(matchIndex.mutex);
    matchIndex.clear();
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
    for (qsizetype end = relativeFolder.indexOf(u'/'); end >= 0;
         end = relativeFolder.indexOf(u'/', end + 1)) {
        if (unlisted.contains(relativeFolder.left(end + 1)))
            return true;
    }
    return false;
}

// Seeded per process, as QHash is: names come from servers, and a server must not be able to pick
// names that all fall on one hash.
quint32 TFileList::hashOfName(QStringView name) {
    return static_cast<quint32>(qHash(name, QHashSeed::globalSeed()));
}

// Folder by folder, so that the slots of a folder lie side by side; within a folder ordered by
// hash and then by index, so that the first slot of a key that matches is the smallest index, what
// a search from index 0 upward would find. Entries of a folder number the table cannot hold (no
// list of this program has them) go to the hash of appended entries, in index order.
void TFileList::buildIndex() const {
    const qint32 folderLimit = count() + 1;
    auto inTable = [folderLimit](qint32 folderId) { return folderId >= 0 && folderId < folderLimit; };
    qint32 folderCount = 0;
    for (const TFldList& entry : entries) {
        if (inTable(entry.FldID))
            folderCount = std::max(folderCount, entry.FldID + 1);
    }
    std::vector<qint32>& start = matchIndex.folderStart;
    start.assign(static_cast<size_t>(folderCount) + 1, 0);
    for (const TFldList& entry : entries) {
        if (inTable(entry.FldID))
            ++start[static_cast<size_t>(entry.FldID) + 1];
    }
    for (size_t folder = 1; folder < start.size(); ++folder)
        start[folder] += start[folder - 1];
    std::vector<MatchSlot>& matchSlots = matchIndex.matchSlots;
    matchSlots.resize(static_cast<size_t>(start.back()));
    std::vector<qint32> next(start.begin(), start.end() - 1);
    for (int i = 0; i < count(); ++i) {
        const TFldList& entry = entries[static_cast<size_t>(i)];
        if (inTable(entry.FldID)) {
            qint32& nextFree = next[static_cast<size_t>(entry.FldID)];
            matchSlots[static_cast<size_t>(nextFree++)] = {hashOfName(entry.FName), i};
        } else {
            MatchKey key = matchKey(entry);
            if (!matchIndex.appended.contains(key))
                matchIndex.appended.insert(std::move(key), i);
        }
    }
    for (qint32 folder = 0; folder < folderCount; ++folder) {
        std::sort(matchSlots.begin() + start[static_cast<size_t>(folder)],
                  matchSlots.begin() + start[static_cast<size_t>(folder) + 1],
                  [](const MatchSlot& a, const MatchSlot& b) {
                      return a.nameHash != b.nameHash ? a.nameHash < b.nameHash : a.index < b.index;
                  });
    }
    matchIndex.built = true;
}

int TFileList::indexOfBuilt(qint32 folderId, QStringView name, bool directory, quint32 nameHash) const {
    const std::vector<qint32>& start = matchIndex.folderStart;
    if (folderId < 0 || static_cast<size_t>(folderId) + 1 >= start.size())
        return -1;
    const auto first = matchIndex.matchSlots.begin() + start[static_cast<size_t>(folderId)];
    const auto last = matchIndex.matchSlots.begin() + start[static_cast<size_t>(folderId) + 1];
    auto slot = std::lower_bound(first, last, nameHash,
                                 [](const MatchSlot& a, quint32 hash) { return a.nameHash < hash; });
    for (; slot != last && slot->nameHash == nameHash; ++slot) {
        const TFldList& candidate = entries[static_cast<size_t>(slot->index)];
        if (candidate.isDirectory() == directory && candidate.FName == name)
            return slot->index;
    }
    return -1;
}

int TFileList::indexOfMatch(qint32 folderId, QStringView name, bool directory) const {
    if (entries.empty())
        return -1;
    const quint32 nameHash = hashOfName(name);
    const std::lock_guard lock(matchIndex.mutex);
    if (!matchIndex.built)
        buildIndex();
    const int found = indexOfBuilt(folderId, name, directory, nameHash);
    if (found >= 0 || matchIndex.appended.isEmpty())
        return found;
    return matchIndex.appended.value(MatchKey{folderId, directory, name.toString()}, -1);
}

int TFileList::indexOfMatch(const TFldList& entry) const {
    return indexOfMatch(entry.FldID, entry.FName, entry.isDirectory());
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

// The part of a key before the name is one of two per folder: its prefix and "D\" or "F\". When no
// such head is the beginning of another (only a folder name holding "\" can make one so), the order
// of the keys is the order of their heads and then of their names, and a head is an integer.
std::vector<qint32> rankKeyHeads(const std::vector<QString>& heads) {
    std::vector<qint32> byHead(heads.size());
    std::iota(byHead.begin(), byHead.end(), 0);
    std::sort(byHead.begin(), byHead.end(), [&heads](qint32 a, qint32 b) {
        return QStringView(heads[static_cast<size_t>(a)]).compare(heads[static_cast<size_t>(b)]) < 0;
    });
    std::vector<qint32> rank(heads.size());
    for (size_t i = 0; i < byHead.size(); ++i) {
        // In sorted order a head that begins another is followed by one that begins with it.
        if (i + 1 < byHead.size() &&
            heads[static_cast<size_t>(byHead[i + 1])].startsWith(heads[static_cast<size_t>(byHead[i])]))
            return {};
        rank[static_cast<size_t>(byHead[i])] = static_cast<qint32>(i);
    }
    return rank;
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
    std::vector<QString> heads(static_cast<size_t>(folders.count()) * 2);
    for (qint32 i = 0; i < folders.count(); ++i) {
        const QString& folder = folders.element(i);
        const QString& prefix = prefixes[static_cast<size_t>(i)] =
            folder.isEmpty() ? QStringLiteral("./") : folder;
        heads[static_cast<size_t>(i) * 2] = prefix + QStringView(folderMark, 2);
        heads[static_cast<size_t>(i) * 2 + 1] = prefix + QStringView(fileMark, 2);
    }
    const std::vector<qint32> headRank = rankKeyHeads(heads);
    heads.clear();
    std::vector<TFldList> entries = list.takeEntries();
    if (!headRank.empty()) {
        auto rankOf = [&headRank](const TFldList& entry) {
            return headRank[static_cast<size_t>(entry.FldID) * 2 + (entry.isDirectory() ? 0 : 1)];
        };
        std::sort(entries.begin(), entries.end(), [&rankOf](const TFldList& a, const TFldList& b) {
            const qint32 rankA = rankOf(a);
            const qint32 rankB = rankOf(b);
            if (rankA != rankB)
                return rankA < rankB;
            return QStringView(a.FName).compare(QStringView(b.FName)) < 0;
        });
    } else {
        auto keyOf = [&prefixes](const TFldList& entry) {
            return SortKeyParts{prefixes[static_cast<size_t>(entry.FldID)],
                                QStringView(entry.isDirectory() ? folderMark : fileMark, 2), entry.FName};
        };
        std::sort(entries.begin(), entries.end(), [&keyOf](const TFldList& a, const TFldList& b) {
            return compareSortKeys(keyOf(a), keyOf(b)) < 0;
        });
    }
    list.setEntries(std::move(entries));
}
