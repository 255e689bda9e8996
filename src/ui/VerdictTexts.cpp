#include "ui/VerdictTexts.h"

#include "translation/Translator.h"
#include "ui/Icons.h"

#include <array>

namespace {

const QString kVerdicts = QStringLiteral("=N><X?");

// In the order of kVerdicts. The motifs of some icons are old and read ambiguously; these words
// are what the verdicts mean.
const std::array<const char*, kVerdictCount> kMeanings = {
    "Unchanged", "New", "Local file is newer", "Server file is newer", "Excluded", "Not determined",
};

} // namespace

QChar verdictAt(int position) {
    return position >= 0 && position < kVerdictCount ? kVerdicts.at(position) : QChar();
}

QString verdictMeaning(QChar verdict) {
    const qsizetype position = kVerdicts.indexOf(verdict);
    if (verdict.isNull() || position < 0)
        return QString();
    return QLatin1String(kMeanings.at(static_cast<size_t>(position)));
}

QString verdictLegend(Translator& translator) {
    QString rows;
    for (int position = 0; position < kVerdictCount; ++position) {
        const QChar verdict = verdictAt(position);
        rows += QStringLiteral(
                    "<tr><td><img src=\"%1\" width=\"16\" height=\"16\"></td><td>%2</td><td>%3</td></tr>")
                    .arg(imgListIconPath(verdictIconIndex(verdict)), QString(verdict).toHtmlEscaped(),
                         translator.translateText(verdictMeaning(verdict)).toHtmlEscaped());
    }
    return QStringLiteral("<table cellspacing=\"2\">") + rows + QStringLiteral("</table>");
}
