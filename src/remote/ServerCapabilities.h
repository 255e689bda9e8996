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
    mutable std::mutex mutex;
    QSet<QString> refusedMethods;
};
