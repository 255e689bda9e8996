/*
 * Checks the half-to-even rounding and the startup window width, which is nine tenths of the
 * narrowest screen rounded that way.
 */
#include "ui/WindowPlacement.h"

#include <QTest>

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    // Only exact halves go to the even neighbour, for negative values too: -2.5 becomes -2 and
    // -3.5 becomes -4.
    void roundHalfToEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        QTest::newRow("half below an even number") << 538.5 << 538;
        QTest::newRow("half below an odd number") << 539.5 << 540;
        // A hair above or below a half is no tie and rounds to the nearest whole number.
        QTest::newRow("just over a half") << 538.500001 << 539;
        QTest::newRow("just under a half") << 539.499999 << 539;
        QTest::newRow("whole") << 12.0 << 12;
        QTest::newRow("negative half") << -2.5 << -2;
        QTest::newRow("negative odd half") << -3.5 << -4;
    }
    void roundHalfToEven() {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(::roundHalfToEven(value), rounded);
    }

    // Widths in pixels: 1920 × 0.9 = 1728, 1280 × 0.9 = 1152, 1005 × 0.9 = 904.5 to 904, 1015 ×
    // 0.9 = 913.5 to 914.
    void startupWidthIsNineTenthsOfTheNarrowestScreen_data() {
        QTest::addColumn<QList<int>>("screens");
        QTest::addColumn<int>("width");
        QTest::newRow("one 1920 screen") << QList<int>{1920} << 1728;
        QTest::newRow("the narrower of two decides") << QList<int>{2560, 1280} << 1152;
        QTest::newRow("904.5 goes to the even 904") << QList<int>{1005} << 904;
        QTest::newRow("913.5 goes to the even 914") << QList<int>{1015} << 914;
        // With no screen the width is 0.
        QTest::newRow("no screen") << QList<int>{} << 0;
    }
    void startupWidthIsNineTenthsOfTheNarrowestScreen() {
        QFETCH(QList<int>, screens);
        QFETCH(int, width);
        QCOMPARE(startupWindowWidth(screens), width);
    }
};

// Plain arithmetic, so no application object is made.
QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
