/*
 * Tests the language dictionary and the Translator built on it, each slot inside a fresh working
 * folder so that the relative language file name resolves there. Language files are written as
 * UTF-8 lines ended by "\r\n" and read back the same way. The first tests cover THashDB on its
 * own: file names, the key hash, table size, the binary search over entries sorted by hash, and
 * the reading rules of a line. The rest drive a Translator and read the file only after it is
 * unloaded or destroyed, which is when collected words are written.
 */
#include "TestFiles.h"
#include "WorkingFolder.h"
#include "translation/THashDB.h"
#include "translation/Translator.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

// Every line gets "\r\n", the last one too, so an empty list gives an empty file and {"a"} gives
// "a\r\n".
QByteArray fileLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// The inverse of fileLines: one trailing "\r\n" is dropped before splitting, so "a\r\nb\r\n" gives
// {"a", "b"} with no empty last item, and an empty file gives an empty list rather than {""}. It
// decodes as UTF-8 only.
QStringList readLines(const QString& path) {
    QString text = QString::fromUtf8(readFileBytes(path));
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
}

// The lowest index whose hash is h, or -1: what the binary search must agree with.
int linearFind(const QList<qint32>& hashes, qint32 h) {
    // Scanning upward returns the first of several equal hashes, which is the index findKeyHash
    // must return on a hit.
    for (int i = 0; i < hashes.size(); ++i)
        if (hashes.at(i) == h)
            return i;
    return -1;
}

} // namespace

class DictionaryTest : public QObject {
    Q_OBJECT

private:
    // Optional so that init can build a new WorkingFolder before each slot and cleanup can destroy
    // it, which restores the previous working folder; langFile and the slots use it only between
    // the two.
    std::optional<WorkingFolder> dir;

    // Tests use the code "XX" because getLangFileName gives an empty name for "EN" and for
    // anything that is not a language code.
    QString langFile(const QString& code = QStringLiteral("XX")) const {
        return dir->filePath(THashDB::getLangFileName(code));
    }
    void writeLangFile(const QStringList& lines, const QString& code = QStringLiteral("XX")) {
        writeFileBytes(langFile(code), fileLines(lines));
    }

private slots:
    void init() { dir.emplace(); }
    void cleanup() { dir.reset(); }

    // "EN" has no language file but does have the plain help page; lower case and path-like codes
    // give no language file, and a path-like help code falls back to the plain help page, so
    // neither name leaves trans/.
    void fileNames() {
        QCOMPARE(THashDB::getLangFileName(QStringLiteral("EN")), QString());
        QCOMPARE(THashDB::getLangFileName(QStringLiteral("SK")), QStringLiteral("trans/Trans_SK.txt"));
        QCOMPARE(THashDB::getLangFileName(QStringLiteral("ABC")), QStringLiteral("trans/Trans_ABC.txt"));
        // What is not a language code names no file.
        QCOMPARE(THashDB::getLangFileName(QStringLiteral("en")), QString());
        QCOMPARE(THashDB::getLangFileName(QStringLiteral("x/../../notes")), QString());
        QCOMPARE(THashDB::getHelpFileName(QStringLiteral("../../etc/x")), QStringLiteral("trans/help.html"));
        QCOMPARE(THashDB::getHelpFileName(QStringLiteral("EN")), QStringLiteral("trans/help.html"));
        QCOMPARE(THashDB::getHelpFileName(QStringLiteral("SK")), QStringLiteral("trans/help_SK.html"));
    }

    void keyHashFoldsCaseAndRotates() {
        QCOMPARE(keyHash(QString()), 0);
        // Case folding: both spellings must hash alike, which is what lets "Name" and "NAME"
        // collide in readingRules.
        QCOMPARE(keyHash(QStringLiteral("Name")), keyHash(QStringLiteral("NAME")));
        // "AB": ((0 rol 5) ^ 'A') rol 5 ^ 'B' = (65 << 5) ^ 66
        QCOMPARE(keyHash(QStringLiteral("ab")), (65 << 5) ^ 66);
        // Seven characters push the first one's bits past bit 31: the rotation brings them back.
        quint32 h = 0;
        // The expected value is built with a true 32-bit rotate on an unsigned value: after six
        // more steps the first 'Z' (90, seven bits) sits 30 bits up, so its top bits wrap to the
        // low end; the cast matches the signed result of keyHash.
        for (QChar c : QStringLiteral("ZZZZZZZ"))
            h = ((h << 5) | (h >> 27)) ^ c.unicode();
        QCOMPARE(keyHash(QStringLiteral("zzzzzzz")), static_cast<qint32>(h));
    }

    // Zero and one entry give -1; the other rows come in pairs at a boundary, where 5, 11 and 181
    // are the last counts kept in one size and 6, 12 and 182 the first that double it.
    void dictSizeBinFollowsEntryCount_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("dictSizeBin");
        QTest::newRow("0") << 0 << -1;
        QTest::newRow("1") << 1 << -1;
        QTest::newRow("2") << 2 << 4;
        QTest::newRow("3") << 3 << 8;
        QTest::newRow("5") << 5 << 8;
        QTest::newRow("6") << 6 << 16;
        QTest::newRow("11") << 11 << 16;
        QTest::newRow("12") << 12 << 32;
        QTest::newRow("181") << 181 << 256;
        QTest::newRow("182") << 182 << 512;
    }
    // Each line is a distinct three-field entry, and loading must succeed even for the empty file
    // of row "0".
    void dictSizeBinFollowsEntryCount() {
        QFETCH(int, lines);
        QFETCH(int, dictSizeBin);
        QStringList content;
        for (int i = 0; i < lines; ++i)
            content << QStringLiteral("text %1||preklad %1").arg(i);
        writeLangFile(content);
        THashDB db;
        QCOMPARE(db.loadDictionary(langFile()), true);
        QCOMPARE(db.dictSizeBin(), dictSizeBin);
    }

    void findKeyHashAgreesWithLinearSearch() {
        // A fixed seed makes a failing round repeat exactly.
        QRandomGenerator random(20261215);
        for (int round = 0; round < 400; ++round) {
            // Between 2 and 299 words drawn from 0 to 2n-1, so repeated words, and so equal
            // hashes, are common.
            const int n = random.bounded(2, 300);
            QStringList content;
            for (int i = 0; i < n; ++i)
                content << QStringLiteral("w%1||").arg(random.bounded(n * 2));
            writeLangFile(content);
            THashDB db;
            QVERIFY(db.loadDictionary(langFile()));
            QList<qint32> hashes;
            for (const TTransWord& entry : db.entries())
                hashes << entry.KeyHash;
            // Loading must leave the entries sorted by hash, which the binary search relies on.
            QVERIFY(std::is_sorted(hashes.begin(), hashes.end()));

            // Probes are every stored hash, 50 random values and both extremes of qint32.
            QList<qint32> probes = hashes;
            for (int i = 0; i < 50; ++i)
                probes << static_cast<qint32>(random.generate());
            probes << std::numeric_limits<qint32>::min() << std::numeric_limits<qint32>::max();
            for (qint32 h : probes) {
                const int expected = linearFind(hashes, h);
                const int found = db.findKeyHash(h);
                // A hit must be the first of the equal hashes; a miss may give -1, an index past
                // the end, or the place of a greater hash, but never a smaller or equal one.
                if (expected >= 0) {
                    QCOMPARE(found, expected);
                } else if (found >= 0 && found < hashes.size()) {
                    QVERIFY2(hashes.at(found) > h, "a miss may only land on a greater hash");
                }
            }
        }
    }

    // A line is original, alternative and translation separated by "|"; the padding line is there
    // because a file of one entry gives no usable dictionary. A missing or untranslated text comes
    // back with a leading "*". Apostrophes quote a field, a doubled apostrophe inside quotes is
    // one apostrophe, text after the closing quote is dropped, and an unmatched opening quote
    // stays as text.
    void readingRules_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("state");
        const QString pad = QStringLiteral("pad||pad");
        QTest::newRow("plain") << QStringList{QStringLiteral("Open||Otvor"), pad} << "Open"
                               << "Otvor" << int(lstTTranslated);
        QTest::newRow("untranslated") << QStringList{QStringLiteral("Open||"), pad} << "Open"
                                      << "*Open" << int(lstTNoTranslation);
        QTest::newRow("missing") << QStringList{QStringLiteral("Open||Otvor"), pad} << "Close"
                                 << "*Close" << int(lstTNotExists);
        QTest::newRow("quoted") << QStringList{QStringLiteral("'Hello'||'Ahoj'"), pad} << "Hello"
                                << "Ahoj" << int(lstTTranslated);
        QTest::newRow("doubled apostrophe") << QStringList{QStringLiteral("'it''s'||'to je'"), pad} << "it's"
                                            << "to je" << int(lstTTranslated);
        QTest::newRow("open quote kept") << QStringList{QStringLiteral("'open||x"), pad} << "'open"
                                         << "x" << int(lstTTranslated);
        QTest::newRow("after closing quote dropped") << QStringList{QStringLiteral("'a'b||c"), pad} << "a"
                                                     << "c" << int(lstTTranslated);
        QTest::newRow("four fields") << QStringList{QStringLiteral("Yes||Áno|extra"), pad} << "Yes"
                                     << "Áno" << int(lstTTranslated);
        // The lookup passes an empty alternative, so an entry with a non-empty one does not match.
        QTest::newRow("alternative must match") << QStringList{QStringLiteral("Yes|alt|Áno"), pad} << "Yes"
                                                << "*Yes" << int(lstTNotExists);
        QTest::newRow("two fields not an entry") << QStringList{QStringLiteral("Yes|Áno"), pad} << "Yes"
                                                 << "*Yes" << int(lstTNotExists);
        QTest::newRow("first line wins")
            << QStringList{QStringLiteral("Yes||Prvé"), QStringLiteral("Yes||Druhé")} << "Yes"
            << "Prvé" << int(lstTTranslated);
        // "Name" and "NAME" share a hash; the search lands on the first of them and then the exact
        // text picks the entry.
        QTest::newRow("case decides among equal hashes")
            << QStringList{QStringLiteral("Name||Meno"), QStringLiteral("NAME||MENO")} << "NAME"
            << "MENO" << int(lstTTranslated);
        QTest::newRow("first of equal hashes found")
            << QStringList{QStringLiteral("Name||Meno"), QStringLiteral("NAME||MENO")} << "Name"
            << "Meno" << int(lstTTranslated);
        // A single entry: the text comes back unmarked, yet the state is lstTNotExists.
        QTest::newRow("one entry is unusable") << QStringList{QStringLiteral("Open||Otvor")} << "Open"
                                               << "Open" << int(lstTNotExists);
        QTest::newRow("empty text") << QStringList{QStringLiteral("Open||Otvor"), pad} << ""
                                    << "" << int(lstTNone);
    }
    void readingRules() {
        QFETCH(QStringList, lines);
        QFETCH(QString, lookup);
        QFETCH(QString, expected);
        QFETCH(int, state);
        writeLangFile(lines);
        THashDB db;
        // The load result is not checked, so rows whose file gives no usable dictionary still
        // reach the lookup.
        db.loadDictionary(langFile());
        QCOMPARE(db.getTranslation(lookup, QString(), QString()), expected);
        // lstTranslateState reports how the last getTranslation ended.
        QCOMPARE(int(db.lstTranslateState()), state);
    }

    // A 300-character alternative on the line matches a lookup with 255 of them, so reading keeps
    // only the first 255 characters of the alternative.
    void alternativeIsCutOnReading() {
        writeLangFile({QStringLiteral("Yes|%1|Áno").arg(QString(300, u'a')), QStringLiteral("pad||pad")});
        THashDB db;
        QVERIFY(db.loadDictionary(langFile()));
        QCOMPARE(db.getTranslation(QStringLiteral("Yes"), QString(), QString(255, u'a')),
                 QStringLiteral("Áno"));
    }

    void rewriteSortsByHashAndAppendsCollectedWords() {
        writeLangFile({QStringLiteral("'Hello'||'Ahoj'"), QStringLiteral("Yes|Áno"), QString(),
                       QStringLiteral("a|b|c|d|e"), QStringLiteral("Open||Otvor")});
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            QCOMPARE(translator.translateText(QStringLiteral("Open")), QStringLiteral("Otvor"));
            QCOMPARE(translator.translateText(QStringLiteral("Close")), QStringLiteral("*Close"));
            QCOMPARE(translator.translateText(QStringLiteral("Save")), QStringLiteral("*Save"));
            QCOMPARE(translator.translateText(QStringLiteral("Close")), QStringLiteral("*Close"));
            // A collected text may contain "|"; it comes back marked and, in the rewritten file,
            // is written as "a|b||".
            QCOMPARE(translator.translateText(QStringLiteral("a|b")), QStringLiteral("*a|b"));
        }
        const QStringList lines = readLines(langFile());
        // Four entries in hash order (the two rejected lines are blank entries, hash 0), then the
        // collected words once each in the order first met.
        QList<qint32> hashes;
        // Each written line's first field is hashed again, so the written order must equal hash
        // order; the quoted 'Hello' is written unquoted.
        for (const QString& line : lines.first(4))
            hashes << keyHash(line.section(u'|', 0, 0));
        QVERIFY(std::is_sorted(hashes.begin(), hashes.end()));
        QVERIFY(lines.contains(QStringLiteral("Hello||Ahoj")));
        QVERIFY(lines.contains(QStringLiteral("Open||Otvor")));
        QCOMPARE(lines.count(QStringLiteral("||")), 2);
        QCOMPARE(lines.mid(4),
                 (QStringList{QStringLiteral("Close||"), QStringLiteral("Save||"), QStringLiteral("a|b||")}));
    }

    // With nothing collected the file stays byte for byte as it was, quoted 'Hello' included,
    // where a rewrite would have written it unquoted.
    void noRewriteWithoutCollectedWords() {
        const QByteArray original =
            fileLines({QStringLiteral("'Hello'||'Ahoj'"), QStringLiteral("Open||Otvor")});
        writeFileBytes(langFile(), original);
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            QCOMPARE(translator.translateText(QStringLiteral("Hello")), QStringLiteral("Ahoj"));
        }
        QCOMPARE(readFileBytes(langFile()), original);
    }

    // loadLanguage creates the missing file at once; with no entries each text comes back
    // unmarked, each distinct non-empty text is collected once in the order first met, and the
    // empty text is not collected.
    void newLanguageFileCollectsEveryTextOnce() {
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            QVERIFY(QFile::exists(langFile()));
            QCOMPARE(translator.translateText(QStringLiteral("Upload")), QStringLiteral("Upload"));
            QCOMPARE(translator.translateText(QStringLiteral("Refresh")), QStringLiteral("Refresh"));
            QCOMPARE(translator.translateText(QStringLiteral("Upload")), QStringLiteral("Upload"));
            QCOMPARE(translator.translateText(QString()), QString());
        }
        QCOMPARE(readLines(langFile()),
                 (QStringList{QStringLiteral("Upload||"), QStringLiteral("Refresh||")}));
    }

    // The single-entry dictionary is not usable, so "Open" is returned unmarked and collected, yet
    // the rewrite keeps the entry that was read, ahead of the collected word.
    void oneEntryFileKeepsItsEntryOnRewrite() {
        writeLangFile({QStringLiteral("Open||Otvor")});
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            QCOMPARE(translator.translateText(QStringLiteral("Open")), QStringLiteral("Open"));
        }
        QCOMPARE(readLines(langFile()),
                 (QStringList{QStringLiteral("Open||Otvor"), QStringLiteral("Open||")}));
    }

    // The second loadLanguage writes the collected "Close" into the file before reading the file
    // again.
    void reloadingTheSameLanguageRewritesAndRereads() {
        writeLangFile({QStringLiteral("Open||Otvor"), QStringLiteral("pad||pad")});
        Translator translator;
        translator.loadLanguage(QStringLiteral("XX"));
        QCOMPARE(translator.translateText(QStringLiteral("Close")), QStringLiteral("*Close"));
        translator.loadLanguage(QStringLiteral("XX"));
        // The collected word is in the file now, untranslated: no longer collected, shown with "*".
        QCOMPARE(translator.translateText(QStringLiteral("Close")), QStringLiteral("*Close"));
        QCOMPARE(translator.languageDictionary()->newWords().size(), 0);
        QCOMPARE(int(translator.languageDictionary()->lstTranslateState()), int(lstTNoTranslation));
    }

    void undecodableFileIsAppendedToNotReplaced() {
        // A byte that is not UTF-8 cannot be read back into text; replacing the file from what was
        // read would lose it, so the collected words are appended instead.
        const QByteArray original = QByteArray("Caf\xE9||Kaviaren\r\nOpen||Otvor\r\n");
        writeFileBytes(langFile(), original);
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            QCOMPARE(translator.translateText(QStringLiteral("Open")), QStringLiteral("Open"));
        }
        // "Open" is returned unmarked and collected, and the file grows only by the appended line.
        QCOMPARE(readFileBytes(langFile()), original + "Open||\r\n");
    }

    // flushNewWords writes the words collected so far and empties the list; the second flush must
    // not lose the words of the first.
    void flushingTwiceKeepsTheWordsOfBothFlushes() {
        writeLangFile({QStringLiteral("Open||Otvor"), QStringLiteral("pad||pad")});
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            translator.translateText(QStringLiteral("First"));
            translator.languageDictionary()->flushNewWords();
            translator.translateText(QStringLiteral("Second"));
            translator.languageDictionary()->flushNewWords();
            // A word that was flushed is in the dictionary now, untranslated: no longer collected.
            QCOMPARE(translator.translateText(QStringLiteral("First")), QStringLiteral("*First"));
            QVERIFY(translator.languageDictionary()->newWords().isEmpty());
        }
        const QStringList lines = readLines(langFile());
        QVERIFY(lines.contains(QStringLiteral("First||")));
        QVERIFY(lines.contains(QStringLiteral("Second||")));
        QVERIFY(lines.contains(QStringLiteral("Open||Otvor")));
    }

    // A UTF-16LE file with a byte-order mark: the rewrite must keep the mark and the encoding,
    // keep the existing entry with non-ASCII letters, and end with the collected word.
    void rewriteKeepsTheEncodingOfTheFile() {
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        writeFileBytes(langFile(), utf16.encode(QStringLiteral("Open||Otvor\r\nŽltý||Yellow\r\n")));
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            QCOMPARE(translator.translateText(QStringLiteral("Open")), QStringLiteral("Otvor"));
            translator.translateText(QStringLiteral("Close"));
        }
        const QByteArray bytes = readFileBytes(langFile());
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        QStringDecoder decoder(QStringConverter::Utf16LE);
        // The mark is skipped by hand, as the decoder is built without any flag for it.
        const QString text = decoder.decode(bytes.mid(2));
        QVERIFY(text.contains(QStringLiteral("Žltý||Yellow\r\n")));
        QVERIFY(text.endsWith(QStringLiteral("Close||\r\n")));
    }

    // Each row gives the file content, a text to look up and the translation it must give. Quoting
    // rows check that apostrophes survive a write and a reread; the U+FEFF rows check that the
    // character is kept as text wherever it stands, while only the three bytes at the very start
    // of the file are taken as the mark.
    void rewriteGivesBackTheTextsItRead_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("translation");
        const QByteArray pad = "pad||pad\r\n";
        QTest::newRow("single apostrophe") << "''''||''''\r\n" + pad << "'"
                                           << "'";
        QTest::newRow("wrapped in apostrophes") << "'''Hello'''||'''Ahoj'''\r\n" + pad << "'Hello'"
                                                << "'Ahoj'";
        QTest::newRow("open quote") << "'open||'x\r\n" + pad << "'open"
                                    << "'x";
        QTest::newRow("apostrophe inside") << "it's||to je\r\n" + pad << "it's"
                                           << "to je";
        QTest::newRow("U+FEFF after the byte-order mark")
            << "\xEF\xBB\xBF" + QStringLiteral("\uFEFFHello||\uFEFFAhoj\r\n").toUtf8() + pad
            << QStringLiteral("\uFEFFHello") << QStringLiteral("\uFEFFAhoj");
        QTest::newRow("U+FEFF on a later line")
            << pad + QStringLiteral("\uFEFFHello||Ahoj\r\n").toUtf8() << QStringLiteral("\uFEFFHello")
            << QStringLiteral("Ahoj");
        QTest::newRow("U+FEFF alone") << pad + QStringLiteral("\uFEFF||\uFEFF\r\n").toUtf8()
                                      << QStringLiteral("\uFEFF") << QStringLiteral("\uFEFF");
    }
    // Read, made to rewrite by a collected word, read again: every round finds every entry of the
    // first reading as it was, plus the words collected so far.
    void rewriteGivesBackTheTextsItRead() {
        QFETCH(QByteArray, content);
        QFETCH(QString, original);
        QFETCH(QString, translation);
        writeFileBytes(langFile(), content);
        QList<std::pair<QString, QString>> firstRead;
        // Each round builds a new translator, which reads the file, and destroys it at the end of
        // the body, which writes the word collected in that round.
        for (int round = 0; round < 3; ++round) {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
            QCOMPARE(translator.translateText(original), translation);
            QList<std::pair<QString, QString>> texts;
            for (const TTransWord& word : translator.languageDictionary()->entries())
                texts.append({word.OriginalText, word.TranslatedText});
            if (round == 0)
                firstRead = texts;
            // Round r has the entries of the first reading plus the r words collected before it.
            QCOMPARE(texts.size(), firstRead.size() + round);
            for (const auto& entry : std::as_const(firstRead))
                QVERIFY2(texts.contains(entry), qPrintable(entry.first + u'|' + entry.second));
            // A new word each round, so every round ends with a rewrite.
            translator.translateText(QStringLiteral("Collected %1").arg(round));
        }
    }

    // A language file that is a link to a missing file is not created through the link.
    void languageFileIsNeverMadeThroughALink() {
        // The language file is made a link to a file that does not exist; loading otherwise
        // creates a missing language file, as newLanguageFileCollectsEveryTextOnce shows.
        QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("trans"))));
        const QString victim = dir->filePath(QStringLiteral("victim.txt"));
        QVERIFY(QFile::link(victim, langFile()));
        {
            Translator translator;
            translator.loadLanguage(QStringLiteral("XX"));
        }
        QVERIFY(!QFileInfo::exists(victim));
    }

    void failedRewriteDoesNotThrow() {
        Translator translator;
        translator.loadLanguage(QStringLiteral("XX"));
        translator.translateText(QStringLiteral("Open"));
        // The folder vanishes: the rewrite fails, and discarding the dictionary must still complete.
        QVERIFY(QDir(dir->filePath(QStringLiteral("trans"))).removeRecursively());
        // A plain file named trans takes the folder's place, so the folder cannot be made again
        // and writing below it fails.
        QFile blocker(dir->filePath(QStringLiteral("trans")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        translator.unloadLanguage();
        QVERIFY(translator.languageDictionary() == nullptr);
    }
};

// Runs the slots without a GUI application object; the moc include is needed because the Q_OBJECT
// class is defined in this file.
QTEST_GUILESS_MAIN(DictionaryTest)
#include "tst_dictionary.moc"
