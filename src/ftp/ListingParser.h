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
};

// Reads the detailed listings servers send: MLSD facts (RFC 3659), and LIST lines in the Unix "ls -l"
// style or the DOS/IIS style. The folder itself and its parent ("." and "..", MLSD cdir and pdir)
// are left out, and so is every line that fits none of the styles (such as "total 12").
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
