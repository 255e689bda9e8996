#pragma once

#include "util/CancelFlag.h"

#include <QIODevice>
#include <functional>

// Stands between a transfer and the file it reads or writes: counts the bytes that pass, tells
// whoever listens after each block, and fails the next block once the cancel flag is set, which
// ends the transfer like any failing file would.
class TransferMeter : public QIODevice {
public:
    using Progress = std::function<void(qint64 bytesDone)>;

    TransferMeter(QIODevice& file, const CancelFlag* cancel, Progress progress);

    bool isSequential() const override { return file.isSequential(); }
    qint64 size() const override { return file.size(); }
    bool seek(qint64 position) override;
    bool cancelled() const { return stopped; }
    qint64 bytesDone() const { return done; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    bool stopHere();
    qint64 counted(qint64 bytes);

    QIODevice& file;
    const CancelFlag* cancel;
    Progress progress;
    qint64 done = 0;
    bool stopped = false;
};
