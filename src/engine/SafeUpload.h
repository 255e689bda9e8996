#pragma once

#include "remote/RemoteStore.h"

#include <QString>

class RemoteSession;
class TActivityLog;
class TFileList;
struct TFldList;
class WriteRule;

// The remote list's file matching the entry (same folder, name and kind).
ListedTarget listedTarget(const TFileList& remoteList, const TFldList& entry);

// Stores the file under its remote path and gives it its time: safely (the usual case, the session's
// storeSafely: a temporary name renamed over the target), or directly under its name when safe is
// false. Every store passes here: the rule is asked about the target before anything is sent, and a
// target it refuses raises WriteRefused with nothing written, after one log line with the refusal's
// message. Each change of an existing target is noted in changes (when given) before the command
// that makes it is sent. Raises the failure's FtpError or FileError.
void storeFile(RemoteSession& session, TActivityLog& log, bool safe, const WriteRule& rule,
               const StoredFile& file, TargetChanges* changes = nullptr);
