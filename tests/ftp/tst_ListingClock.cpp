/*
 * Checks ListingClock, which estimates a server's clock offset from a single listing reading
 * against a known UTC time, and then shifts the listing's times to local time. main moves the
 * process away from UTC before the tests run, so that any shift shows up.
 */
#include "TestTimeZone.h"
#include "ftp/ListingClock.h"

#include <QTest>

class ListingClockTest : public QObject {
    Q_OBJECT

private slots:
    // Every reading is of a file modified at 04:54:37 UTC. The offsets land on quarter hours:
    // 10:24 against 04:54:37 is 19763 s, which becomes 19800 (5.5 h), and the lagging 4:53 reading
    // (-97 s) still gives 0.
    void offsetFromOneFile_data() {
        QTest::addColumn<QDateTime>("reading");
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<qint64>("offset");
        const QDate day(2026, 12, 13);
        const QDateTime utc(day, QTime(4, 54, 37), Qt::UTC);
        QTest::newRow("utc listing") << QDateTime(day, QTime(4, 54)) << utc << qint64(0);
        QTest::newRow("india") << QDateTime(day, QTime(10, 24)) << utc << qint64(19800);
        QTest::newRow("new york") << QDateTime(day, QTime(23, 54)).addDays(-1) << utc << qint64(-5 * 3600);
        QTest::newRow("nepal, a quarter past") << QDateTime(day, QTime(10, 39)) << utc << qint64(20700);
        QTest::newRow("reading lags a minute") << QDateTime(day, QTime(4, 53)) << utc << qint64(0);
    }
    void offsetFromOneFile() {
        QFETCH(QDateTime, reading);
        QFETCH(QDateTime, utc);
        QFETCH(qint64, offset);
        QCOMPARE(ListingClock::offsetSeconds(reading, utc), offset);
    }

    void itemsBecomeLocalTime() {
        // The test process runs 5:30 east of UTC; the listing shows UTC readings.
        QList<FtpListItem> items(2);
        items[0].ModifiedDate = QDateTime(QDate(2026, 12, 13), QTime(4, 54));
        items[0].Precision = TimePrecision::Minute;
        items[1].ModifiedDate = QDateTime(QDate(2019, 7, 1), QTime(0, 0));
        items[1].Precision = TimePrecision::Day;

        QList<FtpListItem> unchanged = items;
        // A clock whose offset was never set leaves the times as they are.
        ListingClock().toLocalTime(unchanged);
        QCOMPARE(unchanged[0].ModifiedDate, items[0].ModifiedDate);

        ListingClock clock;
        clock.setOffsetSeconds(0);
        clock.toLocalTime(items);
        // Offset 0 means the listing shows UTC, so the minute reading gains the process zone's
        // 5:30, while the day-precision date stays untouched.
        QCOMPARE(items[0].ModifiedDate, QDateTime(QDate(2026, 12, 13), QTime(10, 24)));
        QCOMPARE(items[1].ModifiedDate, QDateTime(QDate(2019, 7, 1), QTime(0, 0)));
    }
};

int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    ListingClockTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ListingClock.moc"
