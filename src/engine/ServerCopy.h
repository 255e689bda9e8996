#pragma once

#include <QDateTime>
#include <QString>

class RemoteSession;
class TFileList;
struct TFldList;

// A local copy of a file on the server, as a backup keeps it: its bytes and the time it has on the
// server, so that putting it back later gives the server its old time too and an edit made since
// stays newer than the restored file.

// The time the file has on the server: the listing's when it gives the second (MLSD), else the server's exact
// time, else the listing's all the same. Invalid when neither knows it. Asking the server costs a round trip
// per file, which the exact listing makes needless.
QDateTime serverTimeOf(const TFileList& remoteList, RemoteSession& session, const TFldList& entry,
                       const QString& remoteFile);

// Fetches the remote file (entry is its RemoteFileList match, or the local entry of the same path)
// into a new local file and gives that file the server's time, the time asked right after the
// transfer on the same connection. Raises FileError when the time cannot be given to the file, and
// the FtpError of a failed transfer or time lookup.
//
// A failed copy leaves no file behind, also when the transfer was complete and only the time could
// not be had (a connection dropped in between): the copy is then made again whole after the
// reconnection rather than kept, since the server's file may have changed meanwhile, and the time
// asked then must describe the bytes kept.
void fetchWithServerTime(RemoteSession& session, const TFileList& remoteList, const TFldList& entry,
                         const QString& remoteFile, const QString& localPath);
