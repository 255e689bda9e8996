#include "ftp/ListingParser.h"

#include <QRegularExpression>
#include <optional>

namespace {

bool isUsableName(const QString& name) {
    return !name.contains(u'/') && !name.contains(QChar(0));
}

void addItem(ParsedListing& listing, const FtpListItem& item) {
    if (item.FileName.isEmpty() || item.FileName == u"." || item.FileName == u"..")
        return;
    if (!isUsableName(item.FileName)) {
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

// "fact=value;fact=value; name". A line without facts starts with the blank before the name.
std::optional<FtpListItem> mlsdItem(const QString& line) {
    qsizetype nameStart = 0;
    QString facts;
    if (!line.startsWith(u' ')) {
        const qsizetype end = line.indexOf(QStringLiteral("; "));
        if (end < 0)
            return std::nullopt;
        facts = line.left(end);
        nameStart = end + 1;
    }
    FtpListItem item;
    item.FileName = line.mid(nameStart + 1);
    item.Precision = TimePrecision::Second;
    for (const QString& fact : facts.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = fact.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = fact.left(equals).toLower();
        const QString value = fact.mid(equals + 1);
        if (key == u"type") {
            const QString lower = value.toLower();
            if (lower == u"cdir" || lower == u"pdir")
                return std::nullopt;
            item.ItemType = mlsdType(value, item.LinkTarget);
        } else if (key == u"size") {
            item.Size = value.toLongLong();
        } else if (key == u"modify") {
            item.ModifiedDate = mlsdTime(value);
        }
    }
    return item;
}

int monthNumber(const QString& name) {
    static const QStringList months =
        QStringLiteral("jan feb mar apr may jun jul aug sep oct nov dec").split(u' ');
    return static_cast<int>(months.indexOf(name.toLower())) + 1;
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

// A line that shows a time was written within the last half year, so its year is the one that
// puts it there; one that would lie more than half a year ahead is from the year before.
QDate recentDate(int month, int day, const QDateTime& now) {
    const int year = now.date().year();
    QDate date(year, month, day);
    if (!date.isValid() || QDateTime(date, QTime(0, 0)) > now.addMonths(6))
        date = QDate(year - 1, month, day);
    return date;
}

// perms  links owner group  size  Mon DD  HH:MM|YYYY  name; device files show "major, minor" instead of
// a size, and some servers leave out the group or the owner.
std::optional<FtpListItem> unixItem(const QString& line, const QDateTime& now) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([-bcdlps])[-rwxsStTlL]{9}\S*\s+(?:.*?\s+)?(\d+|\d+,\s*\d+)\s+)"
                       R"((jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)\s+)"
                       R"((\d{1,2})\s+(\d{1,2}:\d{2}|\d{4})\s(.+)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const int month = monthNumber(match.captured(3));
    const int day = match.captured(4).toInt();
    const QString timeOrYear = match.captured(5);
    const QString sizeText = match.captured(2);

    FtpListItem item;
    item.ItemType = unixType(match.captured(1).at(0));
    item.Size = sizeText.contains(u',') ? 0 : sizeText.toLongLong();
    item.FileName = match.captured(6);
    if (timeOrYear.contains(u':')) {
        const QTime time(timeOrYear.section(u':', 0, 0).toInt(), timeOrYear.section(u':', 1, 1).toInt());
        item.ModifiedDate = QDateTime(recentDate(month, day, now), time);
        item.Precision = TimePrecision::Minute;
    } else {
        item.ModifiedDate = QDateTime(QDate(timeOrYear.toInt(), month, day), QTime(0, 0));
        item.Precision = TimePrecision::Day;
    }
    if (!item.ModifiedDate.isValid())
        return std::nullopt;
    if (item.ItemType == ditSymbolicLink) {
        const qsizetype arrow = item.FileName.indexOf(QStringLiteral(" -> "));
        if (arrow >= 0) {
            item.LinkTarget = item.FileName.mid(arrow + 4);
            item.FileName.truncate(arrow);
        }
    }
    return item;
}

// "MM-DD-YY  HH:MMAM  <DIR>  name" or with a size instead of <DIR>; four-digit years and a
// 24-hour clock occur as well.
std::optional<FtpListItem> dosItem(const QString& line) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{2})-(\d{2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|[\d,]+)\s+(.+)$)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    int year = match.captured(3).toInt();
    if (match.capturedLength(3) == 2)
        year += year < 70 ? 2000 : 1900;
    int hour = match.captured(4).toInt();
    const QString halfDay = match.captured(6).toUpper();
    if (halfDay == u"AM" && hour == 12)
        hour = 0;
    else if (halfDay == u"PM" && hour < 12)
        hour += 12;

    FtpListItem item;
    item.ModifiedDate = QDateTime(QDate(year, match.captured(1).toInt(), match.captured(2).toInt()),
                                  QTime(hour, match.captured(5).toInt()));
    if (!item.ModifiedDate.isValid())
        return std::nullopt;
    item.Precision = TimePrecision::Minute;
    const QString sizeText = match.captured(7);
    if (sizeText.compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        item.ItemType = ditDirectory;
    } else {
        item.ItemType = ditFile;
        item.Size = QString(sizeText).remove(u',').toLongLong();
    }
    item.FileName = match.captured(8);
    return item;
}

} // namespace

ListingParser::ListingParser(const QDateTime& now) : now(now) {}

ParsedListing ListingParser::parseMlsd(const QStringList& lines) const {
    ParsedListing listing;
    for (const QString& line : lines) {
        if (const std::optional<FtpListItem> item = mlsdItem(line))
            addItem(listing, *item);
    }
    return listing;
}

ParsedListing ListingParser::parseList(const QStringList& lines) const {
    ParsedListing listing;
    for (const QString& line : lines) {
        std::optional<FtpListItem> item = unixItem(line, now);
        if (!item)
            item = dosItem(line);
        if (item)
            addItem(listing, *item);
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
