/*
 * Converts text to and from the system's 8-bit code page and cuts texts to a byte limit without
 * splitting a character. Plain texts are measured in system bytes; secrets are measured in UTF-8
 * and only ever handled sealed or as opened buffers.
 */
#include "settings/ByteString.h"

#include <QStringConverter>
#include <sodium.h>

QByteArray toSystemBytes(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

QString fromSystemBytes(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(bytes);
}

QString cutToByteString(const QString& text, int maxBytes) {
    // Encode character by character (a surrogate pair is one character) so the cut falls between
    // whole characters.
    QStringEncoder encoder(QStringConverter::System);
    QByteArray bytes;
    qsizetype i = 0;
    while (i < text.size()) {
        // A high surrogate at the very end has no partner and is encoded alone.
        const qsizetype width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = encoder.encode(QStringView(text).mid(i, width));
        // The first character that would not fit ends the cut: with a limit of 255, 254 bytes kept
        // and a 2-byte piece, 254 bytes remain.
        if (bytes.size() + piece.size() > maxBytes)
            break;
        bytes += piece;
        i += width;
    }
    return fromSystemBytes(bytes);
}

qsizetype utf8PrefixLength(QByteArrayView utf8, qsizetype maxBytes) {
    if (utf8.size() <= maxBytes)
        return utf8.size();
    // A negative limit counts as 0.
    qsizetype length = maxBytes < 0 ? 0 : maxBytes;
    // A byte 10xxxxxx continues the character before it: the cut moves back to where that one began.
    while (length > 0 && (static_cast<unsigned char>(utf8.at(length)) & 0xC0) == 0x80)
        --length;
    return length;
}

SealedSecret cutSealedToByteString(const SealedSecret& secret, int maxBytes) {
    const SecretBuffer opened = secret.open();
    const qsizetype length = utf8PrefixLength(opened.bytes(), maxBytes);
    // Nothing was cut, so the same sealed secret comes back without being resealed.
    if (length == opened.bytes().size())
        return secret;
    return SealedSecret::fromUtf8(opened.bytes().first(length));
}

SealedSecret sealByteString(const QString& text, int maxBytes) {
    QByteArray utf8 = text.toUtf8();
    const SealedSecret sealed =
        SealedSecret::fromUtf8(QByteArrayView(utf8).first(utf8PrefixLength(utf8, maxBytes)));
    // The plain UTF-8 copy is wiped once the sealed one exists.
    sodium_memzero(utf8.data(), static_cast<size_t>(utf8.size()));
    return sealed;
}
