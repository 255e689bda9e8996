#pragma once

#include "util/SealedSecret.h"

#include <QString>
#include <QStringView>

// The FTP password is never kept in the settings file in the clear. It is sealed with a random key
// made once per user and kept, readable by that user only, in the user's config folder. The stored
// form is passwordProtectionMarker followed by base64 of the nonce and the sealed bytes.

inline constexpr QStringView passwordProtectionMarker = u"{sodium}";

// Where the user's key lives (in the application's config folder); empty when the user has no
// config folder.
QString passwordKeyFileName();

// The stored form of the password, making the user's key first when there is none yet (its folder
// owner-only). The password is opened only into wiped memory while it is sealed with that key.
// Raises FileError when the key can neither be read nor made, or when the key or its folder could
// be changed by another user (PrivateFiles.h): the password is then not stored at all.
QString protectPassword(const SealedSecret& password);

// The password from its stored form, sealed again for this run without an open copy left behind. A
// value without the marker is a plain password and is sealed as it is; a marked value that cannot
// be opened (another user's or machine's key, a damaged value or key file) gives an empty password.
// A key or key folder that another user could change is not used: FileError says why.
SealedSecret unprotectPassword(const QString& stored);
