#pragma once

#include <QChar>
#include <QString>

// Whether a name a server listed can stand for one item in the listed folder: a "/" or a NUL inside
// would make it reach into another folder once it is joined to a path. "." and ".." are the folder
// and its parent, which a listing leaves out before it asks.
inline bool isUsableRemoteName(const QString& name) {
    return !name.contains(u'/') && !name.contains(QChar(0));
}
