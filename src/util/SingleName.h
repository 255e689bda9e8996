#pragma once

#include <QChar>
#include <QString>

// True when a name from outside (a server's listing, a site's name) can stand for one entry of a
// folder: it holds no "/" and no NUL, so that joined to a folder it never reaches another one. "."
// and ".." are the folder and its parent, which a listing leaves out before it asks.
inline bool isSingleName(const QString& name) {
    return !name.contains(u'/') && !name.contains(QChar(0));
}
