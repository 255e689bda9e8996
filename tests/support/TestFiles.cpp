/*
 * File helpers for test fixtures that report every failure by throwing std::runtime_error instead
 * of returning a status. A broken fixture therefore stops the test at the point where it was
 * written.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

void writeFileBytes(const QString& path, const QByteArray& bytes) {
    // Missing parent folders are created before the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture file " + path.toStdString());
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read fixture file " + path.toStdString());
    return file.readAll();
}

void setModificationTime(const QString& path, const QDateTime& time) {
    const qint64 msecs = time.toMSecsSinceEpoch();
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is, so only the second entry, the modification time,
    // changes.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // The milliseconds are split into seconds and nanoseconds, so 1500 ms gives 1 s and
    // 500,000,000 ns.
    times[1].tv_sec = static_cast<time_t>(msecs / 1000);
    times[1].tv_nsec = static_cast<long>(msecs % 1000) * 1000000;
    // Flag 0 follows symbolic links, and a relative path resolves against the current directory.
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of fixture " + path.toStdString());
}
