#pragma once

#include <QIcon>

// The main window's image list: icons addressed by index.
enum ImageIndex {
    iconExit = 0,
    iconConfig = 1,
    iconRefresh = 2,
    iconUpload = 3,
    iconUploadAll = 4,
    iconFile = 5,
    iconFolder = 6,
    iconAbout = 7,
    iconRollBack = 8,
    iconVerdictUnchanged = 9,
    iconVerdictNew = 10,
    iconVerdictLocalNewer = 11,
    iconVerdictRemoteNewer = 12,
    iconVerdictExcluded = 13,
    iconVerdictUndetermined = 14,
    // A folder row whose folder, or one below it, holds something to be uploaded.
    iconFolderUploadsBelow = 15,
    // A remote row with no local counterpart.
    iconOnlyOnServer = 16,
};
inline constexpr int kImageCount = 17;

// The icon at an index of the image list; a null icon outside 0..kImageCount-1.
QIcon imgListIcon(int index);
// The resource path of that icon (for rich text), empty outside 0..kImageCount-1.
QString imgListIconPath(int index);

// The icon index for a verdict character: its position in "=N><X?" plus 8, or -1 for any other.
int verdictIconIndex(QChar verdict);
