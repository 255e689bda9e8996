#include "util/DateTime.h"

#include <QtTest>
#include <ctime>

// Runs in a zone with daylight saving time, so that days on which the offset changes are covered.
class TestLocalTimeConverter : public QObject {
    Q_OBJECT

private slots:
    void zoneHasDaylightSaving() {
        const QDateTime winter(QDate(2024, 1, 15), QTime(12, 0));
        const QDateTime summer(QDate(2024, 7, 15), QTime(12, 0));
        QCOMPARE(winter.offsetFromUtc(), 3600);
        QCOMPARE(summer.offsetFromUtc(), 7200);
    }

    // Each row: a first instant (UTC) and a step; 2 000 instants from there must convert exactly
    // as toTDateTime converts them, the converter being reused across rows as in a scan.
    void matchesToTDateTime_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<qint64>("stepMsecs");
        const QTimeZone utc = QTimeZone::utc();
        QTest::newRow("into summer time")
            << QDateTime(QDate(2024, 3, 30), QTime(12, 0), utc) << qint64(61237);
        QTest::newRow("back to winter time")
            << QDateTime(QDate(2024, 10, 26), QTime(6, 0), utc) << qint64(37001);
        QTest::newRow("years, unordered days")
            << QDateTime(QDate(2015, 1, 1), QTime(0, 0), utc) << qint64(86400000LL * 3 + 3723456);
        QTest::newRow("before 1970") << QDateTime(QDate(1965, 6, 1), QTime(23, 59, 59, 999), utc)
                                     << qint64(-86400000LL * 7 + 17);
    }

    void matchesToTDateTime() {
        QFETCH(QDateTime, start);
        QFETCH(qint64, stepMsecs);
        for (int i = 0; i < 2000; ++i) {
            const qint64 msecs = start.toMSecsSinceEpoch() + i * stepMsecs;
            const TDateTime expected = toTDateTime(QDateTime::fromMSecsSinceEpoch(msecs));
            const TDateTime converted = converter.fromMSecsSinceEpoch(msecs);
            if (converted != expected)
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                     .arg(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc())
                                              .toString(Qt::ISODateWithMs))
                                     .arg(converted, 0, 'f', 12)
                                     .arg(expected, 0, 'f', 12)));
        }
    }

    // Each row: two instants whose UTC days share a slot of the converter's table, converted in
    // turn several times, so that each finds the other's day in its slot. One of each pair falls
    // in summer time or on a day of change, where reusing the other day's offset would be wrong.
    void daysSharingASlot_data() {
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<QDateTime>("second");
        const QTimeZone utc = QTimeZone::utc();
        const qint64 apart = LocalTimeConverter::kRememberedDays;
        const QDateTime winter(QDate(2001, 1, 20), QTime(10, 30, 15, 250), utc);
        const QDateTime backToWinter(QDate(2024, 10, 27), QTime(1, 30), utc);
        QTest::newRow("winter, then summer a table apart") << winter << winter.addDays(apart);
        QTest::newRow("summer, then a day of change a table apart")
            << backToWinter.addDays(-apart) << backToWinter;
        QTest::newRow("two tables apart, across 1970")
            << QDateTime(QDate(1969, 7, 1), QTime(22, 15), utc)
            << QDateTime(QDate(1969, 7, 1), QTime(22, 15), utc).addDays(2 * apart);
    }

    void daysSharingASlot() {
        QFETCH(QDateTime, first);
        QFETCH(QDateTime, second);
        QCOMPARE(floorDays(first) % LocalTimeConverter::kRememberedDays,
                 floorDays(second) % LocalTimeConverter::kRememberedDays);
        LocalTimeConverter fresh;
        for (int round = 0; round < 3; ++round) {
            for (const QDateTime& time : {first, second}) {
                const qint64 msecs = time.toMSecsSinceEpoch();
                const TDateTime converted = fresh.fromMSecsSinceEpoch(msecs);
                const TDateTime expected = toTDateTime(QDateTime::fromMSecsSinceEpoch(msecs));
                QVERIFY2(converted == expected, qPrintable(time.toString(Qt::ISODateWithMs)));
            }
        }
    }

    void truncation_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QDateTime>("expected");
        const QDate day(2024, 3, 31);
        const QDateTime time(day, QTime(12, 34, 56, 789));
        QTest::newRow("millisecond") << time << int(TimePrecision::Millisecond) << time;
        QTest::newRow("second") << time << int(TimePrecision::Second) << QDateTime(day, QTime(12, 34, 56));
        QTest::newRow("minute") << time << int(TimePrecision::Minute) << QDateTime(day, QTime(12, 34));
        QTest::newRow("day") << time << int(TimePrecision::Day) << QDateTime(day, QTime(0, 0));
        QTest::newRow("after the clocks went forward")
            << QDateTime(day, QTime(3, 0, 0, 1)) << int(TimePrecision::Minute) << QDateTime(day, QTime(3, 0));
        QTest::newRow("before 1899-12-30")
            << QDateTime(QDate(1899, 12, 29), QTime(18, 30, 15, 500)) << int(TimePrecision::Second)
            << QDateTime(QDate(1899, 12, 29), QTime(18, 30, 15));
    }

    void truncation() {
        QFETCH(QDateTime, time);
        QFETCH(int, precision);
        QFETCH(QDateTime, expected);
        const TDateTime truncated =
            truncateToPrecision(toTDateTime(time), static_cast<TimePrecision>(precision));
        QCOMPARE(fromTDateTime(truncated), expected);
    }

private:
    // The UTC day number of the instant, counted from 1970-01-01, made non-negative for the modulo.
    static qint64 floorDays(const QDateTime& time) {
        const qint64 msecs = time.toMSecsSinceEpoch();
        const qint64 perDay = 86400000;
        const qint64 day = msecs >= 0 ? msecs / perDay : -((-msecs + perDay - 1) / perDay);
        return day + 4 * LocalTimeConverter::kRememberedDays;
    }

    LocalTimeConverter converter;
};

int main(int argc, char* argv[]) {
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    TestLocalTimeConverter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localtimeconverter.moc"
