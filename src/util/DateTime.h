#pragma once

#include <QDateTime>

// File times are kept as days since 1899-12-30 in local time, the fraction being the time of day.
// All conversions to and from QDateTime go through here.
using TDateTime = double;

TDateTime toTDateTime(const QDateTime& dateTime);
QDateTime fromTDateTime(TDateTime value);

// How finely a time is known: a local file to the millisecond, a remote listing to the second, the
// minute or only the day.
enum class TimePrecision { Millisecond, Second, Minute, Day };

// The time cut down to the given precision (seconds, minutes or the time of day dropped).
TDateTime truncateToPrecision(TDateTime value, TimePrecision precision);
