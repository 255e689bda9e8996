/*
 * Converts the SHA-256 digests of certificates and SSH host keys to and from the two text forms
 * people see: colon-separated hexadecimal and OpenSSH's base64. Parsing is strict about length and
 * characters, and it returns nothing rather than a partial digest.
 */
#include "util/CertificateFingerprint.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <algorithm>

QByteArray certificateFingerprint(const QSslCertificate& certificate) {
    return certificate.digest(QCryptographicHash::Sha256);
}

QString formatFingerprint(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

std::optional<QByteArray> parseFingerprint(const QString& text) {
    QString digits = text.trimmed();
    // Either every pair is followed by ":" but the last, or there is no ":" at all.
    if (digits.contains(u':')) {
        // Thirty-two pairs and thirty-one colons make 95 characters; the loop then checks that
        // positions 2, 5, 8 and so on are all colons.
        if (digits.size() != kSha256Bytes * 3 - 1)
            return std::nullopt;
        for (qsizetype i = 2; i < digits.size(); i += 3)
            if (digits.at(i) != u':')
                return std::nullopt;
        // A colon anywhere else is removed here too, which leaves fewer than 64 digits, so the
        // length check below rejects it.
        digits.remove(u':');
    }
    if (digits.size() != kSha256Bytes * 2)
        return std::nullopt;
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    if (!std::all_of(digits.cbegin(), digits.cend(), isHexDigit))
        return std::nullopt;
    return QByteArray::fromHex(digits.toLatin1());
}

QString formatHostKeyFingerprint(const QByteArray& digest) {
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> parseAnyFingerprint(const QString& text) {
    // No hexadecimal form starts with "SHA256:", since "S" is not a hex digit, so the order of the
    // two tries decides nothing.
    if (auto digest = parseFingerprint(text))
        return digest;
    return parseHostKeyFingerprint(text);
}

std::optional<QByteArray> parseHostKeyFingerprint(const QString& text) {
    const QString trimmed = text.trimmed();
    static const QString prefix = QStringLiteral("SHA256:");
    if (!trimmed.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    // 32 bytes are 43 base64 characters without the padding; OpenSSH never writes the padding.
    const QByteArray encoded = trimmed.mid(prefix.size()).toLatin1();
    if (encoded.size() != 43)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors |
                                                                     QByteArray::OmitTrailingEquals);
    if (!decoded || decoded.decoded.size() != kSha256Bytes)
        return std::nullopt;
    return decoded.decoded;
}
