/*
 * Checks that gridColumnsWidth returns the summed widths of a QTableView's shown columns. The row
 * header and hidden columns add nothing. A view with no model, a model with no columns, or a null
 * pointer gives 0.
 */
#include "ui/GridColumns.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

class TestGridColumns : public QObject {
    Q_OBJECT

private slots:
    void sumsEveryColumn();
    void hiddenColumnCountsAsNothing();
    void gridWithoutColumns();
};

void TestGridColumns::sumsEveryColumn() {
    QStandardItemModel model(3, 3);
    QTableView grid;
    grid.setModel(&model);
    // Narrow widths must not be widened by the style's minimum.
    grid.horizontalHeader()->setMinimumSectionSize(1);
    grid.setColumnWidth(0, 40);
    grid.setColumnWidth(1, 120);
    grid.setColumnWidth(2, 75);
    // The row header is not a column of the grid.
    grid.verticalHeader()->setVisible(true);
    // 40 + 120 + 75 = 235, with the shown row header adding nothing.
    QCOMPARE(gridColumnsWidth(&grid), 235);

    grid.setColumnWidth(1, 20);
    // Only column 1 changed, so the result follows the current widths: 40 + 20 + 75 = 135.
    QCOMPARE(gridColumnsWidth(&grid), 135);
}

void TestGridColumns::hiddenColumnCountsAsNothing() {
    QStandardItemModel model(1, 3);
    QTableView grid;
    grid.setModel(&model);
    for (int column = 0; column < 3; ++column)
        grid.setColumnWidth(column, 50);
    grid.setColumnHidden(1, true);
    // Three columns of 50 with column 1 hidden give 50 + 0 + 50 = 100.
    QCOMPARE(gridColumnsWidth(&grid), 100);
}

void TestGridColumns::gridWithoutColumns() {
    QTableView noModel;
    QCOMPARE(gridColumnsWidth(&noModel), 0);
    QStandardItemModel model(4, 0);
    QTableView grid;
    grid.setModel(&model);
    QCOMPARE(gridColumnsWidth(&grid), 0);
    // A null view is also expected to give 0 rather than fail.
    QCOMPARE(gridColumnsWidth(nullptr), 0);
}

QTEST_MAIN(TestGridColumns)
#include "tst_GridColumns.moc"
