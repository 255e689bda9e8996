#pragma once

#include "engine/ActivityLog.h"
#include "util/CancelFlag.h"

#include <QElapsedTimer>
#include <QString>

// When a run logged its first and last download and its archive, in the run timer's milliseconds
// (-1 for what it did not log). The archive is written while the replaced files arrive; what it
// costs the run is the wait between the last download and the archive done. Given a cancel flag,
// the clock stops the run there, before anything is uploaded.
class RunStepClock : public ActivityLogTarget {
public:
    explicit RunStepClock(const QElapsedTimer& run, CancelFlag* stopAtArchive = nullptr)
        : run(run), stopAtArchive(stopAtArchive) {}

    void insertTopLine(const QString& line) override {
        const qint64 at = run.elapsed();
        if (line.startsWith(QStringLiteral("FTP GET "))) {
            firstGet = firstGet < 0 ? at : firstGet;
            lastGet = at;
        } else if (line.startsWith(QStringLiteral("FTP Backup "))) {
            backup = at;
            if (stopAtArchive != nullptr)
                stopAtArchive->request();
        }
    }

    qint64 firstGet = -1;
    qint64 lastGet = -1;
    qint64 backup = -1;

private:
    const QElapsedTimer& run;
    CancelFlag* stopAtArchive;
};
