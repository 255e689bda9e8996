/*
 * Learns how a listing's clock relates to UTC and moves listed times to local time with that
 * offset; until an offset is set, items stay as read.
 */
#include "ftp/ListingClock.h"

#include <cmath>

namespace {

constexpr qint64 kQuarterHour = 15 * 60;

QDateTime asUtcReading(const QDateTime& reading) {
    return QDateTime(reading.date(), reading.time(), Qt::UTC);
}

} // namespace

// Example: a listed 14:00 read as UTC against a true 12:00 UTC gives 7200 s, exactly 8 quarter
// hours; 7170 s also rounds to 7200.
qint64 ListingClock::offsetSeconds(const QDateTime& listedReading, const QDateTime& utcTime) {
    const qint64 difference = utcTime.secsTo(asUtcReading(listedReading));
    return static_cast<qint64>(std::llround(static_cast<double>(difference) / kQuarterHour)) * kQuarterHour;
}

void ListingClock::toLocalTime(QList<FtpListItem>& items) const {
    if (!offset)
        return;
    for (FtpListItem& item : items) {
        if (item.Precision == TimePrecision::Unknown)
            continue;
        // Subtracting the offset turns the listing's reading into true UTC.
        const QDateTime utc = asUtcReading(item.ModifiedDate).addSecs(-*offset);
        item.ModifiedDate = utc.toLocalTime();
        // A day-precise reading keeps only its date, now as seen here.
        if (item.Precision == TimePrecision::Day)
            item.ModifiedDate.setTime(QTime(0, 0));
    }
}
