/*
 * Makes and recognises the temporary names of safe uploads: four random 32-bit words become the
 * hex part, and recognition accepts that exact shape only.
 */
#include "remote/RemoteStore.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <array>

namespace {

const QString kPrefix = QStringLiteral(".kestrune-");
const QString kSuffix = QStringLiteral(".part");
constexpr int kRandomWords = 4; // 128 bits, 32 hex digits

} // namespace

QString newSafeUploadName() {
    std::array<quint32, kRandomWords> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString hex;
    for (const quint32 word : words)
        hex += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return kPrefix + hex + kSuffix;
}

bool isSafeUploadName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^\\.kestrune-[0-9a-f]{32}\\.part$"));
    return pattern.match(name).hasMatch();
}
