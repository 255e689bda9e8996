#pragma once

#include "util/Blowfish.h"

#include <QByteArray>
#include <QString>

// Every key in this system is 8 bytes long.
using TextCipherKey = std::array<std::uint8_t, 8>;

// The text helpers work on a fixed buffer of eight blocks: a length byte, then the text.
inline constexpr int kCipherTextMaxLength = 63;
inline constexpr int kCipherHexLength = 128;

// Only round trips are ever compared, so any fixed values serve; the test button uses them too.
inline constexpr TextCipherKey kSelfTestKey = {0x4B, 0x65, 0x73, 0x74, 0x72, 0x75, 0x6E, 0x65};
inline constexpr BlowfishBlock kSelfTestVector = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// True when a chained encryption of a fixed two-block text decrypts back to it.
bool runBlowfishSelfTest();

// 128 upper-case hexadecimal digits. Raises CipherError for a text longer than 63 bytes rather
// than losing its end.
QString encryptTextToHex(const QByteArray& text, const TextCipherKey& key,
                         const BlowfishBlock& initialVector);

// The text that encryptTextToHex encrypted. Raises CipherError unless hex is exactly 128
// hexadecimal digits (either case).
QByteArray decryptHexToText(const QString& hex, const TextCipherKey& key, const BlowfishBlock& initialVector);
