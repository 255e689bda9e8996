#pragma once

#include "engine/FileEntry.h"
#include "settings/AppSettings.h"

#include <QString>

class TFolderTable;
struct AppState;

// The local folder as the scan and the uploads use it: lfolder ending with "/". An lfolder without
// the "/" (a hand-edited settings file) would otherwise run folder and names together; an empty one
// stays empty and names no folder.
QString localRootFolder(const AppSettings& settings);

// The local folder of a relative folder path: the local root, then the relative path.
QString localFolder(const AppSettings& settings, const QString& relativeFolder);

// The local path of an entry: its local folder, then FName.
QString localPath(const AppSettings& settings, const TFolderTable& folders, const TFldList& entry);

// The FTP_RemoteFolder setting, or, when it is empty, the folder the server put the login in (so that
// listings and transfers agree), "/" when that is not known.
QString remoteBaseFolder(const AppSettings& settings, const QString& loginFolder = QStringLiteral("/"));
QString remoteBaseFolder(const AppState& state);

// The remote base folder, a "/" unless the base ends with one, the relative folder path and FName:
// base /www, folder sub/ and name a.txt give /www/sub/a.txt.
QString remotePath(const AppSettings& settings, const TFolderTable& folders, const TFldList& entry,
                   const QString& loginFolder = QStringLiteral("/"));
// The same below a remote base folder already worked out, for the connections of a run: they take
// the base as it was when the run started, not from the session, whose login folder a reconnection
// of its own connection rewrites.
QString remotePathBelow(const QString& base, const TFolderTable& folders, const TFldList& entry);
