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
        if (digits.size() != kSha256Bytes * 3 - 1)
            return std::nullopt;
        for (qsizetype i = 2; i < digits.size(); i += 3)
            if (digits.at(i) != u':')
                return std::nullopt;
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
