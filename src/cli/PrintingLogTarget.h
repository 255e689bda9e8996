#pragma once

#include "cli/TerminalProgress.h"
#include "util/ConsoleUserInterface.h"
#include "engine/ActivityLog.h"

// Prints every activity-log line the moment it is logged, so that the output reads oldest first, as
// a script follows the run. The lines are the report of a command that changes the server (standard
// output); beside the rows of a command that prints data they go to standard error, so that the
// data can be read alone.
class PrintingLogTarget : public ActivityLogTarget {
public:
    explicit PrintingLogTarget(bool toStandardError = false, TerminalProgress* progress = nullptr)
        : toStandardError(toStandardError), progress(progress) {}

    void insertTopLine(const QString& line) override {
        // The progress line is drawn again with the next report, below this one.
        if (progress)
            progress->clearLine();
        QString shown = line;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (toStandardError)
            printError(shown);
        else
            printLine(shown);
    }

private:
    bool toStandardError;
    TerminalProgress* progress;
};
