/*
 * Drives ListingParser over single lines and whole listings of MLSD and LIST output, checking what
 * becomes an item, what is dropped silently, what counts as unread and what is refused for its
 * name. Each parser is built with a current time, which fixes the year of dates written without
 * one; most rows use noon on 15 December 2026. Expected times are local. LIST dates are read as
 * local wall-clock times, while MLSD modify facts are UTC and are converted by the helper. main
 * first moves the process to a zone away from UTC, so a wrong conversion shows up.
 */
#include "ftp/ListingParser.h"
#include "TestTimeZone.h"

#include <QElapsedTimer>
#include <QTest>

// Lets the item-type and precision enums travel in QTest data columns.
Q_DECLARE_METATYPE(TIdDirItemType)
Q_DECLARE_METATYPE(TimePrecision)

namespace {

// A local wall-clock time, the form LIST dates are expected in; the time parts default to zero for
// day-precision rows.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// The local time of a UTC instant, the form an MLSD modify fact should yield. For example,
// 23:59:59 UTC on 31 December 2019 becomes 05:29:59 on 1 January 2020 in a zone 5:30 east.
QDateTime fromUtc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toLocalTime();
}

// Parses one line as a one-line listing: parseMlsd for the style "mlsd", parseList for any other
// style.
ParsedListing parse(const QString& style, const QString& line, const QDateTime& now) {
    const ListingParser parser(now);
    return style == u"mlsd" ? parser.parseMlsd({line}) : parser.parseList({line});
}

} // namespace

class ListingParserTest : public QObject {
    Q_OBJECT

private slots:
    void parsesServerLines_data();
    void parsesServerLines();
    void leavesOutLinesThatAreNoItems_data();
    void leavesOutLinesThatAreNoItems();
    void decidesDayOrderOverTheListing_data();
    void decidesDayOrderOverTheListing();
    void countsUnreadLinesOfAListing();
    void yearOfRecentUnixLines_data();
    void yearOfRecentUnixLines();
    void refusesNamesThatReachIntoOtherFolders_data();
    void refusesNamesThatReachIntoOtherFolders();
    void readsPermissionBits_data();
    void readsPermissionBits();
    void readsWholeListingInOrder();
    void hostileLinesTakeLinearTime_data();
    void hostileLinesTakeLinearTime();
    void keepsFolderIdentities();
};

// Each row is one line and the single item it must yield: name, size, type, modification time,
// precision and link target, which is empty for anything but a link.
void ListingParserTest::parsesServerLines_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<TIdDirItemType>("type");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<TimePrecision>("precision");
    QTest::addColumn<QString>("target");

    QTest::newRow("pyftpdlib MLSD file")
        << "mlsd"
        << "modify=20261215041814;perm=radfwMT;size=11;type=file;unique=fe00ga72142; a.txt"
        << "a.txt" << qint64(11) << ditFile << fromUtc(2026, 12, 15, 4, 18, 14) << TimePrecision::Second
        << "";
    QTest::newRow("pyftpdlib MLSD name with spaces")
        << "mlsd"
        << "modify=20261215041814;perm=radfwMT;size=1;type=file;unique=fe00ga72153; name with spaces.bin"
        << "name with spaces.bin" << qint64(1) << ditFile << fromUtc(2026, 12, 15, 4, 18, 14)
        << TimePrecision::Second << "";
    QTest::newRow("pyftpdlib MLSD folder")
        << "mlsd"
        << "modify=20261215041814;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga72135; sub"
        << "sub" << qint64(4096) << ditDirectory << fromUtc(2026, 12, 15, 4, 18, 14) << TimePrecision::Second
        << "";
    // The expected local 15:45:31 is the UTC modify time 10:15:31 moved 5:30 east.
    QTest::newRow("proftpd MLSD file")
        << "mlsd"
        << "modify=20200305101531;perm=adfrw;size=1402;type=file;unique=FD01UC24A3B2;UNIX.group=1000;"
           "UNIX.groupname=web;UNIX.mode=0644;UNIX.owner=1000;UNIX.ownername=web; index.html"
        << "index.html" << qint64(1402) << ditFile << local(2020, 3, 5, 15, 45, 31) << TimePrecision::Second
        << "";
    // The link target comes from the type fact itself, after "slink:".
    QTest::newRow("proftpd MLSD link")
        << "mlsd"
        << "modify=20200301080000;perm=adfrw;size=22;type=OS.unix=slink:/var/www/shared/config.php;"
           "unique=FD01UC24A3C1;UNIX.mode=0777; config.php"
        << "config.php" << qint64(22) << ditSymbolicLink << fromUtc(2020, 3, 1, 8, 0, 0)
        << TimePrecision::Second << "/var/www/shared/config.php";
    // The size fact is spelled sizd, so no size is read and 0 is expected; the UTC time just
    // before midnight falls in the next year locally.
    QTest::newRow("pure-ftpd MLSD folder, UTC date before local midnight")
        << "mlsd"
        << "type=dir;sizd=4096;modify=20191231235959;UNIX.mode=0755;UNIX.uid=1000;UNIX.gid=1000;"
           "unique=fd01g24a3c4; images"
        << "images" << qint64(0) << ditDirectory << local(2020, 1, 1, 5, 29, 59) << TimePrecision::Second
        << "";
    // The fraction of a second is dropped but precision stays Second. The name begins after the
    // first "; ", so a later "; " belongs to the name.
    QTest::newRow("MLSD time with a fraction, name holding \"; \"")
        << "mlsd"
        << "type=file;size=5;modify=20200305101531.250;perm=rw; notes; draft.txt"
        << "notes; draft.txt" << qint64(5) << ditFile << fromUtc(2020, 3, 5, 10, 15, 31)
        << TimePrecision::Second << "";

    // LIST dates without a year take it from the parser's now, giving 2026, and keep minute
    // precision.
    QTest::newRow("pyftpdlib LIST file")
        << "list"
        << "-rw-r--r--   1 root     root           11 Dec 15 04:18 a.txt"
        << "a.txt" << qint64(11) << ditFile << local(2026, 12, 15, 4, 18) << TimePrecision::Minute << "";
    QTest::newRow("pyftpdlib LIST link")
        << "list"
        << "lrwxrwxrwx   1 root     root            5 Dec 15 04:18 link -> a.txt"
        << "link" << qint64(5) << ditSymbolicLink << local(2026, 12, 15, 4, 18) << TimePrecision::Minute
        << "a.txt";
    // A year in place of the time gives midnight with day precision.
    QTest::newRow("pyftpdlib LIST year")
        << "list"
        << "-rw-r--r--   1 root     root            0 Mar 04  2021 old.txt"
        << "old.txt" << qint64(0) << ditFile << local(2021, 3, 4) << TimePrecision::Day << "";
    QTest::newRow("vsftpd LIST name with spaces")
        << "list"
        << "-rw-r--r--    1 1001     0               1 Dec 15 04:18 name with spaces.bin"
        << "name with spaces.bin" << qint64(1) << ditFile << local(2026, 12, 15, 4, 18)
        << TimePrecision::Minute << "";
    QTest::newRow("vsftpd LIST folder")
        << "list"
        << "drwxr-xr-x    2 1001     0            4096 Dec 15 04:18 sub"
        << "sub" << qint64(4096) << ditDirectory << local(2026, 12, 15, 4, 18) << TimePrecision::Minute << "";
    QTest::newRow("proftpd LIST file") << "list"
                                       << "-rw-r--r--   1 ftp      ftp          1402 Mar  5 10:15 index.html"
                                       << "index.html" << qint64(1402) << ditFile << local(2026, 3, 5, 10, 15)
                                       << TimePrecision::Minute << "";
    QTest::newRow("proftpd LIST folder with year")
        << "list"
        << "drwxr-xr-x   2 ftp      ftp          4096 Nov 30  2019 images"
        << "images" << qint64(4096) << ditDirectory << local(2019, 11, 30) << TimePrecision::Day << "";
    QTest::newRow("pure-ftpd LIST file")
        << "list"
        << "-rw-r--r--    1 1000       1000             1402 Mar  5 10:15 index.html"
        << "index.html" << qint64(1402) << ditFile << local(2026, 3, 5, 10, 15) << TimePrecision::Minute
        << "";
    // Everything after " -> " is the target, blanks included.
    QTest::newRow("pure-ftpd LIST link, target with a space")
        << "list"
        << "lrwxrwxrwx    1 1000       1000               17 Jan  2 09:00 current -> releases/v2 final"
        << "current" << qint64(17) << ditSymbolicLink << local(2026, 1, 2, 9, 0) << TimePrecision::Minute
        << "releases/v2 final";
    // The + after the mode is skipped, and a name that looks like a date stays the name.
    QTest::newRow("LIST with ACL marker, user and group digits")
        << "list"
        << "-rw-r--r--+   1 1000     1000          512 Mar  5 10:15 12 Jan 2020.txt"
        << "12 Jan 2020.txt" << qint64(512) << ditFile << local(2026, 3, 5, 10, 15) << TimePrecision::Minute
        << "";
    // Without a group column, the size is still found as the number before the month.
    QTest::newRow("LIST without group") << "list"
                                        << "-rw-r--r--   1 ftp   1402 Mar  5 10:15 nogroup.txt"
                                        << "nogroup.txt" << qint64(1402) << ditFile
                                        << local(2026, 3, 5, 10, 15) << TimePrecision::Minute << "";
    // Device major and minor numbers stand where the size would be; no size is read, so 0 is
    // expected.
    QTest::newRow("LIST character device")
        << "list"
        << "crw-rw-rw-    1 0        0          1,   3 Jan 10 12:00 null"
        << "null" << qint64(0) << ditCharDev << local(2026, 1, 10, 12, 0) << TimePrecision::Minute << "";
    QTest::newRow("LIST block device")
        << "list"
        << "brw-rw----    1 0        6          8,   0 Jan 10 12:00 sda"
        << "sda" << qint64(0) << ditBlockDev << local(2026, 1, 10, 12, 0) << TimePrecision::Minute << "";

    // DOS-style rows have month-day-year dates, 12-hour clocks and <DIR> for folders, which get
    // size 0. The two-digit year 20 is read as 2020.
    QTest::newRow("IIS folder") << "list"
                                << "03-05-20  10:15AM       <DIR>          aspnet_client"
                                << "aspnet_client" << qint64(0) << ditDirectory << local(2020, 3, 5, 10, 15)
                                << TimePrecision::Minute << "";
    QTest::newRow("IIS file afternoon") << "list"
                                        << "03-05-20  10:15PM                 1402 index.html"
                                        << "index.html" << qint64(1402) << ditFile
                                        << local(2020, 3, 5, 22, 15) << TimePrecision::Minute << "";
    // 12 AM is hour 0 and 12 PM is hour 12; the comma in 1,234 groups thousands, giving 1234.
    QTest::newRow("IIS four-digit year, 12 AM, grouped size")
        << "list"
        << "12-31-1999  12:05AM            1,234 old report.doc"
        << "old report.doc" << qint64(1234) << ditFile << local(1999, 12, 31, 0, 5) << TimePrecision::Minute
        << "";
    QTest::newRow("IIS 12 PM") << "list"
                               << "07-04-21  12:30PM                   10 noon.txt"
                               << "noon.txt" << qint64(10) << ditFile << local(2021, 7, 4, 12, 30)
                               << TimePrecision::Minute << "";
    QTest::newRow("DOS 24-hour clock")
        << "list"
        << "01-02-2021  23:59       <DIR>          logs"
        << "logs" << qint64(0) << ditDirectory << local(2021, 1, 2, 23, 59) << TimePrecision::Minute << "";
    QTest::newRow("IIS ISO date, folder")
        << "list"
        << "2002-09-02  18:48       <DIR>          DOS dir"
        << "DOS dir" << qint64(0) << ditDirectory << local(2002, 9, 2, 18, 48) << TimePrecision::Minute << "";
    QTest::newRow("IIS ISO date, file")
        << "list"
        << "2002-09-02  19:06                 9,730 DOS file"
        << "DOS file" << qint64(9730) << ditFile << local(2002, 9, 2, 19, 6) << TimePrecision::Minute << "";

    // Dates in the forms "ls" writes in other locales and other servers invent.
    QTest::newRow("GNU ls long-iso") << "list"
                                     << "-rw-r--r--  1 www-data www-data  1234 2005-06-07 21:22 index.html"
                                     << "index.html" << qint64(1234) << ditFile << local(2005, 6, 7, 21, 22)
                                     << TimePrecision::Minute << "";
    // Seconds in the time raise the precision to Second.
    QTest::newRow("ISO date with seconds") << "list"
                                           << "drwxr-xr-x  2 www-data www-data  4096 2005-06-07 21:22:33 logs"
                                           << "logs" << qint64(4096) << ditDirectory
                                           << local(2005, 6, 7, 21, 22, 33) << TimePrecision::Second << "";
    // The first date is taken as the date; the second one, followed by more text, stays part of
    // the name.
    QTest::newRow("ISO date alone, name with a leading date")
        << "list"
        << "-rw-r--r--  1 user group  5 2019-01-02 2019-01-02 backup.tar"
        << "2019-01-02 backup.tar" << qint64(5) << ditFile << local(2019, 1, 2) << TimePrecision::Day << "";
    // Month-day with a time but no year takes its year from now, as ls dates do.
    QTest::newRow("month-day and time")
        << "list"
        << "-rw-r--r--   1 root     other        531 09-26 13:45 README"
        << "README" << qint64(531) << ditFile << local(2026, 9, 26, 13, 45) << TimePrecision::Minute << "";
    QTest::newRow("month-day and year")
        << "list"
        << "-rw-r--r--   1 root     other        531 09-26  2000 README2"
        << "README2" << qint64(531) << ditFile << local(2000, 9, 26) << TimePrecision::Day << "";
    QTest::newRow("year/month/day") << "list"
                                    << "-rw-r--r--   1 root     other        531 1999/10/12 17:12 slashes"
                                    << "slashes" << qint64(531) << ditFile << local(1999, 10, 12, 17, 12)
                                    << TimePrecision::Minute << "";
    // 24 cannot be a month, so this line settles day-first order by itself.
    QTest::newRow("day-month-year") << "list"
                                    << "-rw-r--r--   1 root     other        531 24-04-2003 17:12 day first"
                                    << "day first" << qint64(531) << ditFile << local(2003, 4, 24, 17, 12)
                                    << TimePrecision::Minute << "";
    QTest::newRow("year.month.day") << "list"
                                    << "-rw-r--r--   1 root     other        531 2004.07.15 dots"
                                    << "dots" << qint64(531) << ditFile << local(2004, 7, 15)
                                    << TimePrecision::Day << "";
    QTest::newRow("day, lower-case month, year")
        << "list"
        << "-rw-r--r--   1 root     root          12 01 oct 2004 octobre.txt"
        << "octobre.txt" << qint64(12) << ditFile << local(2004, 10, 1) << TimePrecision::Day << "";
    QTest::newRow("day, month, time, year")
        << "list"
        << "-rw-r--r--   1 root     root          12 29 Jul 02:27 2014 full.txt"
        << "full.txt" << qint64(12) << ditFile << local(2014, 7, 29, 2, 27) << TimePrecision::Minute << "";
    // A day with a trailing dot and a month followed by a comma are both accepted.
    QTest::newRow("German day, month and time")
        << "list"
        << "-rw-r--r--   1 root     root          12 26. Juli, 20:10 Juli.txt"
        << "Juli.txt" << qint64(12) << ditFile << local(2026, 7, 26, 20, 10) << TimePrecision::Minute << "";
    QTest::newRow("German abbreviation with dot, year")
        << "list"
        << "-rw-r--r--   1 root     root          12  2. Okt. 2003 Oktober.txt"
        << "Oktober.txt" << qint64(12) << ditFile << local(2003, 10, 2) << TimePrecision::Day << "";
    QTest::newRow("German Mrz") << "list"
                                << "-rw-r--r--   1 ftp      ftp          1402 Mrz  5 10:15 a.txt"
                                << "a.txt" << qint64(1402) << ditFile << local(2026, 3, 5, 10, 15)
                                << TimePrecision::Minute << "";
    QTest::newRow("Hungarian szept") << "list"
                                     << "-rw-r--r--   1 root     root          12 szept 26 20:10 hu.txt"
                                     << "hu.txt" << qint64(12) << ditFile << local(2026, 9, 26, 20, 10)
                                     << TimePrecision::Minute << "";
    QTest::newRow("Hungarian márc. with dot")
        << "list"
        << "-rw-r--r--   1 root     root          12 márc.  5  2019 hu2.txt"
        << "hu2.txt" << qint64(12) << ditFile << local(2019, 3, 5) << TimePrecision::Day << "";
    QTest::newRow("month, day, comma, year and time")
        << "list"
        << "-rw-r--r--   1 owner    group        156 Oct 08, 2002 09:47 comma.txt"
        << "comma.txt" << qint64(156) << ditFile << local(2002, 10, 8, 9, 47) << TimePrecision::Minute << "";
    QTest::newRow("French févr. with dot")
        << "list"
        << "-rw-r--r--   1 ftp      ftp           12 févr.  3  2020 rapport.pdf"
        << "rapport.pdf" << qint64(12) << ditFile << local(2020, 2, 3) << TimePrecision::Day << "";
    QTest::newRow("French août") << "list"
                                 << "-rw-r--r--   1 ftp      ftp           12 août 14 09:05 vacances.jpg"
                                 << "vacances.jpg" << qint64(12) << ditFile << local(2026, 8, 14, 9, 5)
                                 << TimePrecision::Minute << "";
    QTest::newRow("Spanish ene") << "list"
                                 << "drwxr-xr-x   2 usuario  grupo       4096 ene 15  2019 carpeta"
                                 << "carpeta" << qint64(4096) << ditDirectory << local(2019, 1, 15)
                                 << TimePrecision::Day << "";
    QTest::newRow("Italian gen") << "list"
                                 << "-rw-r--r--   1 utente   gruppo        12 gen 10 10:15 it.txt"
                                 << "it.txt" << qint64(12) << ditFile << local(2026, 1, 10, 10, 15)
                                 << TimePrecision::Minute << "";
    QTest::newRow("Dutch mrt") << "list"
                               << "-rw-r--r--   1 gebr     groep         12 mrt  5  2018 nl.txt"
                               << "nl.txt" << qint64(12) << ditFile << local(2018, 3, 5) << TimePrecision::Day
                               << "";
    QTest::newRow("Portuguese out") << "list"
                                    << "-rw-r--r--   1 usuario  grupo         12 out 31  2021 pt.txt"
                                    << "pt.txt" << qint64(12) << ditFile << local(2021, 10, 31)
                                    << TimePrecision::Day << "";
    QTest::newRow("Czech čec") << "list"
                               << "-rw-r--r--   1 uzivatel skupina       12 čec 12 09:30 cz.txt"
                               << "cz.txt" << qint64(12) << ditFile << local(2026, 7, 12, 9, 30)
                               << TimePrecision::Minute << "";
    QTest::newRow("Czech day first, month in the genitive")
        << "list"
        << "-rw-r--r--   1 uzivatel skupina       12 26. března 2015 cz2.txt"
        << "cz2.txt" << qint64(12) << ditFile << local(2015, 3, 26) << TimePrecision::Day << "";
    QTest::newRow("Slovak máj") << "list"
                                << "-rw-r--r--   1 pouzivatel skupina     12 máj  3  2018 sk.txt"
                                << "sk.txt" << qint64(12) << ditFile << local(2018, 5, 3)
                                << TimePrecision::Day << "";
    QTest::newRow("Polish paź") << "list"
                                << "-rw-r--r--   1 uzytkownik grupa       12 paź  4  2019 pl.txt"
                                << "pl.txt" << qint64(12) << ditFile << local(2019, 10, 4)
                                << TimePrecision::Day << "";
    // 24:00 is read as the midnight that starts the next day, and on 31 December it rolls into the
    // next year.
    QTest::newRow("24:00 is the next day's midnight")
        << "list"
        << "-rw-r--r--   1 ftp      ftp           12 Apr  4 24:00 midnight.txt"
        << "midnight.txt" << qint64(12) << ditFile << local(2026, 4, 5, 0, 0) << TimePrecision::Minute << "";
    QTest::newRow("24:00 at the end of a year")
        << "list"
        << "-rw-r--r--   1 ftp      ftp           12 2004-12-31 24:00 new year.txt"
        << "new year.txt" << qint64(12) << ditFile << local(2005, 1, 1, 0, 0) << TimePrecision::Minute << "";

    // Without any date: the item is kept, its time is not known.
    QTest::newRow("no date") << "list"
                             << "-rw-r--r--   1 user     group       1234 nodate.txt"
                             << "nodate.txt" << qint64(1234) << ditFile << QDateTime()
                             << TimePrecision::Unknown << "";
    // With no date and no group, the lone 0 is the size and the rest, blanks included, is the
    // name.
    QTest::newRow("no date, no group, name with blanks")
        << "list"
        << "drwxr-xr-x   1 user       0 no date folder"
        << "no date folder" << qint64(0) << ditDirectory << QDateTime() << TimePrecision::Unknown << "";
    // An MLSD line without a modify fact still yields the item, undated.
    QTest::newRow("MLSD without a modify fact")
        << "mlsd"
        << "type=file;size=3;perm=r; undated.txt"
        << "undated.txt" << qint64(3) << ditFile << QDateTime() << TimePrecision::Unknown << "";
}

// Each row must give exactly one item. Times are compared in local time, matching how the expected
// values are built.
void ListingParserTest::parsesServerLines() {
    QFETCH(QString, style);
    QFETCH(QString, line);
    const ParsedListing listing = parse(style, line, local(2026, 12, 15, 12, 0));
    QCOMPARE(listing.items.size(), 1);
    const FtpListItem& item = listing.items.first();
    QTEST(item.FileName, "name");
    QTEST(item.Size, "size");
    QTEST(item.ItemType, "type");
    QTEST(item.ModifiedDate.toLocalTime(), "time");
    QTEST(item.Precision, "precision");
    QTEST(item.LinkTarget, "target");
}

// unread separates lines that count as unread from lines such as totals and dot entries that are
// dropped silently.
void ListingParserTest::leavesOutLinesThatAreNoItems_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("line");
    // A line that could not be read, rather than one a listing holds besides its items.
    QTest::addColumn<bool>("unread");

    // Entries for the current and parent folder are dropped without counting as unread, whether
    // marked cdir or pdir, or marked dir and named . or ...
    QTest::newRow("proftpd MLSD cdir") << "mlsd"
                                       << "modify=20200305101531;perm=flcdmpe;type=cdir;unique=FD01UC24A3B0;"
                                          "UNIX.group=1000;UNIX.groupname=web;"
                                          "UNIX.mode=0755;UNIX.owner=1000;UNIX.ownername=web; /var/www"
                                       << false;
    QTest::newRow("proftpd MLSD pdir")
        << "mlsd"
        << "modify=20200305101531;perm=flcdmpe;type=pdir;unique=FD01UC24A3AF;UNIX.mode=0755; /var" << false;
    QTest::newRow("pure-ftpd MLSD cdir")
        << "mlsd"
        << "type=cdir;sizd=4096;modify=20200305101531;UNIX.mode=0755;UNIX.uid=1000;UNIX.gid=1000;"
           "unique=fd01g24a3b0; ."
        << false;
    QTest::newRow("MLSD parent named as a folder") << "mlsd"
                                                   << "type=dir;modify=20200305101531; .." << false;
    QTest::newRow("vsftpd LIST -a dot")
        << "list"
        << "drwxr-xr-x    3 1001     0            4096 Dec 15 04:18 ." << false;
    QTest::newRow("vsftpd LIST -a dot dot")
        << "list"
        << "drwxr-xr-x    3 1001     0            4096 Dec 15 04:18 .." << false;
    // The ls total line, in English or German, is neither an item nor unread.
    QTest::newRow("ls total") << "list"
                              << "total 16" << false;
    QTest::newRow("IIS dot") << "list"
                             << "03-05-20  10:15AM       <DIR>          ." << false;
    // An unknown month name makes the line unread.
    QTest::newRow("unknown month") << "list"
                                   << "-rw-r--r--   1 ftp      ftp          1402 Oca  5 10:15 a.txt" << true;
    // February has no 30th, so the line is unread rather than moved to another day.
    QTest::newRow("impossible date") << "list"
                                     << "-rw-r--r--   1 ftp      ftp          1402 Feb 30  2021 a.txt"
                                     << true;
    QTest::newRow("MLSD line without name") << "mlsd"
                                            << "type=file;size=1;modify=20200305101531;" << true;
    QTest::newRow("German ls total") << "list"
                                     << "insgesamt 24" << false;
    QTest::newRow("blank line") << "list"
                                << " \t " << false;
    // The dot entry is dropped before its date matters, so an undecidable day order does not make
    // it unread.
    QTest::newRow("dot whose order of day and month is not known")
        << "list"
        << "drwxr-xr-x   3 user     group       4096 01-02 10:00 ." << false;
    // Hour 25 and 24:30 are refused; of the times past 23:59, only 24:00 itself is accepted.
    QTest::newRow("hour 25") << "list"
                             << "-rw-r--r--   1 ftp      ftp          1402 Mar  5 25:00 a.txt" << true;
    QTest::newRow("24:30") << "list"
                           << "-rw-r--r--   1 ftp      ftp          1402 Mar  5 24:30 a.txt" << true;
    // A year this early is refused, as the row's name says.
    QTest::newRow("year before the first files")
        << "list"
        << "-rw-r--r--   1 ftp      ftp          1402 Mar  5  1402 a.txt" << true;
    // Both numbers are 12 or less and no other line decides the order, so this line is unread.
    QTest::newRow("day-month order not known in one line")
        << "list"
        << "-rw-r--r--   1 root     other        531 05-04-2003 17:12 README" << true;
    // The order is ambiguous and there is neither a time nor a year with it.
    QTest::newRow("day and month without a time or year")
        << "list"
        << "-rw-r--r--   1 root     other        531 09-26 README" << true;
    // A two-digit year is read only in the DOS-style form.
    QTest::newRow("two-digit year") << "list"
                                    << "-rw-r--r--   1 root     other        531 24.04.03 README" << true;
    QTest::newRow("full-iso time with fraction and zone")
        << "list"
        << "-rw-r--r--  1 user group  5 2019-01-02 10:11:12.123456789 +0100 a.txt" << true;
    // A layout the parser does not know, like this one, counts as unread.
    QTest::newRow("VMS") << "list"
                         << "FILE.TXT;1           2/4        5-JAN-2020 12:00:00  [USER]  (RWED,RWED,RE,)"
                         << true;
    QTest::newRow("IIS impossible ISO date") << "list"
                                             << "2002-13-02  18:48       <DIR>          DOS dir" << true;
    // MLSD needs a blank between the facts and the name; without it the line is unread.
    QTest::newRow("MLSD facts without a blank before the name")
        << "mlsd"
        << "type=file;size=1;modify=20200305101531;name.txt" << true;
}

// In every row, nothing becomes an item and nothing is refused for its name. An unread line is
// counted once and kept verbatim as the first unread line.
void ListingParserTest::leavesOutLinesThatAreNoItems() {
    QFETCH(QString, style);
    QFETCH(QString, line);
    QFETCH(bool, unread);
    const ParsedListing listing = parse(style, line, local(2026, 12, 15, 12, 0));
    QVERIFY2(listing.items.isEmpty(), qPrintable(listing.items.value(0).FileName));
    QVERIFY(listing.rejectedNames.isEmpty());
    QCOMPARE(listing.unreadLines, unread ? 1 : 0);
    QCOMPARE(listing.firstUnreadLine, unread ? line : QString());
}

// Each row lists only the date-and-name ends of lines; the test adds the rest of a LIST line in
// front of each.
void ListingParserTest::decidesDayOrderOverTheListing_data() {
    QTest::addColumn<QStringList>("dates");
    // The items read, as name and date, in listing order.
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<int>("unread");

    // A single line whose first field is above 12 fixes day-first order for the whole listing,
    // wherever it stands.
    QTest::newRow("a first field above 12 makes every line day-first")
        << QStringList{"24-04-2003 17:12 a", "05-04-2003 17:12 b"}
        << QStringList{"a 2003-04-24", "b 2003-04-05"} << 0;
    QTest::newRow("the deciding line may come last")
        << QStringList{"05-04-2003 17:12 b", "24-04-2003 17:12 a"}
        << QStringList{"b 2003-04-05", "a 2003-04-24"} << 0;
    // A second field above 12 fixes month-first order, so 05-04 then reads as 4 May.
    QTest::newRow("a second field above 12 makes every line month-first")
        << QStringList{"05-04  2000 b", "09-26  2000 a"} << QStringList{"b 2000-05-04", "a 2000-09-26"} << 0;
    // Nothing decides the order, so both numeric dates are unread; the named-month line is read as
    // usual, giving 2 unread.
    QTest::newRow("nothing decides: every such line is unread")
        << QStringList{"05-04  2000 b", "01-02-2003 10:00 c", "Mar  5  2019 d"} << QStringList{"d 2019-03-05"}
        << 2;
    // Year-first dates are read, but they say nothing about day-month order, so 05-04-2003 stays
    // undecided and unread.
    QTest::newRow("years first decide nothing")
        << QStringList{"2005-06-07 21:22 iso", "2005/06/13 x", "05-04-2003 y"}
        << QStringList{"iso 2005-06-07", "x 2005-06-13"} << 1;
    // Once day-first order is fixed, 04-24 would mean month 24, so that line is unread.
    QTest::newRow("in a day-first listing a month above 12 is unread")
        << QStringList{"24-04-2003 a", "04-24-2003 b"} << QStringList{"a 2003-04-24"} << 1;
    // 26 fixes month-first order, and September has no 31st, so b is unread.
    QTest::newRow("month-first, 31 of a short month is unread")
        << QStringList{"09-26 13:45 a", "09-31 13:45 b"} << QStringList{"a 2026-09-26"} << 1;
}

void ListingParserTest::decidesDayOrderOverTheListing() {
    QFETCH(QStringList, dates);
    QStringList lines;
    for (const QString& date : std::as_const(dates))
        lines.append(QStringLiteral("-rw-r--r--   1 user     group        531 ") + date);
    // The whole listing is parsed in one call, so the order can be decided across lines.
    const ParsedListing listing = ListingParser(local(2026, 12, 15, 12, 0)).parseList(lines);
    QStringList read;
    // Each item becomes "name ISO-date", in listing order.
    for (const FtpListItem& item : listing.items)
        read.append(item.FileName + u' ' + item.ModifiedDate.date().toString(Qt::ISODate));
    QTEST(read, "read");
    QTEST(int(listing.unreadLines), "unread");
}

// Two items are read. The total line and the dot entry are dropped silently, while the unknown
// month and the free text are unread, and the first of these two is kept.
void ListingParserTest::countsUnreadLinesOfAListing() {
    const QStringList lines{
        "total 24",
        "drwxr-xr-x   3 user     group       4096 Mar  5 10:15 .",
        "-rw-r--r--   1 user     group         12 Mar  5 10:15 read.txt",
        "-rw-r--r--   1 user     group         12 Oca  5 10:15 first unread.txt",
        "-rw-r--r--   1 user     group         12 Mar  5 10:15 also read.txt",
        "something else entirely",
    };
    const ParsedListing listing = ListingParser(local(2026, 12, 15, 12, 0)).parseList(lines);
    QCOMPARE(listing.items.size(), 2);
    QCOMPARE(listing.unreadLines, 2);
    QCOMPARE(listing.firstUnreadLine, lines.at(3));
}

// A date with no year takes now's year, unless that would put it too far ahead; then it takes the
// year before.
void ListingParserTest::yearOfRecentUnixLines_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QDate>("date");

    const QDateTime january = local(2026, 1, 10, 12, 0);
    // 20 December 2026 would lie eleven months after 10 January 2026, so the date goes to 2025.
    QTest::newRow("December seen in January is last year")
        << january << "-rw-r--r-- 1 ftp ftp 1 Dec 20 10:00 a" << QDate(2025, 12, 20);
    QTest::newRow("the day before is this year")
        << january << "-rw-r--r-- 1 ftp ftp 1 Jan 09 10:00 a" << QDate(2026, 1, 9);
    QTest::newRow("a few months ahead stays this year")
        << january << "-rw-r--r-- 1 ftp ftp 1 Jun 30 10:00 a" << QDate(2026, 6, 30);
    // 30 June stays in 2026 while 15 July goes back to 2025, so the cutoff lies between them, near
    // half a year ahead.
    QTest::newRow("more than half a year ahead is last year")
        << january << "-rw-r--r-- 1 ftp ftp 1 Jul 15 10:00 a" << QDate(2025, 7, 15);
    // The year is chosen for 31 December first, giving 2026, and then 24:00 rolls the date into 1
    // January 2027.
    QTest::newRow("24:00 on the last day of the year seen in December")
        << local(2026, 12, 15, 12, 0) << "-rw-r--r-- 1 ftp ftp 1 Dec 31 24:00 a" << QDate(2027, 1, 1);
    QTest::newRow("month-day date without a year, a month ahead")
        << january << "-rw-r--r-- 1 ftp ftp 1 02-14 10:00 a" << QDate(2026, 2, 14);
    // 2025 has no 29 February, so the date lands in 2024, the earlier year in which it exists.
    QTest::newRow("29 February seen in a common year")
        << local(2025, 1, 10, 12, 0) << "-rw-r--r-- 1 ftp ftp 1 Feb 29 10:00 a" << QDate(2024, 2, 29);
}

void ListingParserTest::yearOfRecentUnixLines() {
    QFETCH(QDateTime, now);
    QFETCH(QString, line);
    const ParsedListing listing = parse(QStringLiteral("list"), line, now);
    QCOMPARE(listing.items.size(), 1);
    QTEST(listing.items.first().ModifiedDate.date(), "date");
}

// A name holding a slash or a NUL could point outside the listed folder, so such names are refused
// rather than read.
void ListingParserTest::refusesNamesThatReachIntoOtherFolders_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");

    QTest::newRow("MLSD name with a slash") << "mlsd"
                                            << "type=file;size=1;modify=20200305101531; ../../etc/passwd"
                                            << "../../etc/passwd";
    QTest::newRow("MLSD name with a NUL")
        << "mlsd" << QStringLiteral("type=file;size=1;modify=20200305101531; a") + QChar(0) + u"b"
        << QStringLiteral("a") + QChar(0) + u"b";
    QTest::newRow("LIST name with a slash")
        << "list"
        << "-rw-r--r--   1 ftp      ftp          1402 Mar  5 10:15 sub/a.txt"
        << "sub/a.txt";
}

// Refused names are kept in their own list, apart from the items and the unread lines.
void ListingParserTest::refusesNamesThatReachIntoOtherFolders() {
    QFETCH(QString, style);
    QFETCH(QString, line);
    QFETCH(QString, name);
    const ParsedListing listing = parse(style, line, local(2026, 12, 15, 12, 0));
    QVERIFY(listing.items.isEmpty());
    QCOMPARE(listing.rejectedNames, QStringList{name});
}

// mode is the expected permission bits in octal, or -1 where the item is read but its mode is not.
// The templates put a unix.mode fact or a mode column into an otherwise valid line.
void ListingParserTest::readsPermissionBits_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("mode");
    const QString mlsd = QStringLiteral("type=file;size=1;modify=20200305101531;%1 a.txt");
    const QString list = QStringLiteral("%1   1 ftp      ftp          1402 Mar  5 10:15 a.txt");
    QTest::newRow("MLSD") << "mlsd" << mlsd.arg("unix.mode=0600;") << 0600;
    // Python's 0o prefix is accepted, though not on its own.
    QTest::newRow("MLSD pyftpdlib, Python's 0o") << "mlsd" << mlsd.arg("unix.mode=0o640;") << 0640;
    QTest::newRow("MLSD 0o alone") << "mlsd" << mlsd.arg("unix.mode=0o;") << -1;
    QTest::newRow("MLSD sign") << "mlsd" << mlsd.arg("unix.mode=-644;") << -1;
    // The fact name is matched without regard to case, and digits without a leading zero are still
    // octal.
    QTest::newRow("MLSD pure-ftpd, capitals, no leading zero")
        << "mlsd" << mlsd.arg("UNIX.mode=755;") << 0755;
    // A fourth octal digit carries set-uid, set-gid and sticky: 7644 gives 07644.
    QTest::newRow("MLSD set-id and sticky") << "mlsd" << mlsd.arg("unix.mode=7644;") << 07644;
    QTest::newRow("MLSD without the fact") << "mlsd" << mlsd.arg("") << -1;
    // 8 and 9 are not octal digits, 77777 exceeds 07777, and an empty value gives nothing; each of
    // these yields -1.
    QTest::newRow("MLSD not octal") << "mlsd" << mlsd.arg("unix.mode=0689;") << -1;
    QTest::newRow("MLSD too large") << "mlsd" << mlsd.arg("unix.mode=77777;") << -1;
    QTest::newRow("MLSD empty") << "mlsd" << mlsd.arg("unix.mode=;") << -1;
    QTest::newRow("LIST rw-r--r--") << "list" << list.arg("-rw-r--r--") << 0644;
    QTest::newRow("LIST rw-------") << "list" << list.arg("-rw-------") << 0600;
    QTest::newRow("LIST rwxr-x--x") << "list" << list.arg("-rwxr-x--x") << 0751;
    // s is set-uid with execute and S is set-gid without it, so rws r-S r-- gives 0744 plus 06000,
    // that is 06744.
    QTest::newRow("LIST set-uid with x, set-gid without") << "list" << list.arg("-rwsr-Sr--") << 06744;
    // T is sticky without execute, giving 01644; t in the next row is sticky with execute, giving
    // 01777.
    QTest::newRow("LIST sticky with and without x") << "list" << list.arg("-rw-r--r-T") << 01644;
    QTest::newRow("LIST sticky with x") << "list" << list.arg("-rwxrwxrwt") << 01777;
    QTest::newRow("LIST with ACL mark") << "list" << list.arg("-rw-rw-r--+") << 0664;
    // A letter the parser does not accept in its place gives -1, yet the line is still an item.
    QTest::newRow("LIST upper-case letters") << "list" << list.arg("-RW-R--R--") << -1;
    QTest::newRow("LIST s in the others' place") << "list" << list.arg("-rw-r--r-s") << -1;
    QTest::newRow("LIST mandatory locking") << "list" << list.arg("-rw-r-lr--") << -1;
}

// Each row must still give the single item a.txt, whatever its mode.
void ListingParserTest::readsPermissionBits() {
    QFETCH(QString, style);
    QFETCH(QString, line);
    const ParsedListing listing = parse(style, line, local(2026, 12, 15, 12, 0));
    QCOMPARE(listing.items.size(), 1);
    QCOMPARE(listing.items.first().FileName, QStringLiteral("a.txt"));
    QTEST(listing.items.first().Mode, "mode");
}

// Raw CRLF-terminated bytes are split with splitLines before parsing. The two dot entries are
// dropped, the dot file is kept, the link is reduced to its name and the non-ASCII name is decoded
// as UTF-8, all in the order listed.
void ListingParserTest::readsWholeListingInOrder() {
    const QByteArray data =
        "drwxr-xr-x    3 1001     0            4096 Dec 15 04:18 .\r\n"
        "drwxr-xr-x    3 1001     0            4096 Dec 15 04:18 ..\r\n"
        "-rw-r--r--    1 1001     0               2 Dec 15 04:18 .htaccess\r\n"
        "-rw-r--r--    1 1001     0              11 Dec 15 04:18 a.txt\r\n"
        "lrwxrwxrwx    1 1001     0               5 Dec 15 04:18 link -> a.txt\r\n"
        "-rw-r--r--    1 1001     0               3 Dec 15 04:18 \xc3\xa9t\xc3\xa9.txt\r\n"
        "drwxr-xr-x    2 1001     0            4096 Dec 15 04:18 sub\r\n";
    const ParsedListing listing =
        ListingParser(local(2026, 12, 15, 12, 0)).parseList(ListingParser::splitLines(data));
    QStringList names;
    for (const FtpListItem& item : listing.items)
        names.append(item.FileName);
    QCOMPARE(names,
             (QStringList{".htaccess", "a.txt", "link", QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt"), "sub"}));
}

// Lines built from 30000 blanks or repeated fields that almost form an entry. An empty name means
// that no item may come out.
void ListingParserTest::hostileLinesTakeLinearTime_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    constexpr int n = 30000;
    const QString spaces(n, u' ');
    QTest::newRow("permissions, blanks, one letter") << "-rwxrwxrwx" + spaces + "x" << "";
    QTest::newRow("permissions and many numbers") << "-rwxrwxrwx" + QString(" 1").repeated(n) + " x" << "";
    QTest::newRow("many size-month-day runs without a time")
        << "-rwxrwxrwx" + QString(" 1 Jan 5").repeated(n / 4) << "";
    QTest::newRow("device numbers over and over") << "crw-rw-rw-" + QString(" 1, 3").repeated(n / 4) << "";
    // A valid line after a 30000-character owner; its name keeps the 30000 leading blanks.
    QTest::newRow("valid line after a long owner field")
        << "-rw-r--r-- 1 " + QString(n, u'o') + " g 5 Mar  5 10:15 " + spaces + "end" << spaces + "end";
    QTest::newRow("DOS time, blanks, no size") << "01-02-2021  10:15" + spaces + "x" << "";
    QTest::newRow("DOS date, blanks") << "01-02-2021" + spaces + "1:1" << "";
}

void ListingParserTest::hostileLinesTakeLinearTime() {
    QFETCH(QString, line);
    QFETCH(QString, name);
    QElapsedTimer clock;
    clock.start();
    const ParsedListing listing = parse(QStringLiteral("list"), line, local(2026, 12, 15, 12, 0));
    // A backtracking reader takes minutes on these; a linear one milliseconds.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // An item comes out exactly when the row gives a name.
    QCOMPARE(listing.items.isEmpty(), name.isEmpty());
    if (!name.isEmpty())
        QCOMPARE(listing.items.first().FileName, name);
}

// In MLSD, the unique fact of cdir identifies the listed folder, and pdir is dropped. Each item
// keeps its own unique fact, here spelled UNIQUE, and a file without one gets an empty Unique.
void ListingParserTest::keepsFolderIdentities() {
    const QStringList lines{
        "type=cdir;modify=20200305101531;unique=FD01UC24A3B0; /var/www",
        "type=pdir;modify=20200305101531;unique=FD01UC24A3AF; /var",
        "type=dir;modify=20200305101531;UNIQUE=801e33; ebooks",
        "type=file;size=1;modify=20200305101531; plain.txt",
    };
    // No now is given, since every line carries a full date.
    const ParsedListing listing = ListingParser().parseMlsd(lines);
    QCOMPARE(listing.folderUnique, QStringLiteral("FD01UC24A3B0"));
    QCOMPARE(listing.items.size(), 2);
    QCOMPARE(listing.items.at(0).Unique, QStringLiteral("801e33"));
    QVERIFY(listing.items.at(1).Unique.isEmpty());
}

// The zone is changed before QCoreApplication and before any test, so every local time in the
// tables is built in that zone.
int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    ListingParserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ListingParser.moc"
