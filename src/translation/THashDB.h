#pragma once

#include <QList>
#include <QString>
#include <QStringConverter>
#include <QtGlobal>

// Outcome of the dictionary's last lookup.
enum TlstTranslateState { lstTNone, lstTNotExists, lstTNoTranslation, lstTTranslated };

// One dictionary entry: an English text, its qualifiers and its translation.
struct TTransWord {
    qint32 KeyHash = 0;
    QString OriginalText;
    QString TranslatedText;
    QString objType;
    QString alternative;
    // Read from the shipped language file: looked up, never written to the user's file.
    bool shipped = false;
};

// A text as a field of the language file, quoted with apostrophes where it would otherwise not be
// read back as it is.
QString languageFileText(const QString& text);
// One entry line of the language file: English text, alternative and translation, separated by "|".
QString languageFileLine(const QString& originalText, const QString& alternative, const QString& translatedText);

// The hash that orders the dictionary: the text upper-cased in the user's locale, then each UTF-16
// code unit folded in with a 5-bit left rotation. Texts differing only in letter case share it.
qint32 keyHash(const QString& text);

// The dictionary of one interface language, read from its language file. It answers lookups by a
// binary search over the entries sorted by hash, collects every text that was looked up and is
// missing, and on destruction writes those texts into its file for a translator to fill in.
class THashDB {
public:
    explicit THashDB(int initialCount = 0);
    ~THashDB();
    THashDB(const THashDB&) = delete;
    THashDB& operator=(const THashDB&) = delete;

    // "trans/Trans_<code>.txt", or empty for "EN" (compared exactly) and for what is no language
    // code (isLanguageCode).
    static QString getLangFileName(const QString& pLang);
    // "trans/help.html" for "EN" and for what is no language code, else "trans/help_<code>.html".
    static QString getHelpFileName(const QString& pLang);

    // Reads the file into the entries and sorts them; true when the whole file was read.
    bool loadDictionary(const QString& fileName);
    // Reads the language file the program ships under the entries already read from the user's own
    // file. A translated entry of the user's wins over the shipped one; an untranslated one does
    // not, so that a newer shipped file still shows its new translations. Shipped entries are never
    // written back. False, changing nothing, when the file cannot be read.
    bool loadShippedDictionary(const QString& fileName);
    QString getTranslation(const QString& text, const QString& objType, const QString& alternative);
    void addNewWord(const QString& text, const QString& objType, const QString& alternative);

    // Lowest index whose hash is h; otherwise -1 or an index whose entry (if any) has a greater hash.
    int findKeyHash(qint32 h) const;
    void sortDictionary();

    // Writes the collected words into the file now and forgets them, as the destructor would.
    // Raises FileError when the file cannot be written; the words are kept then.
    void flushNewWords();

    TlstTranslateState lstTranslateState() const { return lstTranslateState_; }
    QString transFile() const { return transFile_; }
    void setTransFile(const QString& fileName) { transFile_ = fileName; }
    const QList<TTransWord>& entries() const { return TransDict; }
    const QList<TTransWord>& newWords() const { return newWords_; }
    int dictSizeBin() const { return DictSizeBin; }

private:
    void addWord(const QString& originalText, const QString& alternative, const QString& translatedText);
    QStringList fileLines() const;

    QList<TTransWord> TransDict;
    int wcnt = 0;
    int DictSizeBin = -1;
    QList<TTransWord> newWords_;
    TlstTranslateState lstTranslateState_ = lstTNone;
    QString transFile_;
    // False when the file existed but was not read whole: then the words are appended to it instead
    // of the file being rewritten, so that nothing in it is lost.
    bool readWholeFile = true;
    // A rewrite keeps the encoding the file was read in.
    QStringConverter::Encoding fileEncoding = QStringConverter::System;
    bool fileHasByteOrderMark = false;
};
