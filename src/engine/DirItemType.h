#pragma once

#include <QtGlobal>

// The kind of an item in a server's detailed listing, as the FTP client reports it.
enum TIdDirItemType : quint8 {
    ditDirectory,
    ditFile,
    ditSymbolicLink,
    ditSymbolicLinkDir,
    ditBlockDev,
    ditCharDev,
    ditFIFO,
    ditSocket,
};
