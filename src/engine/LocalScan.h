#pragma once

#include "engine/FileList.h"

#include <QChar>
#include <QString>

struct AppState;

// Replaces LocalFileList with a fresh, sorted scan of the local folder, every entry carrying its
// verdict against RemoteFileList as it stands, and shows all entries in LocalDisplayList. A scan
// that went through marks the list listed (TFileList::isListed). Any error
// leaves both empty and is shown in an error box; it goes no further.
void loadLocalFileList(AppState& state);

// Appends an entry for everything in the folder and below it (a full local path ending with "/",
// at or below the local root) and returns whether the folder itself is excluded. Folders whose
// names begin with "." are listed but not entered; a folder already being scanned further up the
// path (reached again through a symbolic link) is listed but not entered again. Only regular files
// and folders are listed: nothing else can be uploaded. An item whose status cannot be read
// (a dangling link) and a folder that cannot be listed contribute no entries. Raises FileError for
// a folder path that cannot name a folder at all.
bool scanLocalFolder(AppState& state, const QString& folder, TFileList& list);

// The verdict of a local entry against the remote list: "N" without a matching remote entry, "="
// when the dates differ by less than 0.00001 day and the sizes are equal, else ">" when the local
// date is later and "<" when it is not. The local date is first cut to the remote entry's
// precision when that is coarser: a listing that gives only minutes must not make every uploaded
// file look newer for ever. A remote entry whose time is not known gives "?".
QChar compareFileEntry(const TFileList& remoteList, const TFldList& entry);

// The excluded-folders list and the keys looked up in it are compared with only a to z upper-cased:
// other letters must be written in the list exactly as on disk.
QString upperCaseLatinLetters(QString text);
