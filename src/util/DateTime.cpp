#include "util/DateTime.h"

#include <climits>
#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsecPerDay = 86400000.0;
constexpr qint64 kMsecPerDayInt = 86400000;
// Days from 1899-12-30 to 1970-01-01.
constexpr qint64 kUnixEpochDays = 25569;
constexpr int kOffsetChanges = INT_MIN;

qint64 floorDiv(qint64 value, qint64 divisor) {
    const qint64 quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

// The value split into whole days and milliseconds of the day (0 to 86 399 999).
void splitDays(TDateTime value, qint64& days, qint64& msec) {
    const double wholeDays = std::floor(value);
    days = static_cast<qint64>(wholeDays);
    msec = std::llround((value - wholeDays) * kMsecPerDay);
    if (msec >= kMsecPerDayInt) {
        msec -= kMsecPerDayInt;
        ++days;
    }
}

TDateTime joinDays(qint64 days, qint64 msec) {
    return static_cast<double>(days) + static_cast<double>(msec) / kMsecPerDay;
}

int localOffsetAt(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc();
}

} // namespace

TDateTime toTDateTime(const QDateTime& dateTime) {
    const QDateTime local = dateTime.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(local.date()));
    const double msec = static_cast<double>(local.time().msecsSinceStartOfDay());
    return days + msec / kMsecPerDay;
}

QDateTime fromTDateTime(TDateTime value) {
    qint64 days = 0;
    qint64 msec = 0;
    splitDays(value, days, msec);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msec)));
}

// Plain arithmetic on the local day and time: going through QDateTime would move a truncated time
// that falls into a daylight-saving gap (midnight in some zones) to another hour.
TDateTime truncateToPrecision(TDateTime value, TimePrecision precision) {
    qint64 unit = 1;
    switch (precision) {
    case TimePrecision::Millisecond:
    case TimePrecision::Unknown:
        return value;
    case TimePrecision::Second:
        unit = 1000;
        break;
    case TimePrecision::Minute:
        unit = 60000;
        break;
    case TimePrecision::Day:
        unit = kMsecPerDayInt;
        break;
    }
    qint64 days = 0;
    qint64 msec = 0;
    splitDays(value, days, msec);
    return joinDays(days, msec - msec % unit);
}

TDateTime LocalTimeConverter::fromMSecsSinceEpoch(qint64 msecs) {
    const qint64 utcDay = floorDiv(msecs, kMsecPerDayInt);
    if (offsetByDay.empty())
        offsetByDay.resize(static_cast<size_t>(kRememberedDays));
    DayOffset& slot =
        offsetByDay[static_cast<size_t>(utcDay - floorDiv(utcDay, kRememberedDays) * kRememberedDays)];
    if (!slot.known || slot.utcDay != utcDay) {
        // A zone changes its offset at most once within a day, so equal offsets at both ends of
        // the day hold for all of it.
        const qint64 dayStart = utcDay * kMsecPerDayInt;
        const int first = localOffsetAt(dayStart);
        const int last = localOffsetAt(dayStart + kMsecPerDayInt - 1);
        slot = {utcDay, first == last ? first : kOffsetChanges, true};
    }
    if (slot.offset == kOffsetChanges)
        return toTDateTime(QDateTime::fromMSecsSinceEpoch(msecs));
    const qint64 local = msecs + static_cast<qint64>(slot.offset) * 1000;
    const qint64 localDay = floorDiv(local, kMsecPerDayInt);
    return joinDays(localDay + kUnixEpochDays, local - localDay * kMsecPerDayInt);
}
