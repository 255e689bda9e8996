#include "translation/THashDB.h"

#include "settings/ByteString.h"
#include "settings/LanguageCodes.h"
#include "settings/TextFile.h"
#include "util/Errors.h"

#include <QFile>
#include <QLocale>
#include <cmath>

namespace {

// A field that starts with an apostrophe and has a closing one yields the text between them, each
// doubled apostrophe standing for one; anything after the closing apostrophe is dropped. Any other
// field is taken unchanged.
QString dequote(const QString& field) {
    if (!field.startsWith(u'\''))
        return field;
    QString result;
    qsizetype i = 1;
    while (i < field.size()) {
        if (field.at(i) == u'\'') {
            if (i + 1 < field.size() && field.at(i + 1) == u'\'') {
                result += u'\'';
                i += 2;
                continue;
            }
            return result;
        }
        result += field.at(i);
        ++i;
    }
    // No closing apostrophe: a lone apostrophe still reads as empty.
    return field.size() == 1 ? QString() : field;
}

bool sameWord(const TTransWord& a, const TTransWord& b) {
    return a.OriginalText == b.OriginalText && a.objType == b.objType && a.alternative == b.alternative;
}

QString entryLine(const TTransWord& word) {
    return languageFileLine(word.OriginalText, word.alternative, word.TranslatedText);
}

} // namespace

QString languageFileText(const QString& text) {
    // Unquoted, a leading apostrophe would be read as quoting, and a leading U+FEFF at the start of
    // the file as its byte-order mark.
    if (!text.startsWith(u'\'') && !text.startsWith(QChar(0xFEFF)))
        return text;
    return u'\'' + QString(text).replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
}

QString languageFileLine(const QString& originalText, const QString& alternative, const QString& translatedText) {
    return languageFileText(originalText) + u'|' + alternative + u'|' + languageFileText(translatedText);
}

qint32 keyHash(const QString& text) {
    const QString upper = QLocale::system().toUpper(text);
    quint32 h = 0;
    for (const QChar c : upper)
        h = ((h << 5) | (h >> 27)) ^ c.unicode();
    return static_cast<qint32>(h);
}

THashDB::THashDB(int initialCount) : TransDict(qMax(0, initialCount)) {}

THashDB::~THashDB() {
    try {
        flushNewWords();
    } catch (const KestruneError&) {
        // The collected words are lost; the program still closes.
    }
}

QString THashDB::getLangFileName(const QString& pLang) {
    // A code that is no language code would put a path of its own into the file name.
    if (pLang == QLatin1String("EN") || !isLanguageCode(pLang))
        return QString();
    return QStringLiteral("trans/Trans_") + pLang + QStringLiteral(".txt");
}

QString THashDB::getHelpFileName(const QString& pLang) {
    if (pLang == QLatin1String("EN") || !isLanguageCode(pLang))
        return QStringLiteral("trans/help.html");
    return QStringLiteral("trans/help_") + pLang + QStringLiteral(".html");
}

void THashDB::addWord(const QString& originalText, const QString& alternative,
                      const QString& translatedText) {
    TTransWord& word = TransDict[wcnt];
    word.OriginalText = originalText;
    word.TranslatedText = translatedText;
    word.alternative = alternative.left(kMaxByteStringLength);
    word.objType.clear();
    word.KeyHash = keyHash(originalText);
    ++wcnt;
}

bool THashDB::loadDictionary(const QString& fileName) {
    if (!QFile::exists(fileName))
        return false;
    TextFileContent content;
    try {
        content = readTextFile(fileName);
    } catch (const FileError&) {
        readWholeFile = false;
        return false;
    }
    fileEncoding = content.encoding;
    fileHasByteOrderMark = content.hasByteOrderMark;
    if (!content.decodedCleanly) {
        // Bytes that are not text in the file's encoding would not survive a rewrite.
        readWholeFile = false;
        return false;
    }

    qsizetype nonEmpty = 0;
    for (const QString& line : std::as_const(content.lines))
        nonEmpty += line.isEmpty() ? 0 : 1;
    TransDict = QList<TTransWord>(nonEmpty);
    wcnt = 0;

    for (const QString& line : std::as_const(content.lines)) {
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'|');
        if (fields.size() == 3 || fields.size() == 4)
            addWord(dequote(fields.at(0)), fields.at(1), dequote(fields.at(2)));
    }
    sortDictionary();
    return true;
}

bool THashDB::loadShippedDictionary(const QString& fileName) {
    THashDB shippedFile;
    if (!shippedFile.loadDictionary(fileName))
        return false;
    // The lookup takes the first of equal texts in this order, and the sort by hash keeps it.
    QList<TTransWord> merged;
    merged.reserve(TransDict.size() + shippedFile.entries().size());
    for (const TTransWord& entry : std::as_const(TransDict))
        if (!entry.TranslatedText.isEmpty())
            merged.append(entry);
    for (TTransWord entry : shippedFile.entries()) {
        // A line of the shipped file that is no entry reserves nothing here.
        if (entry.OriginalText.isEmpty())
            continue;
        entry.shipped = true;
        merged.append(entry);
    }
    for (const TTransWord& entry : std::as_const(TransDict))
        if (entry.TranslatedText.isEmpty())
            merged.append(entry);
    TransDict = merged;
    sortDictionary();
    return true;
}

void THashDB::sortDictionary() {
    const qsizetype n = TransDict.size();
    if (n >= 2)
        DictSizeBin = 1 << (static_cast<int>(std::lround(std::log2(static_cast<double>(n)))) + 1);
    else
        DictSizeBin = -1;
    std::stable_sort(TransDict.begin(), TransDict.end(),
                     [](const TTransWord& a, const TTransWord& b) { return a.KeyHash < b.KeyHash; });
}

int THashDB::findKeyHash(qint32 h) const {
    if (DictSizeBin < 0)
        return -1;
    const qsizetype n = TransDict.size();
    // Positions count from 1; every position beyond the table is greater than any hash.
    auto greaterThanAll = [n](qsizetype p) { return p > n; };
    auto valueAt = [this](qsizetype p) { return TransDict.at(p - 1).KeyHash; };

    qsizetype step = DictSizeBin / 2;
    qsizetype p = step - 1;
    while (step > 1) {
        step /= 2;
        if (p >= 1 && !greaterThanAll(p) && valueAt(p) == h)
            break;
        const bool hIsLess = p < 1 || greaterThanAll(p) || h < valueAt(p);
        p = hIsLess ? p - step : p + step;
    }
    if (p < 1)
        return -1;
    if (!greaterThanAll(p) && h > valueAt(p))
        return -1;
    qsizetype i = p - 1;
    while (i >= 1 && valueAt(i) == h)
        --i;
    return static_cast<int>(i);
}

QString THashDB::getTranslation(const QString& text, const QString& objType, const QString& alternative) {
    lstTranslateState_ = lstTNone;
    if (DictSizeBin < 0) {
        lstTranslateState_ = lstTNotExists;
        return text;
    }
    if (text.isEmpty())
        return text;
    const qint32 h = keyHash(text);
    qsizetype i = findKeyHash(h);
    lstTranslateState_ = lstTNotExists;
    const QString missing = u'*' + text;
    if (i < 0)
        return missing;
    while (i < TransDict.size() && TransDict.at(i).KeyHash <= h) {
        const TTransWord& entry = TransDict.at(i);
        if (entry.objType == objType && entry.alternative == alternative && entry.OriginalText == text) {
            lstTranslateState_ = lstTNoTranslation;
            if (entry.TranslatedText.isEmpty())
                return missing;
            lstTranslateState_ = lstTTranslated;
            return entry.TranslatedText;
        }
        ++i;
    }
    return missing;
}

void THashDB::addNewWord(const QString& text, const QString& objType, const QString& alternative) {
    if (text.isEmpty())
        return;
    TTransWord word;
    word.OriginalText = text;
    word.objType = objType;
    word.alternative = alternative;
    for (const TTransWord& known : std::as_const(newWords_))
        if (sameWord(known, word))
            return;
    newWords_.append(word);
}

QStringList THashDB::fileLines() const {
    QStringList lines;
    lines.reserve(TransDict.size() + newWords_.size());
    for (const TTransWord& entry : TransDict)
        if (!entry.shipped)
            lines.append(entryLine(entry));
    for (const TTransWord& word : newWords_)
        lines.append(entryLine(TTransWord{0, word.OriginalText, QString(), word.objType, word.alternative}));
    return lines;
}

void THashDB::flushNewWords() {
    if (newWords_.isEmpty() || transFile_.isEmpty())
        return;
    if (readWholeFile) {
        writeTextFile(transFile_, fileLines(), fileEncoding, fileHasByteOrderMark);
        // The words are in the file now: a later rewrite must write them again.
        for (const TTransWord& word : std::as_const(newWords_))
            TransDict.append(TTransWord{keyHash(word.OriginalText), word.OriginalText, QString(), QString(),
                                        word.alternative});
        sortDictionary();
    } else {
        QStringList collected;
        for (const TTransWord& word : std::as_const(newWords_))
            collected.append(
                entryLine(TTransWord{0, word.OriginalText, QString(), word.objType, word.alternative}));
        appendTextFile(transFile_, collected, fileEncoding);
    }
    newWords_.clear();
}
