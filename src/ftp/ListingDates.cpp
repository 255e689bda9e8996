#include "ftp/ListingDates.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <optional>

namespace {

// Month names and abbreviations as "ls" and FTP servers write them in English, German, French,
// Spanish, Italian, Dutch, Portuguese, Czech, Slovak, Polish and Hungarian, in the nominative and,
// where a date puts the month in another case ("26. března"), in that one too. No word stands for
// two different months in any of these languages.
const QHash<QString, int>& monthNames() {
    static const QHash<QString, int> names = [] {
        const char* const months[12] = {
            // January
            "jan january januar jän jänner janv janvier ene enero gen gennaio januari janeiro led leden "
            "ledna január januára sty styczeń stycznia",
            // February
            "feb february februar févr fevr fév fev février fevrier febrero febbraio februari fevereiro úno "
            "únor února február februára lut luty lutego febr",
            // March
            "mar march mär märz maerz mrz mars marzo mrt maart março marco bře březen března marec marca "
            "marzec márc március",
            // April
            "apr april avr avril abr abril aprile dub duben dubna apríl apríla kwi kwiecień kwietnia ápr "
            "április",
            // May
            "may mai mayo mag maggio mei maio kvě květen května máj mája maj maja május",
            // June
            "jun june juni juin junio giu giugno junho čen čvn červen června jún júna cze czerwiec czerwca "
            "június",
            // July
            "jul july juli juil juillet julio lug luglio julho čec čvc červenec července júl júla lip lipiec "
            "lipca július",
            // August
            "aug august août aout aoû aou ago agosto augustus srp srpen srpna augusta sie sierpień sierpnia "
            "augusztus",
            // September
            "sep sept september septembre septiembre set setiembre settembre setembro zář září "
            "septembra wrz wrzesień września szept szeptember",
            // October
            "oct october okt oktober octobre octubre ott ottobre out outubro říj říjen října október "
            "októbra paź październik października",
            // November
            "nov november novembre noviembre novembro lis listopad listopadu novembra listopada",
            // December
            "dec december dez dezember déc décembre decembre dic diciembre dicembre dezembro pro prosinec "
            "prosince decembra gru grudzień grudnia",
        };
        QHash<QString, int> table;
        for (int month = 0; month < 12; ++month) {
            for (const QString& name : QString::fromUtf8(months[month]).split(u' ', Qt::SkipEmptyParts))
                table.insert(name, month + 1);
        }
        return table;
    }();
    return names;
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool allDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

QStringView withoutTrailing(QStringView word, QStringView marks) {
    while (!word.isEmpty() && marks.contains(word.back()))
        word.chop(1);
    return word;
}

struct Clock {
    QTime time;
    TimePrecision precision = TimePrecision::Minute;
    // "24:00" is the midnight that ends the day: 00:00 of the next one.
    bool nextDay = false;
};

// "H:MM", "HH:MM" or "HH:MM:SS".
std::optional<Clock> clockOf(QStringView word) {
    const qsizetype colon = word.indexOf(u':');
    if (colon < 1 || colon > 2 || !allDigits(word.left(colon)))
        return std::nullopt;
    const QStringView rest = word.mid(colon + 1);
    if (rest.size() != 2 && rest.size() != 5)
        return std::nullopt;
    if (!allDigits(rest.left(2)) || (rest.size() == 5 && (rest[2] != u':' || !allDigits(rest.mid(3)))))
        return std::nullopt;
    Clock clock;
    int hour = word.left(colon).toInt();
    const int minute = rest.left(2).toInt();
    const int second = rest.size() == 5 ? rest.mid(3).toInt() : 0;
    clock.precision = rest.size() == 5 ? TimePrecision::Second : TimePrecision::Minute;
    if (hour == 24 && minute == 0 && second == 0) {
        hour = 0;
        clock.nextDay = true;
    }
    clock.time = QTime(hour, minute, second);
    if (!clock.time.isValid())
        return std::nullopt;
    return clock;
}

int yearOf(QStringView word) {
    if (word.size() != 4 || !allDigits(word))
        return 0;
    const int year = word.toInt();
    return year >= 1900 && year <= 2099 ? year : 0;
}

// A day of the month, "5", "05", or with the dot or comma some languages put after it.
int dayOf(QStringView word) {
    const QStringView digits = withoutTrailing(word, u".,");
    if (digits.isEmpty() || digits.size() > 2 || word.size() - digits.size() > 1 || !allDigits(digits))
        return 0;
    const int day = digits.toInt();
    return day >= 1 && day <= 31 ? day : 0;
}

// A line that shows a time was written within the last half year, so its year is the one that
// puts it there; one that would lie more than half a year ahead is from the year before.
QDate recentDate(int month, int day, const QDateTime& now) {
    const int year = now.date().year();
    QDate date(year, month, day);
    if (!date.isValid() || QDateTime(date, QTime(0, 0)) > now.addMonths(6))
        date = QDate(year - 1, month, day);
    return date;
}

DateReading finish(QDate date, const std::optional<Clock>& clock, qsizetype words, ListedDate& result) {
    if (!date.isValid())
        return DateReading::invalid;
    result.words = words;
    if (!clock) {
        result.time = QDateTime(date, QTime(0, 0));
        result.precision = TimePrecision::Day;
        return DateReading::read;
    }
    if (clock->nextDay)
        date = date.addDays(1);
    result.time = QDateTime(date, clock->time);
    result.precision = clock->precision;
    return result.time.isValid() ? DateReading::read : DateReading::invalid;
}

// The digit groups of "2004-07-15", "24.04.2003", "1999/10/12" or "09-26": two or three groups of
// digits parted by one kind of separator.
QList<QStringView> numericParts(QStringView word) {
    qsizetype separatorAt = -1;
    for (qsizetype i = 0; i < word.size() && separatorAt < 0; ++i) {
        if (!isAsciiDigit(word[i]))
            separatorAt = i;
    }
    if (separatorAt < 1 || !QStringView(u"-/.").contains(word[separatorAt]))
        return {};
    const QList<QStringView> parts = word.split(word[separatorAt]);
    if (parts.size() < 2 || parts.size() > 3 || !std::all_of(parts.begin(), parts.end(), allDigits))
        return {};
    return parts;
}

bool isDayOrMonthField(QStringView part) {
    return part.size() <= 2;
}

DateReading readNumeric(const QList<QStringView>& words, qsizetype at, DayOrder order, const QDateTime& now,
                        ListedDate& result, DayOrderEvidence& evidence) {
    const QList<QStringView> parts = numericParts(words[at]);
    if (parts.isEmpty())
        return DateReading::none;
    // A time after a full date is optional; a word that begins like one but is none (a fraction of a
    // second, 25:00) makes the date unreadable rather than the start of the name.
    bool clockUnreadable = false;
    const auto optionalClock = [&]() -> std::optional<Clock> {
        if (at + 2 >= words.size())
            return std::nullopt;
        const std::optional<Clock> clock = clockOf(words[at + 1]);
        const qsizetype colon = words[at + 1].indexOf(u':');
        clockUnreadable = !clock && colon >= 1 && colon <= 2 && allDigits(words[at + 1].left(colon));
        return clock;
    };
    // Year first: the order of the rest is never in doubt.
    if (parts.size() == 3 && parts[0].size() == 4 && isDayOrMonthField(parts[1]) &&
        isDayOrMonthField(parts[2])) {
        const std::optional<Clock> clock = optionalClock();
        if (clockUnreadable)
            return DateReading::invalid;
        return finish(QDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()), clock, clock ? 2 : 1,
                      result);
    }
    if (!isDayOrMonthField(parts[0]) || !isDayOrMonthField(parts[1]))
        return DateReading::none;
    int year = 0;
    std::optional<Clock> clock;
    qsizetype taken = 1;
    if (parts.size() == 3) {
        year = yearOf(parts[2]);
        if (year == 0)
            return DateReading::none;
        clock = optionalClock();
        if (clockUnreadable)
            return DateReading::invalid;
        taken = clock ? 2 : 1;
    } else {
        // Day and month alone, as "ls" shows them in some locales: a time or a year follows.
        if (at + 2 >= words.size())
            return DateReading::none;
        clock = clockOf(words[at + 1]);
        year = clock ? 0 : yearOf(words[at + 1]);
        if (!clock && year == 0)
            return DateReading::none;
        taken = 2;
    }
    const int first = parts[0].toInt();
    const int second = parts[1].toInt();
    if (first > 12)
        evidence.firstAbove12 = true;
    else if (second > 12)
        evidence.secondAbove12 = true;
    if (order == DayOrder::undecided) {
        result.words = taken;
        return DateReading::orderUnknown;
    }
    const int month = order == DayOrder::dayFirst ? second : first;
    const int day = order == DayOrder::dayFirst ? first : second;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return DateReading::invalid;
    const QDate date = year != 0 ? QDate(year, month, day) : recentDate(month, day, now);
    return finish(date, clock, taken, result);
}

// "Mon DD HH:MM", "Mon DD YYYY", "Mon DD, YYYY [HH:MM]".
DateReading readMonthFirst(const QList<QStringView>& words, qsizetype at, const QDateTime& now,
                           ListedDate& result) {
    const int month = monthOfName(words[at]);
    const int day = month > 0 ? dayOf(words[at + 1]) : 0;
    if (day == 0 || words[at + 1].endsWith(u'.'))
        return DateReading::none;
    const bool comma = words[at + 1].endsWith(u',');
    if (const std::optional<Clock> clock = clockOf(words[at + 2]); clock && !comma)
        return finish(recentDate(month, day, now), clock, 3, result);
    const int year = yearOf(words[at + 2]);
    if (year == 0)
        return DateReading::none;
    const std::optional<Clock> clock =
        comma && at + 4 < words.size() ? clockOf(words[at + 3]) : std::optional<Clock>();
    return finish(QDate(year, month, day), clock, clock ? 4 : 3, result);
}

// "DD Mon HH:MM", "DD Mon YYYY", "DD. Mon., YYYY", "DD Mon HH:MM YYYY".
DateReading readDayFirst(const QList<QStringView>& words, qsizetype at, const QDateTime& now,
                         ListedDate& result) {
    const int day = dayOf(words[at]);
    const int month = day > 0 ? monthOfName(words[at + 1]) : 0;
    if (month == 0)
        return DateReading::none;
    if (const std::optional<Clock> clock = clockOf(words[at + 2])) {
        const int year = at + 4 < words.size() ? yearOf(words[at + 3]) : 0;
        if (year != 0)
            return finish(QDate(year, month, day), clock, 4, result);
        return finish(recentDate(month, day, now), clock, 3, result);
    }
    const int year = yearOf(words[at + 2]);
    if (year == 0)
        return DateReading::none;
    return finish(QDate(year, month, day), std::nullopt, 3, result);
}

} // namespace

int monthOfName(QStringView word) {
    const QStringView name = withoutTrailing(word, u".,");
    if (name.isEmpty() || name.size() > 12)
        return 0;
    return monthNames().value(name.toString().toLower(), 0);
}

DateReading readListedDate(const QList<QStringView>& words, qsizetype at, DayOrder order,
                           const QDateTime& now, ListedDate& date, DayOrderEvidence& evidence) {
    if (at < 0 || at + 1 >= words.size())
        return DateReading::none;
    if (const DateReading numeric = readNumeric(words, at, order, now, date, evidence);
        numeric != DateReading::none)
        return numeric;
    // The textual forms take three words and a name.
    if (at + 3 >= words.size())
        return DateReading::none;
    if (const DateReading monthFirst = readMonthFirst(words, at, now, date); monthFirst != DateReading::none)
        return monthFirst;
    return readDayFirst(words, at, now, date);
}

bool looksLikeDate(const QList<QStringView>& words, qsizetype at) {
    for (qsizetype i = at; i < words.size() && i < at + 3; ++i) {
        const QStringView word = words[i];
        // A day of the month alone, as in "5 Oca 2020" or "12 10:15".
        if (clockOf(word) || yearOf(word) != 0 || !numericParts(word).isEmpty() || dayOf(word) != 0)
            return true;
        if (monthOfName(word) != 0 && i + 1 < words.size() && !words[i + 1].isEmpty() &&
            isAsciiDigit(words[i + 1][0]))
            return true;
    }
    return false;
}
