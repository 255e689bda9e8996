#pragma once

#include "util/SealedSecret.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Texts that the design keeps as 8-bit byte strings of at most 255 bytes (the FTP settings, the
// dictionary qualifiers) are held as QString whose form in the system's 8-bit encoding fits.

inline constexpr int kMaxByteStringLength = 255;

// The text in the system's 8-bit encoding (UTF-8 on current Linux).
QByteArray toSystemBytes(const QString& text);
QString fromSystemBytes(const QByteArray& bytes);

// The text converted to the system's 8-bit encoding and cut to at most maxBytes bytes, never inside
// a multi-byte character.
QString cutToByteString(const QString& text, int maxBytes = kMaxByteStringLength);

// The password is kept sealed and goes to the server as UTF-8, so its limit is counted in UTF-8
// bytes (the same bytes as the system's encoding on a UTF-8 system) and cut without an open copy
// outliving the call.

// The length of the longest start of the UTF-8 bytes that fits in maxBytes and does not end inside
// a multi-byte character.
qsizetype utf8PrefixLength(QByteArrayView utf8, qsizetype maxBytes = kMaxByteStringLength);
// The secret cut to at most maxBytes, still sealed.
SealedSecret cutSealedToByteString(const SealedSecret& secret, int maxBytes = kMaxByteStringLength);
// The text sealed and cut to at most maxBytes; the UTF-8 made on the way is wiped.
SealedSecret sealByteString(const QString& text, int maxBytes = kMaxByteStringLength);
