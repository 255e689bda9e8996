/*
 * Checks the translator and the message formatter against a language file written into a fresh
 * working folder for each test. init makes the folder and cleanup drops it, so no test sees
 * another test's trans/Trans_XX.txt or its collected words. Each test writes that file, loads
 * language "XX" (or "EN", which needs no file), looks texts up through translateText,
 * translateStrings or formatTranslated, and ends with unloadLanguage. The rows expect a text
 * missing from the file to be shown with a leading "*" and gathered among the dictionary's new
 * words. They also expect formatMessage to throw FormatError on a format or arguments it cannot
 * fill.
 */
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "WorkingFolder.h"
#include "translation/MessageFormat.h"
#include "translation/Translator.h"
#include "util/Errors.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TranslationTest : public QObject {
    Q_OBJECT

private:
    // Optional so that init can build a new folder and cleanup can drop it; dir holds a value only
    // between the two.
    std::optional<WorkingFolder> dir;

    // Each line is "english||translation", ended by CRLF; the path is taken inside the working
    // folder.
    void writeLangFile(const QByteArray& content) {
        writeFileBytes(dir->filePath(QStringLiteral("trans/Trans_XX.txt")), content);
    }

private slots:
    void init() { dir.emplace(); }
    void cleanup() { dir.reset(); }

    void outcomes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("collected");
        // Two entries, one of them "Save" with an empty translation. The one-entry file of the
        // next row is expected to give the English text unmarked while still collecting it, and
        // the other tests' files likewise carry a second entry, "pad||pad".
        const QByteArray usable = "Open||Otvor\r\nSave||\r\n";
        QTest::newRow("english") << "EN" << QByteArray() << "Open"
                                 << "Open" << false;
        QTest::newRow("unusable dictionary") << "XX" << QByteArray("Open||Otvor\r\n") << "Open"
                                             << "Open" << true;
        QTest::newRow("translated") << "XX" << usable << "Open"
                                    << "Otvor" << false;
        // An entry with an empty translation is shown with "*" but is not collected, since the
        // file already holds it.
        QTest::newRow("entry without translation") << "XX" << usable << "Save"
                                                   << "*Save" << false;
        // A text absent from the file gets "*" and becomes the one new word.
        QTest::newRow("no entry") << "XX" << usable << "Close"
                                  << "*Close" << true;
        // An empty text comes back empty and is not collected.
        QTest::newRow("empty text") << "XX" << usable << ""
                                    << "" << false;
    }
    void outcomes() {
        QFETCH(QString, language);
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, collected);
        // The EN row writes no file; englishCreatesNoFile checks that loading English makes none
        // either.
        if (language != QLatin1String("EN"))
            writeLangFile(file);
        Translator translator;
        translator.loadLanguage(language);
        QCOMPARE(translator.translateText(text), shown);
        const THashDB* db = translator.languageDictionary();
        // collected holds only when a dictionary exists and has exactly one new word; for EN
        // languageDictionary is null, so the left side is false.
        QCOMPARE(db != nullptr && db->newWords().size() == 1, collected);
        translator.unloadLanguage();
    }

    void englishCreatesNoFile() {
        Translator translator;
        translator.loadLanguage(QStringLiteral("EN"));
        QVERIFY(translator.languageDictionary() == nullptr);
        // Not even the trans folder is created for English.
        QVERIFY(!QDir(dir->filePath(QStringLiteral("trans"))).exists());
    }

    void translateStringsTranslatesEveryLine() {
        writeLangFile("Welcome||Vitajte\r\nNext||Dalej\r\n");
        Translator translator;
        translator.loadLanguage(QStringLiteral("XX"));
        // The empty line stays as it is, and "Other", missing from the file, comes back as
        // "*Other".
        QStringList lines{QStringLiteral("Welcome"), QString(), QStringLiteral("Next"),
                          QStringLiteral("Other")};
        translator.translateStrings(lines);
        QCOMPARE(lines, (QStringList{QStringLiteral("Vitajte"), QString(), QStringLiteral("Dalej"),
                                     QStringLiteral("*Other")}));
        translator.unloadLanguage();
    }

    void formatTranslatedFillsTheTranslation() {
        // The translation's placeholders are filled with the same arguments in the same order: "h"
        // for %s, 21 for %d.
        writeLangFile("Host %s port %d||Server %s na porte %d\r\npad||pad\r\n");
        Translator translator;
        translator.loadLanguage(QStringLiteral("XX"));
        QCOMPARE(translator.formatTranslated(QStringLiteral("Host %s port %d"), {QStringLiteral("h"), 21}),
                 QStringLiteral("Server h na porte 21"));
        // A missing text keeps its placeholders behind the "*".
        QCOMPARE(translator.formatTranslated(QStringLiteral("Missing %s"), {QStringLiteral("x")}),
                 QStringLiteral("*Missing x"));
        translator.unloadLanguage();
    }

    // A language file edited by hand may translate a message into a format that takes other
    // arguments. That one text is then shown in English, with one line to the log however often it
    // is shown; a fitting translation is used as it is.
    void unfitTranslationFallsBackToEnglish_data() {
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << "Server %s na porte %d"
                              << "Server h na porte 21";
        // "%%" is an escaped percent and no placeholder, so the translation still fits and prints
        // a single "%".
        QTest::newRow("fits, with a percent sign") << "%s, %d (100%%)"
                                                   << "h, 21 (100%)";
        // Each row from here differs from "%s ... %d" in a type, the order, the count, a lone "%"
        // or an unknown conversion, and must fall back to the English format filled with the same
        // arguments.
        QTest::newRow("other type") << "Server %d na porte %d"
                                    << "Host h port 21";
        QTest::newRow("swapped") << "Port %d na serveri %s"
                                 << "Host h port 21";
        QTest::newRow("one more") << "Server %s na porte %d, %s"
                                  << "Host h port 21";
        QTest::newRow("one fewer") << "Server %s"
                                   << "Host h port 21";
        QTest::newRow("lone percent") << "Server %s na porte %d 100%"
                                      << "Host h port 21";
        QTest::newRow("unknown type") << "Server %s na porte %q"
                                      << "Host h port 21";
    }
    void unfitTranslationFallsBackToEnglish() {
        QFETCH(QString, translation);
        QFETCH(QString, expected);
        // The row's translation becomes the right side of the first line; the file is written as
        // UTF-8 bytes.
        writeLangFile((u"Host %s port %d||" + translation + u"\r\npad||pad\r\n").toUtf8());
        Translator translator;
        QStringList logged;
        // The sink gathers the translator's log lines so the test can count them.
        translator.setLogSink([&logged](const QString& line) { logged.append(line); });
        translator.loadLanguage(QStringLiteral("XX"));
        // The text is shown twice, to check that an unfit translation is logged once however often
        // it is shown.
        for (int shown = 0; shown < 2; ++shown)
            QCOMPARE(translator.formatTranslated(QStringLiteral("Host %s port %d"), {QStringLiteral("h"), 21}),
                     expected);
        // An expected text in English marks a fallback row; its one log line must quote the
        // English format.
        if (expected.startsWith(u"Host")) {
            QCOMPARE(logged.size(), 1);
            QVERIFY2(logged.first().contains(QStringLiteral("\"Host %s port %d\"")), qPrintable(logged.first()));
        } else {
            QVERIFY2(logged.isEmpty(), qPrintable(logged.join(u'|')));
        }
        translator.unloadLanguage();
    }

    // A run's worker and its connections translate log lines and failure messages while the window
    // thread translates its header on every repaint and may load the language anew. Each lookup
    // gives what one thread alone would get, each missing text is collected once, and the unfit
    // translation is reported once, whichever thread comes first.
    void translationFromSeveralThreadsAtOnce() {
        // "Host %s port %d" is given the swapped, unfit "Port %d na %s", so every thread's
        // formatTranslated must come out in English.
        writeLangFile("Open||Otvor\r\nHost %s port %d||Port %d na %s\r\npad||pad\r\n");
        Translator translator;
        std::mutex loggedMutex;
        QStringList logged;
        translator.setLogSink([&](const QString& line) {
            const std::lock_guard lock(loggedMutex);
            logged.append(line);
        });
        translator.loadLanguage(QStringLiteral("XX"));
        constexpr int kThreads = 4;
        // There are 25 distinct missing texts; missing(i + t) walks them in a shifted order per
        // thread, so several threads ask for the same text at once.
        constexpr int kMissing = 25;
        // i % kMissing maps any index into 0..24; for example i + t = 27 gives "Missing 2".
        auto missing = [](int i) { return QStringLiteral("Missing %1").arg(i % kMissing); };

        // reloading: the window thread loads the language again meanwhile; while a dictionary is
        // swapped, a text may pass untranslated.
        for (const bool reloading : {false, true}) {
            // Counts the workers still running; on the reloading pass the loop below reloads until
            // it reaches zero.
            std::atomic<int> running{kThreads};
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < 300; ++i) {
                        const QString open = translator.translateText(QStringLiteral("Open"));
                        // "Otvor" is always right; an unmarked "Open" is allowed only while
                        // reloading, and anything else counts as wrong.
                        if (open != u"Otvor" && !(reloading && open == u"Open"))
                            ++wrong;
                        const QString text = missing(i + t);
                        const QString shown = translator.translateText(text);
                        // A missing text must come back as "*" followed by the text, or unmarked
                        // only while reloading.
                        if (shown != u'*' + text && !(reloading && shown == text))
                            ++wrong;
                        // The unfit translation must never be used: each thread expects "Host h
                        // port " followed by its own number t.
                        if (translator.formatTranslated(QStringLiteral("Host %s port %d"),
                                                        {QStringLiteral("h"), t}) !=
                            QStringLiteral("Host h port %1").arg(t))
                            ++wrong;
                    }
                    --running;
                });
            }
            // On the pass without reloading the condition is false at once and the test goes
            // straight to join.
            while (reloading && running.load() > 0)
                translator.loadLanguage(QStringLiteral("XX"));
            for (std::thread& thread : threads)
                thread.join();
            QCOMPARE(wrong.load(), 0);
            // The log and the collected words are counted only after the pass without reloading:
            // one unfit report in all, and each of the 25 texts collected once across 4 threads of
            // 300 rounds.
            if (!reloading) {
                const std::lock_guard lock(loggedMutex);
                QCOMPARE(logged.size(), 1);
                QCOMPARE(translator.languageDictionary()->newWords().size(), kMissing);
            }
        }
        // Once more each, after the last reload: every missing text then is in the file or collected.
        for (int i = 0; i < kMissing; ++i)
            translator.translateText(missing(i));
        // The test expects unloadLanguage to write each collected text into the file as "text||",
        // with an empty translation.
        translator.unloadLanguage();
        const QStringList lines =
            QString::fromUtf8(readFileBytes(dir->filePath(QStringLiteral("trans/Trans_XX.txt"))))
                .split(QStringLiteral("\r\n"));
        // Exactly one line for each missing text: collected once and never written twice.
        for (int i = 0; i < kMissing; ++i)
            QVERIFY2(lines.count(missing(i) + QStringLiteral("||")) == 1, qPrintable(missing(i)));
    }

    void placeholdersMatch_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("translated");
        QTest::addColumn<bool>("match");
        // Widths and flags do not count, only the conversion types and their order.
        QTest::newRow("same types, other widths") << "%s: %d" << "%-10s - %5d" << true;
        QTest::newRow("upper-case hex for lower") << "%x" << "%X" << true;
        QTest::newRow("escaped percent is no placeholder") << "%s" << "%s %%" << true;
        QTest::newRow("plain text, plain translation") << "Save" << "Uložiť" << true;
        QTest::newRow("plain text given a placeholder") << "Save" << "Uložiť %s" << false;
        // A lone "%" in the translation makes it unfit even though the English text has no
        // placeholders.
        QTest::newRow("plain text given a lone percent") << "Save" << "Uložiť 100%" << false;
        QTest::newRow("order changed") << "%s %d" << "%d %s" << false;
        QTest::newRow("placeholder dropped") << "File %s" << "Súbor" << false;
        QTest::newRow("format cut short") << "File %s" << "Súbor %" << false;
        // An English text that is no format is never filled.
        QTest::newRow("English not a format") << "100% done" << "hotovo" << true;
    }
    void placeholdersMatch() {
        QFETCH(QString, english);
        QFETCH(QString, translated);
        QFETCH(bool, match);
        // The free function from MessageFormat, qualified with :: because this slot has the same
        // name.
        QCOMPARE(::placeholdersMatch(english, translated), match);
    }

    void messageDialogs() {
        writeLangFile("Open||Otvor\r\npad||pad\r\n");
        Translator translator;
        translator.loadLanguage(QStringLiteral("XX"));
        RecordingUserInterface ui;
        ui.messageBoxResult = mrOk;
        // translatedMessageDlg looks the text up first, so "Gone", absent from the file, is shown
        // as "*Gone"; showMessageDlg shows it as given; both return the box's answer.
        QCOMPARE(translator.translatedMessageDlg(ui, QStringLiteral("Gone"), mtError, mbOK, 0), int(mrOk));
        QCOMPARE(showMessageDlg(ui, QStringLiteral("Gone"), mtError, mbOK, 0), int(mrOk));
        // The recording interface keeps each box with its text, kind and buttons, in the order
        // shown.
        QCOMPARE(ui.messageBoxes.size(), 2);
        QCOMPARE(ui.messageBoxes.at(0).text, QStringLiteral("*Gone"));
        QCOMPARE(ui.messageBoxes.at(1).text, QStringLiteral("Gone"));
        QCOMPARE(ui.messageBoxes.at(0).kind, mtError);
        QCOMPARE(ui.messageBoxes.at(0).buttons, TMsgDlgButtons(mbOK));
        translator.unloadLanguage();
    }

    void formatMessage_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text and number")
            << "a %s b %d" << QVariantList{QStringLiteral("x"), -7} << "a x b -7";
        QTest::newRow("percent") << "100%% %s" << QVariantList{QStringLiteral("done")} << "100% done";
        QTest::newRow("unused argument") << "%s" << QVariantList{QStringLiteral("x"), 3} << "x";
        // A width pads on the left and "-" pads on the right: 42 in width 5 gets three spaces in
        // front, "a" in width 3 two spaces behind.
        QTest::newRow("width") << "[%5d][%-3s]" << QVariantList{42, QStringLiteral("a")} << "[   42][a  ]";
        // A precision sets the least digits of a number (7 becomes "007") and the most characters
        // of a text ("abc" becomes "ab").
        QTest::newRow("precision") << "%.3d %.2s" << QVariantList{7, QStringLiteral("abc")} << "007 ab";
        // %x prints capital hex digits; %u reads -1 as a 32-bit unsigned number, 4294967295.
        QTest::newRow("hex and unsigned") << "%x %u" << QVariantList{255, -1} << "FF 4294967295";
        QTest::newRow("crlf argument") << "a.%sb" << QVariantList{QStringLiteral("\r\n")} << "a.\r\nb";
        // The smallest 64-bit number has 19 digits; precision 21 pads them with two zeros after
        // the sign.
        QTest::newRow("smallest 64-bit number")
            << "%d|%.21d" << QVariantList{std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::min()}
            << "-9223372036854775808|-009223372036854775808";
        QTest::newRow("largest 64-bit number") << "%d" << QVariantList{std::numeric_limits<qlonglong>::max()}
                                               << "9223372036854775807";
        // 1024 is the largest width accepted: "a" gets 1023 spaces in front, and "b",
        // left-aligned, 1023 behind.
        QTest::newRow("width 1024 is the widest")
            << "%1024s|%-1024s" << QVariantList{QStringLiteral("a"), QStringLiteral("b")}
            << QString(1023, u' ') + u"a|b" + QString(1023, u' ');
        // Precision 1024 on 5 gives 1023 zeros and then the 5.
        QTest::newRow("precision 1024") << "%.1024d" << QVariantList{5} << QString(1023, u'0') + u'5';
    }
    void formatMessage() {
        QFETCH(QString, format);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(::formatMessage(format, arguments), expected);
    }

    void formatMessageErrors_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("arguments");
        QTest::newRow("missing argument") << "%s %s" << QVariantList{QStringLiteral("x")};
        QTest::newRow("text for a number") << "%d" << QVariantList{QStringLiteral("x")};
        QTest::newRow("number for a text") << "%s" << QVariantList{5};
        QTest::newRow("dangling percent") << "50%" << QVariantList{};
        QTest::newRow("unknown type") << "%q" << QVariantList{1};
        // A width that overflows a 32-bit number, one that would ask for gigabytes, and just over the
        // bound, for widths and precisions alike.
        QTest::newRow("width 2^32+1") << "%4294967297s" << QVariantList{QStringLiteral("x")};
        // These rows go past the bound of 1024 by far or by one, and the overflowing ones must
        // throw rather than wrap round.
        QTest::newRow("width 999999999") << "%999999999s" << QVariantList{QStringLiteral("x")};
        QTest::newRow("width 1025") << "%1025s" << QVariantList{QStringLiteral("x")};
        QTest::newRow("left width 1025") << "%-1025d" << QVariantList{1};
        QTest::newRow("precision 1025") << "%.1025f" << QVariantList{1.5};
        QTest::newRow("precision overflowing") << "%.99999999999999999999d" << QVariantList{1};
    }
    void formatMessageErrors() {
        QFETCH(QString, format);
        QFETCH(QVariantList, arguments);
        // Every row must throw FormatError; a returned text fails the test.
        QVERIFY_THROWS_EXCEPTION(FormatError, ::formatMessage(format, arguments));
    }
};

QTEST_GUILESS_MAIN(TranslationTest)
#include "tst_translation.moc"
