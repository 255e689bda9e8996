#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers for fixtures.
void writeFileBytes(const QString& path, const QByteArray& bytes);
QByteArray readFileBytes(const QString& path);
