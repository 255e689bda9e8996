#pragma once

#include "settings/AppSettings.h"

#include <QStringList>
#include <algorithm>

// The number after "--connections" among a benchmark's arguments, within the setting's 1 to 10; the
// setting's default when it is not given.
inline int connectionsOption(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--connections"));
    bool ok = false;
    const int value = at < 0 ? 0 : arguments.value(at + 1).toInt(&ok);
    return ok ? std::clamp(value, 1, 10) : AppSettings().FTPConnections;
}
