#pragma once

#include "ftp/FtpListItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

// What one listing yields: its items, and the names that were refused because they cannot stand
// for a file in a folder (a "/" or a NUL inside would make the name reach into another folder).
struct ParsedListing {
    QList<FtpListItem> items;
    QStringList rejectedNames;
    // The identity of the listed folder itself, when an MLSD listing names it (its "cdir" line).
    QString folderUnique;
    // Lines that gave no item and are none of the lines a listing holds besides its items: what
    // they stood for is not known, so neither is the folder's content. The first of them is kept
    // as the server sent it.
    qsizetype unreadLines = 0;
    QString firstUnreadLine;
};

// Reads the detailed listings servers send: MLSD facts (RFC 3659), and LIST lines in the Unix "ls -l"
// style (with its dates in the many forms and languages servers write them, or none) or the DOS/IIS
// style. The folder itself and its parent ("." and "..", MLSD cdir and pdir), blank lines and the
// "total 12" line are left out; every other line that gives no item is counted as unread.
class ListingParser {
public:
    // A Unix line with a time instead of a year leaves the year to be guessed; `now` is the moment
    // the guess is made against.
    explicit ListingParser(const QDateTime& now = QDateTime::currentDateTime());

    ParsedListing parseMlsd(const QStringList& lines) const;
    ParsedListing parseList(const QStringList& lines) const;

    // The lines of a listing as it came over the data connection, in UTF-8, CR LF or LF ending each
    // line; empty lines are dropped.
    static QStringList splitLines(const QByteArray& data);

private:
    QDateTime now;
};
