#include "util/DateTime.h"

#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsecPerDay = 86400000.0;

} // namespace

TDateTime toTDateTime(const QDateTime& dateTime) {
    const QDateTime local = dateTime.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(local.date()));
    const double msec = static_cast<double>(local.time().msecsSinceStartOfDay());
    return days + msec / kMsecPerDay;
}

QDateTime fromTDateTime(TDateTime value) {
    const double days = std::floor(value);
    qint64 msec = std::llround((value - days) * kMsecPerDay);
    qint64 dayCount = static_cast<qint64>(days);
    if (msec >= static_cast<qint64>(kMsecPerDay)) {
        msec -= static_cast<qint64>(kMsecPerDay);
        ++dayCount;
    }
    return QDateTime(kEpoch.addDays(dayCount), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msec)));
}

TDateTime truncateToPrecision(TDateTime value, TimePrecision precision) {
    if (precision == TimePrecision::Millisecond)
        return value;
    const QDateTime dateTime = fromTDateTime(value);
    const QTime time = dateTime.time();
    switch (precision) {
    case TimePrecision::Second:
        return toTDateTime(QDateTime(dateTime.date(), QTime(time.hour(), time.minute(), time.second())));
    case TimePrecision::Minute:
        return toTDateTime(QDateTime(dateTime.date(), QTime(time.hour(), time.minute())));
    case TimePrecision::Day:
        return toTDateTime(QDateTime(dateTime.date(), QTime(0, 0)));
    default:
        return value;
    }
}
