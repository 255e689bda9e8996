#pragma once

#include <QtGlobal>

// The rate of a transfer and the time it still needs, from the bytes done over the time passed. The
// rate follows the recent past (a moving average over a few seconds), so that a slow start or a
// pause does not distort it for the rest of the run.
class TransferRate {
public:
    // Starts measuring at this moment (milliseconds of any steady clock) with this many bytes done.
    void start(qint64 nowMs, qint64 bytesDone = 0);
    void update(qint64 nowMs, qint64 bytesDone);
    // Bytes per second; 0 until some time has passed.
    double bytesPerSecond() const { return rate; }
    // Whole seconds until bytesTotal are done at the current rate; -1 while the rate is not known.
    qint64 secondsLeft(qint64 bytesTotal) const;

private:
    qint64 lastMs = 0;
    qint64 lastBytes = 0;
    double rate = 0;
    bool measured = false;
};
