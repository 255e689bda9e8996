#pragma once

#include "ftp/FtpListItem.h"

#include <QDateTime>
#include <QList>
#include <optional>

// A Unix-style listing gives clock readings without a zone: vsftpd and ProFTPD show UTC by default,
// other servers their own local time. Read as the client's local time, every file's time would be
// off by the difference, and no uploaded file would ever compare as unchanged. MDTM answers in UTC
// (RFC 3659), so one MDTM of a listed file tells how the listing's clock relates to UTC.
class ListingClock {
public:
    // The listing clock's offset from UTC, rounded to a quarter hour, from a file's listed clock
    // reading (to the minute) and its true time.
    static qint64 offsetSeconds(const QDateTime& listedReading, const QDateTime& utcTime);

    bool isKnown() const { return offset.has_value(); }
    void setOffsetSeconds(qint64 seconds) { offset = seconds; }

    // The items' times, read as clock readings of the listing, turned into local time. Without a
    // known offset they stay as read: the listing is taken to show local time.
    void toLocalTime(QList<FtpListItem>& items) const;

private:
    std::optional<qint64> offset;
};
