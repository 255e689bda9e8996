// An installed run's language: the shipped file, read-only, with the user's own file over it.

#include "TestFiles.h"
#include "translation/LanguageOverlay.h"
#include "translation/Translator.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Each slot gets a fresh temporary folder holding own/ and shipped/, passed to the Translator as
// the user's folder and the shipped folder.
class ShippedLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void userFileOverShippedFile_data();
    void userFileOverShippedFile();
    void collectedTextsGoToUserFileOnly();
    void shippedFileAloneMakesUsableDictionary();
    void editorViewAndOwnLines_data();
    void editorViewAndOwnLines();

private:
    QString path(const QString& relative) const { return dir->filePath(relative); }
    // The user's folder comes first and the shipped one second, both ending in "/".
    LanguageFolders folders() const { return LanguageFolders{path("own/"), path("shipped/")}; }

    std::unique_ptr<QTemporaryDir> dir;
};

void ShippedLanguageTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// An empty own or shipped value means that file is not written at all. A translation in the user's
// file beats the shipped one, and a shipped translation beats an untranslated line of the user's;
// the user's file fills in what the shipped file leaves untranslated or lacks.
void ShippedLanguageTest::userFileOverShippedFile_data() {
    QTest::addColumn<QByteArray>("own");
    QTest::addColumn<QByteArray>("shipped");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QByteArray shipped = "Open||Otvoriť\r\nSave||Uložiť\r\nClose||\r\n";
    QTest::newRow("shipped translation") << QByteArray() << shipped << "Open" << "Otvoriť";
    QTest::newRow("user's translation wins") << QByteArray("Open||Otvor\r\n") << shipped << "Open" << "Otvor";
    // The user's file collected the text before the shipped file learnt it.
    QTest::newRow("newer shipped translation wins over collected text")
        << QByteArray("Save||\r\nOpen||Otvor\r\n") << shipped << "Save" << "Uložiť";
    QTest::newRow("user translates what the shipped file leaves open")
        << QByteArray("Close||Zavrieť\r\n") << shipped << "Close" << "Zavrieť";
    QTest::newRow("text only the user has") << QByteArray("Quit||Koniec\r\n") << shipped << "Quit" << "Koniec";
    QTest::newRow("untranslated everywhere") << QByteArray("Close||\r\n") << shipped << "Close" << "*Close";
    QTest::newRow("missing everywhere") << QByteArray("Quit||Koniec\r\n") << shipped << "Help" << "*Help";
    QTest::newRow("no shipped file") << QByteArray("Open||Otvor\r\nSave||Ulož\r\n") << QByteArray() << "Save"
                                     << "Ulož";
}

void ShippedLanguageTest::userFileOverShippedFile() {
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, shipped);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    if (!own.isEmpty())
        writeFileBytes(path("own/Trans_SK.txt"), own);
    if (!shipped.isEmpty())
        writeFileBytes(path("shipped/Trans_SK.txt"), shipped);
    Translator translator;
    translator.setFolders(folders());
    translator.loadLanguage("SK");
    QCOMPARE(translator.translateText(text), shown);
    translator.unloadLanguage();
    // After unloading, the shipped file must be byte for byte as written, whatever was read or
    // collected.
    if (!shipped.isEmpty())
        QCOMPARE(readFileBytes(path("shipped/Trans_SK.txt")), shipped);
}

void ShippedLanguageTest::collectedTextsGoToUserFileOnly() {
    const QByteArray shipped = "Open||Otvoriť\r\nSave||Uložiť\r\n";
    writeFileBytes(path("shipped/Trans_SK.txt"), shipped);
    writeFileBytes(path("own/Trans_SK.txt"), "Quit||Koniec\r\n");
    Translator translator;
    translator.setFolders(folders());
    translator.loadLanguage("SK");
    QCOMPARE(translator.translateText("Open"), QStringLiteral("Otvoriť"));
    QCOMPARE(translator.translateText("Help"), QStringLiteral("*Help"));
    // "Help" and "Refresh" are in neither file, so both are collected and later written after the
    // user's own line.
    QCOMPARE(translator.translateText("Refresh"), QStringLiteral("*Refresh"));
    translator.unloadLanguage();
    // The user's entry and the collected texts; nothing of the shipped file.
    QCOMPARE(readFileBytes(path("own/Trans_SK.txt")), QByteArray("Quit||Koniec\r\nHelp||\r\nRefresh||\r\n"));
    QCOMPARE(readFileBytes(path("shipped/Trans_SK.txt")), shipped);

    // Read again, the collected texts are known and not collected twice.
    translator.loadLanguage("SK");
    QCOMPARE(translator.translateText("Help"), QStringLiteral("*Help"));
    QVERIFY(translator.languageDictionary()->newWords().isEmpty());
    // After reloading, the shipped translations are still used.
    QCOMPARE(translator.translateText("Save"), QStringLiteral("Uložiť"));
    translator.unloadLanguage();
}

void ShippedLanguageTest::shippedFileAloneMakesUsableDictionary() {
    writeFileBytes(path("shipped/Trans_SK.txt"), "Open||Otvoriť\r\nSave||Uložiť\r\n");
    Translator translator;
    translator.setFolders(folders());
    translator.loadLanguage("SK");
    // The user's file is made, empty, for the texts this run collects.
    QVERIFY(QFileInfo(path("own/Trans_SK.txt")).isFile());
    // transFile names the user's file, which is where collected texts are written.
    QCOMPARE(translator.languageDictionary()->transFile(), path("own/Trans_SK.txt"));
    QCOMPARE(translator.translateText("Save"), QStringLiteral("Uložiť"));
    translator.unloadLanguage();
    // The file stays empty because "Save" was found and nothing was collected.
    QCOMPARE(readFileBytes(path("own/Trans_SK.txt")), QByteArray());
}

// The view lists the shipped lines in their order, with an own translation in the place of the
// shipped line, an own untranslated line giving way, and own entries the shipped file lacks at the
// end in their own order; an alternative makes an entry distinct, and empty lines are dropped.
void ShippedLanguageTest::editorViewAndOwnLines_data() {
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("shipped");
    QTest::addColumn<QStringList>("view");
    const QStringList shipped{"Open||Otvoriť", "Save||Uložiť", "Close||"};
    QTest::newRow("no own lines") << QStringList() << shipped << shipped;
    QTest::newRow("own translation in the shipped line's place")
        << QStringList{"Save||Ulož"} << shipped << QStringList{"Open||Otvoriť", "Save||Ulož", "Close||"};
    QTest::newRow("own untranslated line gives way")
        << QStringList{"Open||"} << shipped << shipped;
    QTest::newRow("own entries the shipped file lacks come last")
        << QStringList{"Quit||Koniec", "Help||", "Close||Zavrieť"} << shipped
        << QStringList{"Open||Otvoriť", "Save||Uložiť", "Close||Zavrieť", "Quit||Koniec", "Help||"};
    QTest::newRow("alternative is part of the entry")
        << QStringList{"Open|menu|Otvor"} << shipped
        << QStringList{"Open||Otvoriť", "Save||Uložiť", "Close||", "Open|menu|Otvor"};
    QTest::newRow("empty lines dropped") << QStringList{"", "Quit||Koniec"} << QStringList{"Open||Otvoriť", ""}
                                         << QStringList{"Open||Otvoriť", "Quit||Koniec"};
}

// The view is what the editor lists; saving it unchanged gives back the user's lines that matter.
void ShippedLanguageTest::editorViewAndOwnLines() {
    QFETCH(QStringList, own);
    QFETCH(QStringList, shipped);
    QFETCH(QStringList, view);
    QCOMPARE(overlaidLines(own, shipped), view);
    // ownLinesOf must return no line that the shipped file holds as it is.
    const QStringList kept = ownLinesOf(view, shipped);
    for (const QString& line : kept)
        QVERIFY2(!shipped.contains(line), qPrintable(line));
    // Reading the kept lines over the shipped ones shows the same view again.
    QCOMPARE(overlaidLines(kept, shipped), view);
}

QTEST_GUILESS_MAIN(ShippedLanguageTest)
#include "tst_shippedlanguage.moc"
