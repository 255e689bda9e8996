#pragma once

// The local and the remote tree the main window's tests compare, with the verdict each local
// entry gets against the other.

#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QString>

// The remote side is written straight into the test server's root folder. Times are whole
// seconds: the server's listing gives no finer ones.
//
//   local                                remote
//   same.txt          10:00              same.txt          10:00  same bytes     "="
//   older.txt         10:00              older.txt         11:00                 "<"
//   new.txt                                                                      "N"
//   sub/ (folder)     yesterday          sub/              10:00                 "<"
//   sub/changed.txt   12:00              sub/changed.txt   10:00                 ">"
inline QDateTime sampleTime(int hour) {
    return QDateTime(QDate(2024, 1, 10), QTime(hour, 0));
}

inline void writeSampleFile(const QString& path, const QByteArray& bytes, const QDateTime& time) {
    writeFileBytes(path, bytes);
    setModificationTime(path, time);
}

inline void writeSampleTrees(const QString& local, const QString& remote) {
    writeSampleFile(local + QStringLiteral("same.txt"), "same", sampleTime(10));
    writeSampleFile(remote + QStringLiteral("same.txt"), "same", sampleTime(10));
    writeSampleFile(local + QStringLiteral("older.txt"), "older here", sampleTime(10));
    writeSampleFile(remote + QStringLiteral("older.txt"), "newer there", sampleTime(11));
    writeSampleFile(local + QStringLiteral("new.txt"), "new", sampleTime(10));
    writeSampleFile(local + QStringLiteral("sub/changed.txt"), "changed here", sampleTime(12));
    writeSampleFile(remote + QStringLiteral("sub/changed.txt"), "original", sampleTime(10));
    setModificationTime(local + QStringLiteral("sub"), sampleTime(10).addDays(-1));
    setModificationTime(remote + QStringLiteral("sub"), sampleTime(10));
}

// Empties the folder, keeping it.
inline void emptyFolder(const QString& path) {
    QDir folder(path);
    folder.removeRecursively();
    QDir().mkpath(path);
}
