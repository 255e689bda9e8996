/*
 * Wraps the real file in a QIODevice of its own, so every block a transfer moves passes through
 * readData or writeData. Each of them checks the cancel flag first, then forwards to the file, and
 * adds the bytes moved to a running total that is passed to the progress callback.
 */
#include "ftp/TransferMeter.h"

TransferMeter::TransferMeter(QIODevice& file, const CancelFlag* cancel, Progress progress)
    : file(file), cancel(cancel), progress(std::move(progress)) {
    // Unbuffered: every block reaches the file (and the count) when the transfer moves it.
    QIODevice::open(file.openMode() | QIODevice::Unbuffered);
}

bool TransferMeter::seek(qint64 position) {
    // The wrapper's position and the file's must stay equal, so both move together, and the seek
    // fails if either fails.
    return QIODevice::seek(position) && file.seek(position);
}

bool TransferMeter::stopHere() {
    if (!cancel || !cancel->requested())
        return false;
    // Setting stopped lets cancelled() tell a cancel apart from a failing file, since both make
    // the block return -1.
    stopped = true;
    setErrorString(QStringLiteral("the transfer was cancelled"));
    return true;
}

qint64 TransferMeter::counted(qint64 bytes) {
    // A failed (-1) or empty block leaves the total alone and does not call progress.
    if (bytes > 0) {
        done += bytes;
        if (progress)
            progress(done);
    }
    return bytes;
}

qint64 TransferMeter::readData(char* data, qint64 maxSize) {
    if (stopHere())
        return -1;
    const qint64 bytes = file.read(data, maxSize);
    if (bytes < 0)
        setErrorString(file.errorString());
    return counted(bytes);
}

qint64 TransferMeter::writeData(const char* data, qint64 length) {
    if (stopHere())
        return -1;
    const qint64 bytes = file.write(data, length);
    if (bytes < 0)
        setErrorString(file.errorString());
    return counted(bytes);
}
