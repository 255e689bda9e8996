#pragma once

#include "util/DateTime.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The kind of an item in a server's folder listing. Remote entries keep it as one byte, so the order
// of the values is part of what they store.
enum TIdDirItemType : quint8 {
    ditDirectory,
    ditFile,
    ditSymbolicLink,
    ditSymbolicLinkDir,
    ditBlockDev,
    ditCharDev,
    ditFIFO,
    ditSocket,
    // Never read from a listing: a link the tree walk tried to follow and found to lead to no folder
    // or file (its target is missing), or whose target it could not learn.
    ditSymbolicLinkUnresolved,
};

// One item of a server's detailed folder listing, whatever the protocol. The time is local time,
// known only as finely as Precision says: FTP's MLSD gives seconds, a Unix listing minutes for recent
// items and only the day for older ones. A line without a date leaves ModifiedDate invalid and
// Precision Unknown.
struct RemoteListItem {
    QString FileName;
    qint64 Size = 0;
    QDateTime ModifiedDate;
    TimePrecision Precision = TimePrecision::Second;
    TIdDirItemType ItemType = ditFile;
    // Where a symbolic link points, when the listing says so.
    QString LinkTarget;
    // The server's identity of the item (the MLSD "unique" fact): two names with the same identity
    // are one folder, as a link back up the tree shows. Empty when the listing gives none.
    QString Unique;
    // Permission bits (07777) as the listing shows them (LIST's mode letters, MLSD's "unix.mode"),
    // -1 when it shows none.
    int Mode = -1;
};
