#pragma once

#include "engine/ActivityLog.h"

#include <QString>

// Counts what an upload run or a rollback did, from the steps it logs while attached to the
// activity log, and passes every line on to the target it stands in front of. Each step on the
// server logs one line once it has succeeded, so the lines are the record of what was done.
class RunTally : public ActivityLogTarget {
public:
    explicit RunTally(ActivityLogTarget* next) : next(next) {}
    void insertTopLine(const QString& line) override;

    // Files stored on the server ("FTP PUT"), folders made there ("FTP MakeDir").
    int filesUploaded() const { return uploaded; }
    int foldersCreated() const { return created; }
    // Files a rollback removed from the server ("FTP Delete"), and files it left there as they
    // changed since the run it undid, or could not be looked at ("Left on the server, ").
    int filesRemoved() const { return removed; }
    int filesLeft() const { return left; }
    // The backup archive the run wrote ("FTP Backup"), empty when none.
    QString archivePath() const { return archive; }
    // The files in that archive; 0 without one, or when it cannot be read.
    int filesArchived() const;

private:
    ActivityLogTarget* next;
    int uploaded = 0;
    int created = 0;
    int removed = 0;
    int left = 0;
    QString archive;
};

// Puts a tally in front of the log's target for as long as it lives.
class RunTallyScope {
public:
    RunTallyScope(TActivityLog& log, ActivityLogTarget* target) : log(log), target(target), tally(target) {
        log.attachTarget(&tally);
    }
    ~RunTallyScope() { log.attachTarget(target); }
    RunTallyScope(const RunTallyScope&) = delete;
    RunTallyScope& operator=(const RunTallyScope&) = delete;

    const RunTally& counts() const { return tally; }

private:
    TActivityLog& log;
    ActivityLogTarget* target;
    RunTally tally;
};

// The seconds of a duration in milliseconds, with one decimal ("0.4").
QString secondsText(qint64 milliseconds);
