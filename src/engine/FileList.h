#pragma once

#include "engine/FileEntry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

class TFolderTable;

// An ordered list of entries of one side. It answers "which entry matches this one" (same folder,
// name and kind) through an index built on first use and kept up to date by append, so that
// comparing a whole tree costs time proportional to its size.
//
// A list is changed by one thread at a time (the one loading it) and is not changed while a run's
// connections read it. Reading it from several threads at once is safe: the index, built on the
// first lookup of whichever thread comes first, is guarded by a lock of its own.
class TFileList {
public:
    using const_iterator = std::vector<TFldList>::const_iterator;

    int count() const { return static_cast<int>(entries.size()); }
    bool isEmpty() const { return entries.empty(); }
    const TFldList& at(int index) const { return entries.at(static_cast<size_t>(index)); }
    const TFldList& operator[](int index) const { return at(index); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }

    void append(TFldList entry);
    void reserve(int entryCount) { entries.reserve(static_cast<size_t>(std::max(entryCount, 0))); }
    // The verdict is no part of what entries are matched by, so changing it keeps the index.
    void setAction(int index, QChar action) { entries.at(static_cast<size_t>(index)).Action = action; }
    void clear();
    // True when the list is a server listing (or, for the local list, a scan of an existing local
    // folder) that succeeded: then an empty list means an empty folder, not a folder nobody could
    // look into. Emptying the list forgets it.
    bool isListed() const { return listed; }
    void setListed(bool value) { listed = value; }
    // When the listing that made the list began, on the steady clock: what the server got since is
    // not in the list. The clock's epoch (long ago) for a list never listed; emptying it forgets it.
    std::chrono::steady_clock::time_point listedAt() const { return listedTime; }
    void setListedAt(std::chrono::steady_clock::time_point time) { listedTime = time; }
    // Remote folders (paths as in the folder table: "" for the listed folder, "sub/" below it) whose
    // content is not known: their listing failed, was skipped or aborted, or a bound left them
    // unlisted, or they are the path of a link whose target is missing or not known.
    // Below them a missing entry proves nothing. The local list keeps the folders its scan could not
    // read whole the same way. Emptying the list forgets them.
    void markUnlisted(const QString& relativeFolder) { unlisted.insert(relativeFolder); }
    bool hasUnlistedFolders() const { return !unlisted.isEmpty(); }
    const QSet<QString>& unlistedFolders() const { return unlisted; }
    // True when the folder or one above it was left unlisted.
    bool isBelowUnlisted(const QString& relativeFolder) const;
    // For reordering the whole list; the list is empty until the entries are given back, and what it
    // knows of its listing stays.
    std::vector<TFldList> takeEntries();
    void setEntries(std::vector<TFldList> newEntries);

    // The smallest index whose entry has the same FldID, the same FName (letter case significant)
    // and the same isDirectory() as the given one; -1 when there is none.
    int indexOfMatch(const TFldList& entry) const;
    // The same for an entry of that folder, name and kind, without one being built.
    int indexOfMatch(qint32 folderId, QStringView name, bool directory) const;

private:
    struct MatchKey {
        qint32 folderId;
        bool directory;
        QString name;
        bool operator==(const MatchKey&) const = default;
    };
    friend size_t qHash(const MatchKey& key, size_t seed) noexcept;

    static MatchKey matchKey(const TFldList& entry) {
        return {entry.FldID, entry.isDirectory(), entry.FName};
    }

    // One entry in the index: the hash of its name, and where it is in the list.
    struct MatchSlot {
        quint32 nameHash;
        qint32 index;
    };
    // The index of the entries by match key, built on the first lookup. It keeps the entries of
    // one folder together, ordered by name hash: a scan asks for the entries of one folder after
    // another, and a table spread over the whole list would cost a cache miss on every lookup.
    // Entries appended after it was built go to a small hash of their own. A copy of a list starts
    // without an index (the lock is no part of the value).
    struct MatchIndex {
        MatchIndex() = default;
        MatchIndex(const MatchIndex&) {}
        MatchIndex& operator=(const MatchIndex&) {
            const std::lock_guard lock(mutex);
            clear();
            return *this;
        }
        void clear() {
            folderStart = {};
            matchSlots = {};
            appended.clear();
            built = false;
        }
        std::mutex mutex;
        // The slots of folder f are matchSlots[folderStart[f]] up to matchSlots[folderStart[f + 1]].
        std::vector<qint32> folderStart;
        std::vector<MatchSlot> matchSlots;
        // Keys that the slots lack, with the first index that had them.
        QHash<MatchKey, int> appended;
        bool built = false;
    };
    void buildIndex() const;
    // Searches the built slots only; the lock is held.
    int indexOfBuilt(qint32 folderId, QStringView name, bool directory, quint32 nameHash) const;
    static quint32 hashOfName(QStringView name);
    void forgetIndex();

    std::vector<TFldList> entries;
    bool listed = false;
    std::chrono::steady_clock::time_point listedTime;
    QSet<QString> unlisted;
    mutable MatchIndex matchIndex;
};

// The index of the entry in the list that matches the given one (TFileList::indexOfMatch), or -1.
int findFileEntry(const TFileList& list, const TFldList& entry);

// Sorts ascending by getFullNameForSort, comparing UTF-16 code units (letter case significant, no
// locale). Entries with equal keys may come in any order.
void sortFileList(TFileList& list, const TFolderTable& folders);
