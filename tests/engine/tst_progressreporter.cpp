#include "RecordingUserInterface.h"
#include "engine/ProgressReporter.h"

#include <QTest>
#include <thread>
#include <vector>

class ProgressReporterTest : public QObject {
    Q_OBJECT

private slots:
    void itemsInFlightOnSeveralConnectionsAddUp();
    void reportsFromManyThreadsAllArrive();
};

// Two connections each with a file in flight: the bytes of both count, a finished file counts with
// its full size, the item shown is the one started last.
void ProgressReporterTest::itemsInFlightOnSeveralConnectionsAddUp() {
    RecordingUserInterface ui;
    ProgressReporter progress(ui);
    progress.startPhase(RunPhase::uploading, 3, 1000);
    progress.startItem(QStringLiteral("a.txt"), 0);
    progress.startItem(QStringLiteral("b.txt"), 1);
    progress.itemBytes(100, 0);
    progress.itemBytes(250, 1);
    QCOMPARE(progress.current().bytesDone, 350);
    QCOMPARE(progress.current().item, QStringLiteral("b.txt"));

    progress.finishItem(400, 0);
    QCOMPARE(progress.current().bytesDone, 650);
    QCOMPARE(progress.current().itemsDone, 1);
    // The connection that finished starts its next file: its new item starts from nothing.
    progress.startItem(QStringLiteral("c.txt"), 0);
    QCOMPARE(progress.current().bytesDone, 650);
    QCOMPARE(progress.current().item, QStringLiteral("c.txt"));
    QCOMPARE(ui.progressReports.last().bytesDone, 650);

    progress.finishItem(300, 1);
    progress.finishItem(300, 0);
    QCOMPARE(progress.current().bytesDone, 1000);
    QCOMPARE(progress.current().itemsDone, 3);
    // A new phase forgets what was in flight.
    progress.startPhase(RunPhase::reloading);
    progress.itemBytes(5, 2);
    QCOMPARE(progress.current().bytesDone, 5);
}

// Four threads start, move and finish items at once: every item is counted, every byte of the done
// items too, and the user interface hears of each start and end.
void ProgressReporterTest::reportsFromManyThreadsAllArrive() {
    RecordingUserInterface ui;
    ProgressReporter progress(ui);
    constexpr int kThreads = 4;
    constexpr int kItemsEach = 200;
    progress.startPhase(RunPhase::uploading, kThreads * kItemsEach, kThreads * kItemsEach * 10);
    std::vector<std::thread> threads;
    for (int slot = 0; slot < kThreads; ++slot) {
        threads.emplace_back([&progress, slot] {
            for (int i = 0; i < kItemsEach; ++i) {
                progress.startItem(QStringLiteral("f%1-%2").arg(slot).arg(i), slot);
                progress.itemBytes(5, slot);
                progress.finishItem(10, slot);
                progress.entryUploaded(slot * kItemsEach + i);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(progress.current().itemsDone, kThreads * kItemsEach);
    QCOMPARE(progress.current().bytesDone, kThreads * kItemsEach * 10);
    QCOMPARE(ui.uploadedEntries.size(), kThreads * kItemsEach);
    // The phase's own report, then at least a start and an end of each item.
    QVERIFY(ui.progressReports.size() >= 1 + 2 * kThreads * kItemsEach);
}

QTEST_GUILESS_MAIN(ProgressReporterTest)
#include "tst_progressreporter.moc"
