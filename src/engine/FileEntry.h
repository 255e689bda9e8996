#pragma once

#include "remote/RemoteListItem.h"
#include "util/DateTime.h"

#include <QChar>
#include <QString>
#include <QtGlobal>

class TFolderTable;

// The side an entry was found on.
enum TSrcType : quint8 { tLocal, tRemote };

// Verdicts of a local entry. Only "N" and ">" entries are ever uploaded, and only ">" entries have
// a remote file that an upload replaces.
inline constexpr QChar kActionUndetermined = u'?';
inline constexpr QChar kActionExcluded = u'X';
inline constexpr QChar kActionUnchanged = u'=';
inline constexpr QChar kActionNew = u'N';
inline constexpr QChar kActionLocalNewer = u'>';
inline constexpr QChar kActionRemoteNewer = u'<';

inline bool isToBeUploaded(QChar action) {
    return action == kActionNew || action == kActionLocalNewer;
}

// Attribute bits of a local entry, in the form the rest of the program reads them.
inline constexpr qint16 kAttributeReadOnly = 0x01;
inline constexpr qint16 kAttributeHidden = 0x02;
inline constexpr qint16 kAttributeDirectory = 0x10;

// One file or folder found locally or on the server. A plain value: lists hold their own copies.
struct TFldList {
    // Laid out largest first: both lists hold an entry for every file of a tree, and every byte of
    // padding is paid once per file on each side.
    QString FName;
    // Local folders are listed with 0, remote folders with whatever the server's listing gives.
    qint64 FSize = 0;
    TDateTime FDate = 0;
    // Index of the entry's relative folder path in the folder table.
    qint32 FldID = 0;
    // How finely FDate is known: milliseconds locally, what the listing gave for remote entries.
    TimePrecision FDatePrecision = TimePrecision::Millisecond;
    // Read for local entries only: attribute bits.
    qint16 FTypeL = 0;
    // Read for remote entries only: the permission bits the listing showed (at most 07777), -1
    // when it showed none.
    qint16 FModeR = -1;
    // The verdict of a local entry; remote entries carry none.
    QChar Action = kActionUndetermined;
    TSrcType FsrcType = tLocal;
    // Read for remote entries only: the listing's item type.
    TIdDirItemType FTypeR = ditFile;

    // A remote link that leads to a folder is a folder, as it is to the web server that serves it:
    // local entries of its name and below match it.
    bool isDirectory() const {
        return FsrcType == tLocal ? (FTypeL & kAttributeDirectory) != 0
                                  : FTypeR == ditDirectory || FTypeR == ditSymbolicLinkDir;
    }

    // The key the lists are sorted by: the relative folder path ("./" for the top folder), "D" for
    // a folder or "F" for a file, "\" and the name.
    QString getFullNameForSort(const TFolderTable& folders) const;
};
static_assert(sizeof(TFldList) <= 56, "an entry is held once per file on each side");
