/*
 * Names the six sync verdicts and builds the grid's tool-tip legend from them. A verdict
 * character's position in kVerdicts is the key shared by verdictAt, verdictMeaning and the legend
 * loop, so kMeanings must keep that order. The meanings come back in English; only verdictLegend
 * passes them through the Translator and pairs each with its icon.
 */
#include "ui/VerdictTexts.h"

#include "engine/FileEntry.h"
#include "translation/Translator.h"
#include "ui/Icons.h"

#include <array>

namespace {

const QString kVerdicts = QStringLiteral("=N><X?");

// In the order of kVerdicts.
const std::array<const char*, kVerdictCount> kMeanings = {
    "Unchanged", "New", "Local file is newer", "Server file is newer", "Excluded", "Not determined",
};

} // namespace

QChar verdictAt(int position) {
    // Any position outside 0 to 5 gives a null character, which verdictMeaning turns into an empty
    // text.
    return position >= 0 && position < kVerdictCount ? kVerdicts.at(position) : QChar();
}

QString verdictMeaning(QChar verdict) {
    const qsizetype position = kVerdicts.indexOf(verdict);
    if (verdict.isNull() || position < 0)
        return QString();
    return QLatin1String(kMeanings.at(static_cast<size_t>(position)));
}

bool showsFolderVerdict(QChar verdict) {
    return verdict == kActionNew || verdict == kActionExcluded || verdict == kActionUndetermined;
}

QString folderUploadsMeaning(bool uploadsBelow) {
    return uploadsBelow ? QStringLiteral("Something in this folder will be uploaded")
                        : QStringLiteral("Nothing in this folder will be uploaded");
}

namespace {

// Key and meaning are escaped because two verdicts are "<" and ">", which would otherwise open or
// close tags in the rich text.
QString legendRow(int icon, const QString& key, const QString& meaning) {
    return QStringLiteral(
               "<tr><td><img src=\"%1\" width=\"16\" height=\"16\"></td><td>%2</td><td>%3</td></tr>")
        .arg(imgListIconPath(icon), key.toHtmlEscaped(), meaning.toHtmlEscaped());
}

} // namespace

QString verdictLegend(Translator& translator) {
    QString rows;
    for (int position = 0; position < kVerdictCount; ++position) {
        const QChar verdict = verdictAt(position);
        rows += legendRow(verdictIconIndex(verdict), QString(verdict),
                          translator.translateText(verdictMeaning(verdict)));
    }
    rows +=
        legendRow(iconFolderUploadsBelow, QString(), translator.translateText(folderUploadsMeaning(true)));
    return QStringLiteral("<table cellspacing=\"2\">") + rows + QStringLiteral("</table>");
}
