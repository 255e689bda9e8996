#pragma once

#include "util/DateTime.h"

#include <QDateTime>
#include <QList>
#include <QStringView>

// Which of two numeric fields ("09-26", "24-04-2003") is the day. A server writes all its lines in
// one order, so the order is learnt from the listing as a whole: a first field above 12 anywhere
// makes the listing day-first, a second field above 12 (and no first one) month-first. Until then
// such a date cannot be read.
enum class DayOrder { undecided, monthFirst, dayFirst };

struct DayOrderEvidence {
    bool firstAbove12 = false;
    bool secondAbove12 = false;

    DayOrder decided() const {
        if (firstAbove12)
            return DayOrder::dayFirst;
        return secondAbove12 ? DayOrder::monthFirst : DayOrder::undecided;
    }
};

// The number (1 to 12) of a month name or abbreviation in one of the languages servers list in,
// with or without a trailing "." or ","; 0 for any other word.
int monthOfName(QStringView word);

// A date and time read from the words of a Unix listing line.
struct ListedDate {
    QDateTime time;
    TimePrecision precision = TimePrecision::Day;
    // How many words the date took, from the first one on.
    qsizetype words = 0;
};

// none: no date begins there; invalid: a date in one of the forms, but one that does not exist
// (30 February, 25:00), which makes the line unreadable rather than a reason to look further on.
enum class DateReading { none, read, invalid, orderUnknown };

// Reads the date that begins at words[at], in any of the orders servers use: "Mon DD HH:MM|YYYY",
// "DD Mon HH:MM|YYYY", "DD Mon HH:MM YYYY", "Mon DD, YYYY HH:MM", "YYYY-MM-DD [HH:MM]" (also with
// "/" or "."), "DD-MM-YYYY [HH:MM]" and "MM-DD HH:MM|YYYY" in either order of day and month.
// A date without a year is put in the half year around now. A word must follow the date (the name).
// A numeric date whose order of day and month the given order does not settle is orderUnknown; it
// leaves what it showed of the order in the evidence. At most four words are looked at.
DateReading readListedDate(const QList<QStringView>& words, qsizetype at, DayOrder order,
                           const QDateTime& now, ListedDate& date, DayOrderEvidence& evidence);

// Whether any of the first few words looks like part of a date (a time, a year, a day, a numeric
// date or a month name before a number): such words after a size mean a date that could not be read, not
// a line without one.
bool looksLikeDate(const QList<QStringView>& words, qsizetype at);
