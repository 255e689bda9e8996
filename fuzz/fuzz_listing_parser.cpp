// Listings as a server may send them, through the line splitter and both parsers.
#include "FuzzInput.h"
#include "ftp/ListingParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList lines = ListingParser::splitLines(fuzzBytes(data, size));
    const ListingParser parser(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    for (const ParsedListing& listing : {parser.parseList(lines), parser.parseMlsd(lines)}) {
        for (const FtpListItem& item : listing.items) {
            // No name that reaches into another folder may come out as an item.
            if (item.FileName.isEmpty() || item.FileName == u"." || item.FileName == u".." ||
                item.FileName.contains(u'/') || item.FileName.contains(QChar(0)))
                __builtin_trap();
            // A time is either known, and then a real one, or marked as not known.
            if (item.ModifiedDate.isValid() == (item.Precision == TimePrecision::Unknown))
                __builtin_trap();
        }
        // Every line is an item, a refused name, a line that holds no item, or counted as unread.
        if (listing.unreadLines < 0 || listing.unreadLines > lines.size() ||
            listing.items.size() + listing.rejectedNames.size() + listing.unreadLines > lines.size() ||
            (listing.unreadLines > 0) != !listing.firstUnreadLine.isEmpty() ||
            (listing.unreadLines > 0 && !lines.contains(listing.firstUnreadLine)))
            __builtin_trap();
    }
    return 0;
}
