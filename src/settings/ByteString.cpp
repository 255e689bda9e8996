#include "settings/ByteString.h"

#include <QStringConverter>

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
        const qsizetype width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = encoder.encode(QStringView(text).mid(i, width));
        if (bytes.size() + piece.size() > maxBytes)
            break;
        bytes += piece;
        i += width;
    }
    return fromSystemBytes(bytes);
}
