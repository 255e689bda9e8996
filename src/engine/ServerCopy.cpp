/*
 * Fetches remote files into local backups that carry the server's time, taking that time from the
 * cheapest source the listing allows.
 */
#include "engine/ServerCopy.h"

#include "engine/FileList.h"
#include "remote/RemoteSession.h"
#include "util/Errors.h"

#include <QFile>

QDateTime serverTimeOf(const TFileList& remoteList, RemoteSession& session, const TFldList& entry,
                       const QString& remoteFile) {
    const int index = findFileEntry(remoteList, entry);
    const TFldList* listed = index < 0 ? nullptr : &remoteList.at(index);
    // A listing with second precision or better is used at once, which saves a round trip to the
    // server.
    if (listed && listed->FDatePrecision <= TimePrecision::Second)
        return fromTDateTime(listed->FDate);
    const QDateTime exact = session.modificationTime(remoteFile);
    if (exact.isValid())
        return exact;
    // A coarser listed time is used only when its precision is known; otherwise the time is
    // invalid and the fetched copy keeps whatever time it got.
    return listed && listed->FDatePrecision != TimePrecision::Unknown ? fromTDateTime(listed->FDate)
                                                                      : QDateTime();
}

void fetchWithServerTime(RemoteSession& session, const TFileList& remoteList, const TFldList& entry,
                         const QString& remoteFile, const QString& localPath) {
    // The time is asked after the transfer, so it describes these bytes.
    session.fetchFile(remoteFile, localPath);
    try {
        const QDateTime time = serverTimeOf(remoteList, session, entry, remoteFile);
        if (!time.isValid())
            return;
        QFile file(localPath);
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(time, QFileDevice::FileModificationTime))
            throw FileError(QStringLiteral("Cannot give \"%1\" the server's time: %2")
                                .arg(localPath, file.errorString()));
    } catch (...) {
        // Without its time the copy is no backup, and a file left here would make the retry's Get
        // refuse to overwrite it.
        QFile::remove(localPath);
        // Rethrown so that the caller sees the original failure.
        throw;
    }
}
