#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Small file helpers for fixtures.
void writeFileBytes(const QString& path, const QByteArray& bytes);
QByteArray readFileBytes(const QString& path);

// Sets the file's (or folder's) last-write time, to the millisecond.
void setModificationTime(const QString& path, const QDateTime& time);
