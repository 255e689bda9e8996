#pragma once

#include "util/ConsoleUserInterface.h"
#include "engine/ActivityLog.h"

// Prints every activity-log line on standard output the moment it is logged, so that the output
// reads oldest first, as a script follows the run.
class PrintingLogTarget : public ActivityLogTarget {
public:
    void insertTopLine(const QString& line) override {
        QString shown = line;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        printLine(shown);
    }
};
