#pragma once

#include "util/RunProgress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <mutex>

class UserInterface;

// Tells the user interface how far a long operation got: a change of phase or of item, and the end
// of an item, at once; the bytes of the items in flight at most every kByteReportMs, since a transfer
// reports every block and the screen need not follow that fast.
//
// Several connections may report at once, each with its own slot (the connection's index in the
// pool; 0 for the session's own): the bytes of all the items in flight add up, and the item shown is
// the one started last. The user interface hears from one of them at a time.
class ProgressReporter {
public:
    explicit ProgressReporter(UserInterface& ui) : ui(ui) {}

    static constexpr qint64 kByteReportMs = 50;

    // A phase whose totals are known before it starts (0 where there is nothing to count).
    void startPhase(RunPhase phase, qint64 itemsTotal = 0, qint64 bytesTotal = 0);
    void startItem(const QString& item, int slot = 0);
    // The bytes of the slot's item in flight moved so far.
    void itemBytes(qint64 bytes, int slot = 0);
    // The slot's item in flight is done and had this many bytes.
    void finishItem(qint64 bytes, int slot = 0);
    // While listing (in the listing or reloading phase): the folder being listed and the entries
    // found so far.
    void listing(const QString& folder, qint64 entriesFound);
    // Tells the user interface that the local entry at the index is on the server now, in turn
    // with the progress reports.
    void entryUploaded(int localIndex);

    RunProgress current() const;

private:
    void send();
    qint64 bytesInFlight() const;

    UserInterface& ui;
    mutable std::mutex mutex;
    RunProgress progress;
    // The bytes of the items done in this phase.
    qint64 bytesOfDoneItems = 0;
    // The bytes moved so far of each slot's item in flight.
    QHash<int, qint64> inFlight;
    QElapsedTimer sinceReport;
};
