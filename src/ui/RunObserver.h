#pragma once

#include "util/RunProgress.h"

#include <QString>

// What a long operation tells the window while it runs on its worker thread. Every call may come
// from that thread: an observer keeps what it is told and shows it on its own thread.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The progress dialog's texts of the engine's older steps (the connection check): a message
    // (none: keep the last one) and a status line.
    virtual void runMessage(const QString& message, const QString& status) = 0;
    virtual void runProgress(const RunProgress& progress) = 0;
    // The LocalFileList entry at this index is on the server now.
    virtual void runEntryUploaded(int localIndex) = 0;
    // True once the user asked the operation to stop.
    virtual bool runCancelRequested() const = 0;
};
