/*
 * Keeps one RunProgress under a mutex and hands it to the user interface from whichever
 * connection's thread reports; each change recomputes bytesDone as the bytes of finished items
 * plus the bytes in flight of every slot, so parallel transfers add up.
 */
#include "engine/ProgressReporter.h"

#include "util/UserInterface.h"

void ProgressReporter::startPhase(RunPhase phase, qint64 itemsTotal, qint64 bytesTotal) {
    const std::lock_guard lock(mutex);
    progress = RunProgress();
    progress.phase = phase;
    progress.itemsTotal = itemsTotal;
    progress.bytesTotal = bytesTotal;
    bytesOfDoneItems = 0;
    inFlight.clear();
    send();
}

void ProgressReporter::startItem(const QString& item, int slot) {
    const std::lock_guard lock(mutex);
    progress.item = item;
    // A slot that starts a new item replaces whatever its previous item had moved with 0.
    inFlight.insert(slot, 0);
    progress.bytesDone = bytesOfDoneItems + bytesInFlight();
    send();
}

void ProgressReporter::itemBytes(qint64 bytes, int slot) {
    const std::lock_guard lock(mutex);
    inFlight.insert(slot, bytes);
    progress.bytesDone = bytesOfDoneItems + bytesInFlight();
    // The timer is invalid until the first send, so the first byte report always goes out; later
    // ones within kByteReportMs are not sent, though bytesDone stays current for current().
    if (sinceReport.isValid() && sinceReport.elapsed() < kByteReportMs)
        return;
    send();
}

void ProgressReporter::finishItem(qint64 bytes, int slot) {
    const std::lock_guard lock(mutex);
    inFlight.remove(slot);
    bytesOfDoneItems += bytes;
    progress.bytesDone = bytesOfDoneItems + bytesInFlight();
    ++progress.itemsDone;
    send();
}

void ProgressReporter::listing(const QString& folder, qint64 entriesFound) {
    const std::lock_guard lock(mutex);
    progress.item = folder;
    progress.itemsDone = entriesFound;
    send();
}

void ProgressReporter::entryUploaded(int localIndex) {
    const std::lock_guard lock(mutex);
    ui.entryUploaded(localIndex);
}

RunProgress ProgressReporter::current() const {
    const std::lock_guard lock(mutex);
    return progress;
}

qint64 ProgressReporter::bytesInFlight() const {
    qint64 sum = 0;
    for (const qint64 bytes : inFlight)
        sum += bytes;
    return sum;
}

void ProgressReporter::send() {
    sinceReport.start();
    ui.reportProgress(progress);
}
