#include "ftp/ListingParser.h"

#include "ftp/ListingDates.h"
#include "util/SingleName.h"

#include <algorithm>
#include <optional>

namespace {

bool isBlankLine(const QString& line) {
    return line.trimmed().isEmpty();
}

void noteUnread(ParsedListing& listing, const QString& line) {
    if (listing.unreadLines++ == 0)
        listing.firstUnreadLine = line;
}

void addItem(ParsedListing& listing, const FtpListItem& item) {
    if (item.FileName.isEmpty() || item.FileName == u"." || item.FileName == u"..")
        return;
    if (!isSingleName(item.FileName)) {
        listing.rejectedNames.append(item.FileName);
        return;
    }
    listing.items.append(item);
}

// MLSD times are UTC: "YYYYMMDDHHMMSS", possibly followed by a fraction that is not kept.
QDateTime mlsdTime(const QString& value) {
    if (value.size() < 14)
        return {};
    const QString digits = value.left(14);
    const QDate date(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
    const QTime time(digits.mid(8, 2).toInt(), digits.mid(10, 2).toInt(), digits.mid(12, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

QString uniqueFact(const QString& facts) {
    for (const QString& fact : facts.split(u';', Qt::SkipEmptyParts)) {
        if (fact.section(u'=', 0, 0).compare(u"unique", Qt::CaseInsensitive) == 0)
            return fact.section(u'=', 1);
    }
    return QString();
}

TIdDirItemType mlsdType(const QString& type, QString& linkTarget) {
    const QString lower = type.toLower();
    if (lower == u"dir")
        return ditDirectory;
    if (lower.startsWith(u"os.unix=slink") || lower.startsWith(u"os.unix=symlink")) {
        const qsizetype colon = type.indexOf(u':');
        if (colon >= 0)
            linkTarget = type.mid(colon + 1);
        return ditSymbolicLink;
    }
    if (lower.startsWith(u"os.unix=chr"))
        return ditCharDev;
    if (lower.startsWith(u"os.unix=blk"))
        return ditBlockDev;
    if (lower.startsWith(u"os.unix=fifo"))
        return ditFIFO;
    if (lower.startsWith(u"os.unix=socket"))
        return ditSocket;
    return ditFile;
}

// "0644" or "644", or "0o644" as servers written in Python give it; -1 for anything else, so that a
// strange value never becomes a mode we set.
int octalMode(QString value) {
    if (value.startsWith(u"0o", Qt::CaseInsensitive))
        value.remove(0, 2);
    bool ok = false;
    const int mode = value.toInt(&ok, 8);
    return ok && value.size() <= 5 && mode >= 0 && mode <= 07777 ? mode : -1;
}

// "fact=value;fact=value; name". A line without facts starts with the blank before the name. The
// folder's own line (cdir) and its parent's (pdir) give no item; the first tells the folder's
// identity.
std::optional<FtpListItem> mlsdItem(const QString& line, QString& folderUnique, bool& unread) {
    qsizetype nameStart = 0;
    QString facts;
    if (!line.startsWith(u' ')) {
        const qsizetype end = line.indexOf(QStringLiteral("; "));
        if (end < 0) {
            unread = true;
            return std::nullopt;
        }
        facts = line.left(end);
        nameStart = end + 1;
    }
    FtpListItem item;
    item.FileName = line.mid(nameStart + 1);
    // Without a "modify" fact that can be read the time is not known, whatever else the line says.
    item.Precision = TimePrecision::Unknown;
    for (const QString& fact : facts.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = fact.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = fact.left(equals).toLower();
        const QString value = fact.mid(equals + 1);
        if (key == u"type") {
            const QString lower = value.toLower();
            if (lower == u"cdir" || lower == u"pdir") {
                if (lower == u"cdir")
                    folderUnique = uniqueFact(facts);
                return std::nullopt;
            }
            item.ItemType = mlsdType(value, item.LinkTarget);
        } else if (key == u"size") {
            item.Size = value.toLongLong();
        } else if (key == u"modify") {
            item.ModifiedDate = mlsdTime(value);
            item.Precision = item.ModifiedDate.isValid() ? TimePrecision::Second : TimePrecision::Unknown;
        } else if (key == u"unique") {
            item.Unique = value;
        } else if (key == u"unix.mode") {
            item.Mode = octalMode(value);
        }
    }
    return item;
}

TIdDirItemType unixType(QChar marker) {
    switch (marker.unicode()) {
    case u'd':
        return ditDirectory;
    case u'l':
        return ditSymbolicLink;
    case u'b':
        return ditBlockDev;
    case u'c':
        return ditCharDev;
    case u'p':
        return ditFIFO;
    case u's':
        return ditSocket;
    default:
        return ditFile;
    }
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool allDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// The blank-separated words of a line, as views into it, so that the name after the time can be
// taken as it stands, blanks and all.
QList<QStringView> wordsOf(QStringView line) {
    QList<QStringView> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start)
            words.append(line.mid(start, i - start));
    }
    return words;
}

// "drwxr-xr-x" with anything after the nine permission letters (an ACL "+", a context "."), the
// letters in either case.
bool isPermissionWord(QStringView word) {
    static const QString types = QStringLiteral("-bcdlps");
    static const QString permissions = QStringLiteral("-rwxstl");
    if (word.size() < 10 || !types.contains(word[0].toLower()))
        return false;
    for (qsizetype i = 1; i < 10; ++i) {
        if (!permissions.contains(word[i].toLower()))
            return false;
    }
    return true;
}

// The nine letters after the type: r, w, x per owner, group and others; s/S and t/T stand for the
// set-id and sticky bits with (lower case) or without execution. -1 when a letter says nothing
// certain (an "l" for mandatory locking).
int modeOfPermissionWord(QStringView word) {
    static const char kLetters[] = "rwxrwxrwx";
    static const int kSpecial[] = {04000, 02000, 01000};
    int mode = 0;
    for (int i = 0; i < 9; ++i) {
        const QChar letter = word[i + 1];
        const int bit = 1 << (8 - i);
        const QChar special = i / 3 == 2 ? u't' : u's';
        if (letter == QLatin1Char(kLetters[i]))
            mode |= bit;
        else if (i % 3 == 2 && letter == special)
            mode |= bit | kSpecial[i / 3];
        else if (i % 3 == 2 && letter == special.toUpper())
            mode |= kSpecial[i / 3];
        else if (letter != u'-')
            return -1;
    }
    return mode;
}

// The size of a file, or a device's "major, minor" as one word ("8,0") or two ("8," "0"): how many
// words it takes at the index, 0 when it is no size.
int sizeWords(const QList<QStringView>& words, qsizetype index) {
    const QStringView word = words[index];
    if (allDigits(word))
        return 1;
    const qsizetype comma = word.indexOf(u',');
    if (comma < 1 || !allDigits(word.left(comma)))
        return 0;
    if (comma + 1 < word.size())
        return allDigits(word.mid(comma + 1)) ? 1 : 0;
    return index + 1 < words.size() && allDigits(words[index + 1]) ? 2 : 0;
}

// What one Unix line gave: an item, nothing readable, or a date whose order of day and month the
// listing has not settled yet (the item then holds the name only).
struct UnixLine {
    DateReading outcome = DateReading::none;
    FtpListItem item;
};

FtpListItem unixItemOf(const QString& line, QStringView size, QString name) {
    FtpListItem item;
    item.ItemType = unixType(line.at(0));
    item.Mode = modeOfPermissionWord(line);
    item.Size = size.contains(u',') ? 0 : size.toLongLong();
    item.FileName = std::move(name);
    if (item.ItemType == ditSymbolicLink) {
        const qsizetype arrow = item.FileName.indexOf(QStringLiteral(" -> "));
        if (arrow >= 0) {
            item.LinkTarget = item.FileName.mid(arrow + 4);
            item.FileName.truncate(arrow);
        }
    }
    return item;
}

// perms  links owner group  size  (no date at all)  name, as some small servers send: read only
// when nothing after the size looks like a date, so that a date in an unknown form is reported as
// unreadable rather than taken for the start of a name.
UnixLine datelessUnixLine(const QString& line, const QList<QStringView>& words) {
    UnixLine result;
    if (words.size() < 5 || !allDigits(words[1]))
        return result;
    for (const qsizetype sizeAt : {qsizetype(4), qsizetype(3)}) {
        if (sizeAt + 1 >= words.size() || !allDigits(words[sizeAt]) || looksLikeDate(words, sizeAt + 1))
            continue;
        const QStringView size = words[sizeAt];
        const qsizetype nameStart = size.data() - line.data() + size.size() + 1;
        result.outcome = DateReading::read;
        result.item = unixItemOf(line, size, line.mid(nameStart));
        result.item.Precision = TimePrecision::Unknown;
        return result;
    }
    return result;
}

// perms  links owner group  size  date  name; device files show "major, minor" instead of a size,
// some servers leave out the group or the owner, and the date comes in many forms (ListingDates).
// Owner and group vary in number and may look like anything, so they are skipped rather than
// parsed: the first place after the permissions where a size and a date follow each other and a
// name comes after them is taken. Each start is tried once with a fixed number of words: the cost
// grows with the line, never faster.
UnixLine unixLine(const QString& line, const QDateTime& now, DayOrder order, DayOrderEvidence& evidence) {
    UnixLine result;
    const QList<QStringView> words = wordsOf(line);
    if (words.isEmpty() || words[0].data() != line.data() || !isPermissionWord(words[0]))
        return result;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const int taken = sizeWords(words, i);
        if (taken == 0)
            continue;
        ListedDate date;
        const DateReading reading = readListedDate(words, i + taken, order, now, date, evidence);
        if (reading == DateReading::none)
            continue;
        if (reading == DateReading::invalid) {
            result.outcome = reading;
            return result;
        }
        // Exactly one blank parts the date from the name; further blanks belong to the name.
        const QStringView last = words[i + taken + date.words - 1];
        const qsizetype nameStart = last.data() - line.data() + last.size() + 1;
        if (nameStart >= line.size())
            continue;
        const QStringView size = taken == 1 ? words[i] : QStringView(words[i].data(), words[i + 1].end());
        result.outcome = reading;
        result.item = unixItemOf(line, size, line.mid(nameStart));
        result.item.ModifiedDate = date.time;
        result.item.Precision = date.precision;
        return result;
    }
    return datelessUnixLine(line, words);
}

// The next blank-separated word from the position on, moving the position past it and the blanks
// before it.
QStringView nextWord(QStringView line, qsizetype& at) {
    while (at < line.size() && isBlank(line[at]))
        ++at;
    const qsizetype start = at;
    while (at < line.size() && !isBlank(line[at]))
        ++at;
    return line.mid(start, at - start);
}

struct DosFields {
    int month = 0;
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    QStringView halfDay;
    QStringView size;
    QString name;
};

// "MM-DD-YY" or "MM-DD-YYYY" as IIS and DOS write it, or "YYYY-MM-DD" as IIS does in some setups.
bool readDosDate(QStringView date, DosFields& fields) {
    if (date.size() == 10 && date[4] == u'-' && date[7] == u'-' && allDigits(date.left(4)) &&
        allDigits(date.mid(5, 2)) && allDigits(date.mid(8))) {
        fields.year = date.left(4).toInt();
        fields.month = date.mid(5, 2).toInt();
        fields.day = date.mid(8).toInt();
        return true;
    }
    if ((date.size() != 8 && date.size() != 10) || date[2] != u'-' || date[5] != u'-' ||
        !allDigits(date.left(2)) || !allDigits(date.mid(3, 2)) || !allDigits(date.mid(6)))
        return false;
    fields.month = date.left(2).toInt();
    fields.day = date.mid(3, 2).toInt();
    fields.year = date.mid(6).toInt();
    if (date.size() == 8)
        fields.year += fields.year < 70 ? 2000 : 1900;
    return true;
}

// "MM-DD-YY  HH:MMAM  <DIR>  name" or with a size instead of <DIR>; four-digit years, a 24-hour
// clock and a blank before AM/PM occur as well. Read word by word from the left: the name is
// whatever follows the size.
std::optional<DosFields> dosFields(const QString& line) {
    qsizetype at = 0;
    const QStringView date = nextWord(line, at);
    DosFields fields;
    if (date.data() != line.data() || !readDosDate(date, fields))
        return std::nullopt;
    QStringView time = nextWord(line, at);
    const qsizetype colon = time.indexOf(u':');
    if (colon < 1 || colon > 2 || !allDigits(time.left(colon)))
        return std::nullopt;
    QStringView rest = time.mid(colon + 1);
    if (rest.size() != 2 && rest.size() != 4)
        return std::nullopt;
    if (rest.size() == 4) {
        fields.halfDay = rest.mid(2);
        rest = rest.left(2);
    }
    if (!allDigits(rest))
        return std::nullopt;
    fields.hour = time.left(colon).toInt();
    fields.minute = rest.toInt();
    QStringView size = nextWord(line, at);
    if (fields.halfDay.isEmpty() && size.size() == 2 && QStringLiteral("AaPp").contains(size[0]) &&
        (size[1] == u'M' || size[1] == u'm')) {
        fields.halfDay = size;
        size = nextWord(line, at);
    }
    if (!fields.halfDay.isEmpty() && !QStringLiteral("AaPp").contains(fields.halfDay[0]))
        return std::nullopt;
    if (!fields.halfDay.isEmpty() && fields.halfDay[1] != u'M' && fields.halfDay[1] != u'm')
        return std::nullopt;
    const bool isSize = !size.isEmpty() && std::all_of(size.begin(), size.end(), [](QChar c) {
        return isAsciiDigit(c) || c == u',';
    });
    if (size != u"<DIR>" && !isSize)
        return std::nullopt;
    fields.size = size;
    // The size must be followed by blanks and then the name.
    if (at >= line.size())
        return std::nullopt;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    if (at >= line.size())
        return std::nullopt;
    fields.name = line.mid(at);
    return fields;
}

std::optional<FtpListItem> dosItem(const QString& line) {
    const std::optional<DosFields> fields = dosFields(line);
    if (!fields)
        return std::nullopt;
    int hour = fields->hour;
    const QString halfDay = fields->halfDay.toString().toUpper();
    if (halfDay == u"AM" && hour == 12)
        hour = 0;
    else if (halfDay == u"PM" && hour < 12)
        hour += 12;

    FtpListItem item;
    item.ModifiedDate = QDateTime(QDate(fields->year, fields->month, fields->day), QTime(hour, fields->minute));
    if (!item.ModifiedDate.isValid())
        return std::nullopt;
    item.Precision = TimePrecision::Minute;
    if (fields->size == u"<DIR>") {
        item.ItemType = ditDirectory;
    } else {
        item.ItemType = ditFile;
        item.Size = fields->size.toString().remove(u',').toLongLong();
    }
    item.FileName = fields->name;
    return item;
}

// The lines a LIST listing holds besides its items: blank ones, the "total 12" of "ls -l" (in
// whichever language the server's "ls" speaks: "insgesamt 12", "celkem 12"), and the folder itself
// and its parent, also when their date could not be read.
bool isNonEntry(const QString& line, const UnixLine& unix) {
    if (isBlankLine(line))
        return true;
    const QList<QStringView> words = wordsOf(line);
    if (words.size() == 2 && allDigits(words[1]) &&
        std::all_of(words[0].begin(), words[0].end(), [](QChar c) { return c.isLetter(); }))
        return true;
    return unix.outcome == DateReading::orderUnknown &&
           (unix.item.FileName == u"." || unix.item.FileName == u"..");
}

} // namespace

ListingParser::ListingParser(const QDateTime& now) : now(now) {}

ParsedListing ListingParser::parseMlsd(const QStringList& lines) const {
    ParsedListing listing;
    for (const QString& line : lines) {
        bool unread = false;
        if (const std::optional<FtpListItem> item = mlsdItem(line, listing.folderUnique, unread))
            addItem(listing, *item);
        else if (unread && !isBlankLine(line))
            noteUnread(listing, line);
    }
    return listing;
}

// Two passes: the first reads every line it can and gathers what the numeric dates show of the
// order of day and month; the second reads the lines that waited for that order.
ParsedListing ListingParser::parseList(const QStringList& lines) const {
    DayOrderEvidence evidence;
    QList<UnixLine> read;
    read.reserve(lines.size());
    for (const QString& line : lines) {
        UnixLine unix = unixLine(line, now, DayOrder::undecided, evidence);
        if (unix.outcome == DateReading::none) {
            if (std::optional<FtpListItem> item = dosItem(line)) {
                unix.outcome = DateReading::read;
                unix.item = std::move(*item);
            }
        }
        read.append(std::move(unix));
    }
    const DayOrder order = evidence.decided();
    if (order != DayOrder::undecided) {
        for (qsizetype i = 0; i < read.size(); ++i) {
            if (read[i].outcome == DateReading::orderUnknown)
                read[i] = unixLine(lines[i], now, order, evidence);
        }
    }
    ParsedListing listing;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const UnixLine& unix = read[i];
        if (unix.outcome == DateReading::read)
            addItem(listing, unix.item);
        else if (!isNonEntry(lines[i], unix))
            noteUnread(listing, lines[i]);
    }
    return listing;
}

QStringList ListingParser::splitLines(const QByteArray& data) {
    QStringList lines;
    for (QString line : QString::fromUtf8(data).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}
