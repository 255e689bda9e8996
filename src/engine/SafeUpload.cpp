/*
 * The store path every upload takes: the write rule is asked first, then the session stores the
 * file safely or directly, reporting to the log.
 */
#include "engine/SafeUpload.h"

#include "engine/ActivityLog.h"
#include "engine/FileList.h"
#include "engine/WriteRule.h"
#include "remote/RemoteSession.h"
#include "util/Errors.h"

ListedTarget listedTarget(const TFileList& remoteList, const TFldList& entry) {
    const int index = findFileEntry(remoteList, entry);
    // Not listed: the default value, a target that is not there.
    if (index < 0)
        return {};
    const TFldList& remote = remoteList.at(index);
    return {true, remote.FModeR, remote.FTypeR == ditSymbolicLink};
}

void storeFile(RemoteSession& session, TActivityLog& log, bool safe, const WriteRule& rule,
               const StoredFile& file, TargetChanges* changes) {
    try {
        rule.check(file.remotePath);
    } catch (const WriteRefused& refused) {
        log.addLog(refused.message());
        // Rethrown after logging and before the session is touched, so nothing is sent.
        throw;
    }
    const StoreReport report{[&log](const QString& line) { log.addLog(line); }, changes};
    if (safe)
        session.storeSafely(file, report);
    else
        session.storeDirectly(file, report);
}
