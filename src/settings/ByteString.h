#pragma once

#include <QByteArray>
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
