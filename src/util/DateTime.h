#pragma once

#include <QDateTime>
#include <QHash>
#include <QtGlobal>
#include <vector>

// File times are kept as days since 1899-12-30 in local time, the fraction being the time of day.
// All conversions to and from QDateTime go through here.
using TDateTime = double;

TDateTime toTDateTime(const QDateTime& dateTime);
QDateTime fromTDateTime(TDateTime value);

// How finely a time is known: a local file to the millisecond, a remote listing to the second, the
// minute or only the day; or not at all, for a listing line that shows no date. A time that is not
// known is never compared: it decides nothing.
enum class TimePrecision { Millisecond, Second, Minute, Day, Unknown };

// The time cut down to the given precision (seconds, minutes or the time of day dropped); a time
// that is not known is given back as it is.
TDateTime truncateToPrecision(TDateTime value, TimePrecision precision);

// Converts many instants (milliseconds since 1970-01-01 UTC) to local TDateTime values, giving
// exactly what toTDateTime gives. Asking the time zone for every file of a large tree costs more
// than reading the tree, so the local offset is remembered per UTC day and reused for every
// instant of a day whose offset does not change; a day with a change is converted instant by
// instant. The offsets are kept in a table indexed by the day number modulo kRememberedDays:
// a lookup is one read, and a day that lands on a slot another day holds asks the zone again.
class LocalTimeConverter {
public:
    // Days whose numbers differ by a multiple of this share a slot: a tree's file times spanning
    // fewer years than this (about 22) never displace one another.
    static constexpr qint64 kRememberedDays = 8192;

    TDateTime fromMSecsSinceEpoch(qint64 msecs);

private:
    struct DayOffset {
        qint64 utcDay = 0;
        // Offset from UTC in seconds, or a marker for a day in which it changes.
        int offset = 0;
        bool known = false;
    };
    std::vector<DayOffset> offsetByDay;
};
