#pragma once

#include <QString>

// Files that hold a secret of the user (the password key, the certificate trust list) and the folder
// they live in. Such a file is only used while nobody but its owner can change it: another user who
// could replace the key could read every password sealed with it afterwards.

// Makes the folder, missing parents included, with owner-only rights for what is made here, and then
// checks it as checkPrivatePath does. Raises FileError when it cannot be made or is refused.
void ensurePrivateFolder(const QString& folder);

// Checks a file or folder that exists: it must be the user's own, not a symbolic link, and writable by
// no other user (group or others). Raises FileError with the reason otherwise. A path that does not
// exist passes: there is nothing to use yet.
void checkPrivatePath(const QString& path);
