#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class TFileList;
struct AppState;
struct TFldList;

// The folders an upload of the LocalFileList entry changes on the server, relative, from the top
// down: the folder the entry lands in (a folder entry: the folder it makes), preceded by the folder
// above each folder of that path that RemoteFileList does not show, since the upload makes those
// too. Taken before the upload, from the lists as they are then.
QStringList foldersChangedByUpload(const AppState& state, const TFldList& entry);

// Puts a fresh listing of one remote folder (relative; the entries of `fresh` belong to it, listed
// alone) into RemoteFileList in place of what it had of that folder, and returns the names the
// listing showed. A folder listed alone shows its links as the server lists them; a link whose
// target an earlier walk of the tree found keeps what it found. The folders `fresh` marks unlisted
// are marked unlisted in the list as well.
QSet<QString> replaceRemoteFolder(AppState& state, const QString& relativeFolder, const TFileList& fresh);

// Reads the folders (relative, from the top down, as foldersChangedByUpload gives them) again on
// both sides and nothing else: each remote folder is listed alone, in place of what RemoteFileList
// had of it; then the local entries of those folders are read again, in place of what
// LocalFileList had of them, with their verdicts against the new remote list, and LocalDisplayList
// shows every entry. The rest of both lists, the remote list's time of listing among it, stays as
// it was. Each remote folder listed logs "FTP List <remote folder>". A folder that cannot be
// listed, or whose listing a cancel skips, is marked unlisted and loses its remote entries, so that
// its local entries read "?" until the next listing. Errors of the local side are shown, as a full
// load of the local list shows them.
void reloadFolders(AppState& state, const QStringList& relativeFolders);
