#pragma once

#include "engine/ActivityLog.h"

#include <QStringList>

// An activity log target for tests: the lines as the log list would show them, newest first.
class RecordingLogTarget : public ActivityLogTarget {
public:
    void insertTopLine(const QString& line) override { lines.prepend(line); }

    QStringList lines;
};
