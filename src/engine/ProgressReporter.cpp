#include "engine/ProgressReporter.h"

#include "util/UserInterface.h"

void ProgressReporter::startPhase(RunPhase phase, qint64 itemsTotal, qint64 bytesTotal) {
    progress = RunProgress();
    progress.phase = phase;
    progress.itemsTotal = itemsTotal;
    progress.bytesTotal = bytesTotal;
    bytesOfDoneItems = 0;
    send();
}

void ProgressReporter::startItem(const QString& item) {
    progress.item = item;
    progress.bytesDone = bytesOfDoneItems;
    send();
}

void ProgressReporter::itemBytes(qint64 bytes) {
    progress.bytesDone = bytesOfDoneItems + bytes;
    if (sinceReport.isValid() && sinceReport.elapsed() < kByteReportMs)
        return;
    send();
}

void ProgressReporter::finishItem(qint64 bytes) {
    bytesOfDoneItems += bytes;
    progress.bytesDone = bytesOfDoneItems;
    ++progress.itemsDone;
    send();
}

void ProgressReporter::listing(const QString& folder, qint64 entriesFound) {
    progress.item = folder;
    progress.itemsDone = entriesFound;
    send();
}

void ProgressReporter::send() {
    sinceReport.start();
    ui.reportProgress(progress);
}
