#pragma once

#include <QSet>
#include <QString>
#include <atomic>
#include <mutex>

// What a server was found to refuse, learnt once and then known to every connection of the run to
// that server: a refusal paid for on one connection is not paid for again on the others, nor after a
// reconnection. Only what describes the server belongs here; what describes one connection (a
// passive mode that failed behind one router, a transfer type already set) stays with the
// connection.
//
// The connections of a run use it from their own threads at once: the flags are atomic and the set of
// named methods is locked.
class ServerCapabilities {
public:
    // The server will not rename a file over an existing one: who replaces a file deletes it first.
    bool refusesRenameOver() const { return renameOverRefused.load(); }
    void noteRenameOverRefused() { renameOverRefused.store(true); }
    // The server has no way of setting a file's permission bits.
    bool refusesModeSetting() const { return modeSettingRefused.load(); }
    void noteModeSettingRefused() { modeSettingRefused.store(true); }

    // Whether the server reads several commands sent together and answers each in order: found out
    // once after a login, and withdrawn for the rest of the run when a server mishandles a batch.
    enum class Batches { unknown, taken, refused };
    Batches batches() const { return batchState.load(); }
    void noteBatchesTaken() {
        Batches expected = Batches::unknown;
        batchState.compare_exchange_strong(expected, Batches::taken);
    }
    // True only for the call that withdrew them, so that the run says so once.
    bool noteBatchesRefused() { return batchState.exchange(Batches::refused) != Batches::refused; }
    // Whether a file renamed on the server keeps the modification time it had under its old name, so
    // that the time can be set on a temporary file in the same batch as the rename that puts it in
    // place; unknown until a rename has shown it. One connection finds it out (asking), the others
    // meanwhile set the time after the rename.
    enum class TimeAcrossRename { unknown, asking, kept, lost };
    TimeAcrossRename timeAcrossRename() const { return renameTime.load(); }
    // True for the one connection that is to find it out.
    bool claimTimeAcrossRename() {
        TimeAcrossRename expected = TimeAcrossRename::unknown;
        return renameTime.compare_exchange_strong(expected, TimeAcrossRename::asking);
    }
    // The connection that claimed it found nothing out (the rename or the time was refused): the next
    // rename may show it.
    void releaseTimeAcrossRename() {
        TimeAcrossRename expected = TimeAcrossRename::asking;
        renameTime.compare_exchange_strong(expected, TimeAcrossRename::unknown);
    }
    void noteTimeAcrossRename(bool kept) {
        renameTime.store(kept ? TimeAcrossRename::kept : TimeAcrossRename::lost);
    }

    // A protocol's own ways of doing a step that the server does not know (one of several ways of
    // setting a file's time, a form of a command), named by the protocol: tried once, never again.
    bool refuses(const QString& method) const {
        const std::lock_guard lock(mutex);
        return refusedMethods.contains(method);
    }
    void noteRefused(const QString& method) {
        const std::lock_guard lock(mutex);
        refusedMethods.insert(method);
    }

private:
    std::atomic<bool> renameOverRefused{false};
    std::atomic<bool> modeSettingRefused{false};
    std::atomic<Batches> batchState{Batches::unknown};
    std::atomic<TimeAcrossRename> renameTime{TimeAcrossRename::unknown};
    mutable std::mutex mutex;
    QSet<QString> refusedMethods;
};
