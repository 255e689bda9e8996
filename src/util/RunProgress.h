#pragma once

#include <QString>
#include <QtGlobal>

// The steps of a long operation, each named in the progress panel.
enum class RunPhase {
    connecting, // connecting and logging in
    listing,    // listing the remote folders
    fetching,   // fetching the remote files an upload run replaces
    archiving,  // writing the backup archive of those files
    uploading,  // sending files and creating folders
    restoring,  // putting an archive's files back on the server
    reloading,  // reading both lists again after a run
    removing,   // removing from the server what is only there
    relisting,  // reading the remote folders again before a run, their list being old
};

// How far a long operation got, reported to the user interface as it goes. A count that is not known
// (yet) is 0.
struct RunProgress {
    RunPhase phase = RunPhase::connecting;
    // The file being transferred, or the folder being listed, as a path below the base folder.
    QString item;
    // Files done of the files of this phase; while listing, the entries found so far.
    qint64 itemsDone = 0;
    qint64 itemsTotal = 0;
    // Bytes done of the bytes of this phase, the file in flight included.
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};
