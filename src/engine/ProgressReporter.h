#pragma once

#include "util/RunProgress.h"

#include <QElapsedTimer>
#include <QString>

class UserInterface;

// Tells the user interface how far a long operation got: a change of phase or of item, and the end
// of an item, at once; the bytes of the item in flight at most every kByteReportMs, since a transfer
// reports every block and the screen need not follow that fast.
class ProgressReporter {
public:
    explicit ProgressReporter(UserInterface& ui) : ui(ui) {}

    static constexpr qint64 kByteReportMs = 50;

    // A phase whose totals are known before it starts (0 where there is nothing to count).
    void startPhase(RunPhase phase, qint64 itemsTotal = 0, qint64 bytesTotal = 0);
    void startItem(const QString& item);
    // The bytes of the item in flight moved so far.
    void itemBytes(qint64 bytes);
    // The item in flight is done and had this many bytes.
    void finishItem(qint64 bytes);
    // While listing (in the listing or reloading phase): the folder being listed and the entries
    // found so far.
    void listing(const QString& folder, qint64 entriesFound);

    const RunProgress& current() const { return progress; }

private:
    void send();

    UserInterface& ui;
    RunProgress progress;
    // The bytes of the items done in this phase.
    qint64 bytesOfDoneItems = 0;
    QElapsedTimer sinceReport;
};
