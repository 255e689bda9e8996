/*
 * Checks LocalGridModel, the model over the state's local list, with Qt's model tester and signal
 * spies. update() must report row changes as inserts, removes and dataChanged rather than a reset,
 * except when the grid was empty or sorted. A second test runs an upload through BackgroundRunner
 * while GuiGapProbe's callback scrolls the view. The worker reports each finished file through the
 * user interface and changes LocalFileList meanwhile. The model must repaint single rows, keep its
 * own row count and leave the window thread responsive. The helpers build entries in the folder
 * sub/ and read back the verdict shown in a row.
 */
#include "GuiGapProbe.h"

#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/BackgroundRunner.h"
#include "ui/FileGridModels.h"
#include "ui/FileGridView.h"
#include "ui/ProgressPanel.h"
#include "ui/WidgetUserInterface.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

// The local grid while lists change: an update tells the view which rows changed instead of
// rebuilding it, rows follow their files to the server one by one, and the grid never reads the
// state's lists while a worker changes them.
class GridUpdatesTest : public QObject {
    Q_OBJECT

private:
    static TFldList localFile(AppState& state, int number, QChar verdict) {
        TFldList entry;
        entry.FldID = state.FolderTable.getFolderID(QStringLiteral("sub/"));
        entry.FName = QStringLiteral("file%1.txt").arg(number);
        entry.FSize = number;
        entry.Action = verdict;
        return entry;
    }

    // Replaces the local list with that many files, each shown in the grid.
    static void fillLocal(AppState& state, int count, QChar verdict) {
        // Both lists are cleared so each call replaces the contents; the display list holds
        // indexes into LocalFileList, here 0 to count-1 in order.
        state.LocalFileList.clear();
        state.LocalDisplayList.clear();
        for (int number = 0; number < count; ++number) {
            state.LocalFileList.append(localFile(state, number, verdict));
            state.LocalDisplayList.append(number);
        }
    }

    // A row the model has no entry for gives a null QChar, so the comparison with a real verdict
    // fails instead of dereferencing null.
    static QChar verdictAt(const LocalGridModel& model, int row) {
        const TFldList* entry = model.entryAt(row);
        return entry ? entry->Action : QChar();
    }

private slots:
    // Each row gives the list sizes before and after, whether the grid is sorted in between, and
    // how many modelReset, rowsInserted and rowsRemoved signals the second update may emit.
    // Growing from 50 to 70 is one insert signal and shrinking is one remove signal; an empty grid
    // and a sorted grid expect one reset.
    void updateChangesRowsInsteadOfResetting_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::newRow("same rows") << 50 << 50 << false << 0 << 0 << 0;
        QTest::newRow("rows added at the end") << 50 << 70 << false << 0 << 1 << 0;
        QTest::newRow("rows gone from the end") << 50 << 20 << false << 0 << 0 << 1;
        QTest::newRow("all rows gone") << 50 << 0 << false << 0 << 0 << 1;
        QTest::newRow("first rows of an empty grid") << 0 << 50 << false << 1 << 0 << 0;
        QTest::newRow("sorted grid") << 50 << 50 << true << 1 << 0 << 0;
    }

    void updateChangesRowsInsteadOfResetting() {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(bool, sorted);
        QFETCH(int, resets);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        WidgetUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        LocalGridModel model(state);
        // The tester checks the model's indexes and signals on every change and fails the test
        // through QtTest when they disagree.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fillLocal(state, before, kActionNew);
        model.update();
        if (sorted)
            model.sort(colName, Qt::DescendingOrder);
        // The second fill marks every entry unchanged, so the loop at the end can tell whether the
        // remaining rows show the new list or what the first update read.
        fillLocal(state, after, kActionUnchanged);
        // The spies are made after the first update and the sort, so they count only the signals
        // of the update under test.
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        QSignalSpy insertSpy(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removeSpy(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changeSpy(&model, &QAbstractItemModel::dataChanged);

        model.update();

        QCOMPARE(resetSpy.size(), resets);
        QCOMPARE(insertSpy.size(), inserted);
        QCOMPARE(removeSpy.size(), removed);
        QCOMPARE(model.rowCount(), after);
        // Rows that stayed are repainted with what the new list says of them.
        if (resets == 0 && std::min(before, after) > 0)
            QVERIFY(!changeSpy.isEmpty());
        // Every entry shares one verdict, so this loop holds whether or not the rows were sorted.
        for (int row = 0; row < after; ++row)
            QCOMPARE(verdictAt(model, row), kActionUnchanged);
    }

    // 100 000 rows: a worker marks files uploaded and changes the state's list as it goes while the
    // user scrolls. Each finished file repaints its row only, the grid keeps showing its own copy, and
    // the window thread stays free.
    void largeGridScrollsWhileEntriesComplete() {
        // The worker touches every 97th row: indexes 0, 97, 194 and so on up to 99910, 1031 rows
        // in all.
        constexpr int kRows = 100000;
        constexpr int kStep = 97;
        WidgetUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        fillLocal(state, kRows, kActionNew);
        LocalGridModel model(state);
        model.update();
        FileGridView view;
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ProgressPanel panel(state.translator, state.cancel);
        // The model learns of a finished row only through this connection, not by rereading the
        // state's list.
        connect(&panel, &ProgressPanel::entriesUploaded, &model, &LocalGridModel::markUploaded);
        BackgroundRunner runner(state, &panel);
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changeSpy(&model, &QAbstractItemModel::dataChanged);
        QList<int> scrollValues;
        // The callback moves the scroll bar by 700, wrapping at its maximum, and records each
        // value; it returns at once when the runner is idle, so only scrolls made during the run
        // count.
        GuiGapProbe probe([&] {
            if (!runner.busy())
                return;
            QScrollBar* bar = view.verticalScrollBar();
            bar->setValue((bar->value() + 700) % bar->maximum());
            scrollValues.append(bar->value());
        });

        // Every tenth reported entry, at indexes divisible by 970, the worker also appends an
        // empty entry and sleeps 10 ms. That is 104 appends and about a second of sleeping, long
        // enough to scroll. Because the list grows, a model that reread LocalFileList would show
        // more than kRows rows.
        const RunOutcome outcome = runner.run(QStringLiteral("Upload All"), [&state] {
            for (int index = 0; index < kRows; index += kStep) {
                state.ui.entryUploaded(index);
                state.LocalFileList.setAction(index, kActionUnchanged);
                if (index % (kStep * 10) == 0) {
                    state.LocalFileList.append(TFldList{});
                    QThread::msleep(10);
                }
            }
        });
        probe.stop();

        QVERIFY2(outcome.completed, qPrintable(outcome.error));
        QCOMPARE(resetSpy.size(), 0);
        // Rounds up: 100096 / 97 gives 1031 signals, one per reported entry and none for the
        // appends.
        QCOMPARE(changeSpy.size(), (kRows + kStep - 1) / kStep);
        QCOMPARE(model.rowCount(), kRows);
        QCOMPARE(verdictAt(model, 0), kActionUnchanged);
        QCOMPARE(verdictAt(model, kStep), kActionUnchanged);
        // Row 1 was never reported, so it keeps the New verdict.
        QCOMPARE(verdictAt(model, 1), kActionNew);
        QVERIFY2(scrollValues.size() > 10, qPrintable(QString::number(scrollValues.size())));
        // With not_equal_to, adjacent_find finds two neighbouring values that differ, so the
        // scroll bar really moved.
        QVERIFY(std::adjacent_find(scrollValues.cbegin(), scrollValues.cend(), std::not_equal_to<>()) !=
                scrollValues.cend());
        // A gap under a second between probe callbacks means the window thread was not blocked
        // during the run.
        QVERIFY2(probe.worstGapMs() < 1000, qPrintable(QString::number(probe.worstGapMs())));
    }
};

QTEST_MAIN(GridUpdatesTest)
#include "tst_gridupdates.moc"
