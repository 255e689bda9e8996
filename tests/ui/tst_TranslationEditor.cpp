/*
 * Qt Test suite that drives the translation editor dialog (TfTranslations) with real mouse clicks,
 * then checks the list rows, the two text boxes, the saved file bytes and the message boxes that
 * RecordingUserInterface records. Before each test, init empties the temporary directory and makes
 * it current, so language file paths from THashDB::getLangFileName land inside it; cleanup
 * restores the previous current directory. Language files are written and read back with CR LF
 * endings, and each is written in the encoding a test chooses. Every data-driven test has a
 * matching _data slot whose rows QFETCH reads. The later tests cover editTranslations together
 * with the translator's loaded dictionary: which file opens, what gets reported, and which words
 * reach the file.
 */
#include "ModalAction.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "settings/LanguageCodes.h"
#include "translation/THashDB.h"
#include "ui/TranslationEditor.h"

#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A single encoder is reused for every line, so its state carries across calls; with WriteBom the
// byte order mark appears only once, at the very start of the result.
QByteArray encoded(const QStringList& lines, QStringConverter::Encoding encoding, bool byteOrderMark) {
    QStringEncoder encoder(encoding, byteOrderMark ? QStringConverter::Flag::WriteBom
                                                   : QStringConverter::Flag::Default);
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += encoder.encode(line + QStringLiteral("\r\n"));
    return bytes;
}

// Reads every item's text in row order, which is the editor's in-memory copy of the file's lines.
QStringList linesOf(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

// The lines of a UTF-8 file written with CR LF.
QStringList fileLines(const QString& path) {
    // One trailing CR LF is chopped before splitting, so "a||A\r\nb||\r\n" gives {"a||A", "b||"}
    // with no empty last element, and an empty file gives an empty list rather than {""}.
    QString text = QString::fromUtf8(readFileBytes(path));
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
}

// The click goes to the centre of the row's rectangle in the viewport, so selection and current
// row change as they would for a user; Ctrl toggles a row's selection.
void clickLine(QListWidget* list, int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(list->item(row)).center());
}

} // namespace

class TranslationEditorTest : public QObject {
    Q_OBJECT

private:
    // Created once for the test object; init clears it before each test function and makes it the
    // current directory.
    QTemporaryDir dir;
    // The current directory from before init, so cleanup can restore it.
    QString oldCurrent;
    // Records each message box instead of showing it; messageBoxResult is the answer every box
    // returns.
    RecordingUserInterface ui;

    // The returned path is taken relative to the current directory, which init has set to dir.
    QString langFile(const QString& code = QStringLiteral("XX")) const {
        return THashDB::getLangFileName(code);
    }
    // Always UTF-8 without a byte order mark.
    void writeLangFile(const QStringList& lines, const QString& code = QStringLiteral("XX")) {
        writeFileBytes(langFile(code), encoded(lines, QStringConverter::Utf8, false));
    }
    // The editor is shown because mouse clicks, focus checks and isVisible all need a visible
    // widget; row 0 is current once the file is loaded.
    std::unique_ptr<TfTranslations> openEditor(AppState& state, const QStringList& lines) {
        writeLangFile(lines);
        auto editor = std::make_unique<TfTranslations>(state);
        editor->loadFile(langFile());
        editor->show();
        return editor;
    }

private slots:
    void init() {
        // The directory is wiped and recreated so no file from an earlier test is left behind.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        oldCurrent = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ui.messageBoxes.clear();
        // Tests that need another answer, such as Retry, set it after init.
        ui.messageBoxResult = mrOk;
    }
    void cleanup() { QDir::setCurrent(oldCurrent); }

    // rowsReached lists the current row after each successive click. Example: in the third row,
    // starting at 0, "" at row 1 counts as untranslated, "plain text" at row 2 is skipped, then
    // come "b||" at 3 and "c|alt|" at 4, "d|alt|y" at 5 is skipped, and the search wraps back to
    // 1.
    void nextNontranslatedWrapsAround_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QList<int>>("rowsReached");
        QTest::newRow("three untranslated lines")
            << QStringList{"a||", "b||", "c||"} << 0 << QList<int>{1, 2, 0};
        QTest::newRow("only the current line untranslated")
            << QStringList{"a||x", "b||", "c||y"} << 1 << QList<int>{1, 1};
        // An empty line counts as untranslated, a line without "|" as translated.
        QTest::newRow("lines that are not entries")
            << QStringList{"a||x", "", "plain text", "b||", "c|alt|", "d|alt|y"} << 0
            << QList<int>{1, 3, 4, 1};
        QTest::newRow("everything translated") << QStringList{"a||x", "b||y"} << 1 << QList<int>{1};
    }
    void nextNontranslatedWrapsAround() {
        QFETCH(QStringList, lines);
        QFETCH(int, startRow);
        QFETCH(QList<int>, rowsReached);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, lines);
        // The editor opens on row 0, so the click is needed only for other start rows.
        QCOMPARE(editor->lstTranslate->currentRow(), 0);
        if (startRow != 0)
            clickLine(editor->lstTranslate, startRow);
        for (const int expected : rowsReached) {
            QTest::mouseClick(editor->btnNextNontranslated, Qt::LeftButton);
            QCOMPARE(editor->lstTranslate->currentRow(), expected);
            // After each jump the translation box has the keyboard focus, ready for typing.
            QCOMPARE(editor->focusWidget(), editor->mTranslatedText);
        }
    }

    // Text typed for row 0 must be written into that row before the jump to row 1.
    void nextNontranslatedStoresTheShownLine() {
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, {"a||", "b||", "c||"});
        editor->mTranslatedText->setPlainText(QStringLiteral("A"));
        QTest::mouseClick(editor->btnNextNontranslated, Qt::LeftButton);
        QCOMPARE(linesOf(editor->lstTranslate), (QStringList{"a||A", "b||", "c||"}));
        QCOMPARE(editor->mOriginalText->toPlainText(), QStringLiteral("b"));
        // The translated first line is passed over from now on.
        QTest::mouseClick(editor->btnNextNontranslated, Qt::LeftButton);
        QTest::mouseClick(editor->btnNextNontranslated, Qt::LeftButton);
        QCOMPARE(editor->lstTranslate->currentRow(), 1);
    }

    // line sits at row 1 between two fixed rows. typed "-" means the box is left as shown. stored
    // is row 1's text after row 2 is chosen. Example: "Open|alt|Otvor|extra" shows the first and
    // third fields and is stored as first||third, which drops the second and fourth fields.
    void choosingAnotherLineStoresTheShownOne_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shownOriginal");
        QTest::addColumn<QString>("shownTranslation");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("typed translation")
            << "Save||"
            << "Save"
            << "" << QString::fromUtf8("Ulož") << QString::fromUtf8("Save||Ulož");
        QTest::newRow("middle field emptied, fourth dropped, nothing typed") << "Open|alt|Otvor|extra"
                                                                             << "Open"
                                                                             << "Otvor"
                                                                             << "-"
                                                                             << "Open||Otvor";
        QTest::newRow("line that is no entry") << "plain text"
                                               << "plain text"
                                               << ""
                                               << "-"
                                               << "plain text||";
        QTest::newRow("line of two fields") << "a|b"
                                            << "a"
                                            << ""
                                            << "-"
                                            << "a||";
        // A line break would cut the entry in two in the file.
        QTest::newRow("line break typed") << "Save||"
                                          << "Save"
                                          << ""
                                          << "first\nsecond\r\nthird"
                                          << "Save||first second third";
        QTest::newRow("empty line left empty") << ""
                                               << ""
                                               << ""
                                               << "-"
                                               << "";
        QTest::newRow("empty line given a text") << ""
                                                 << ""
                                                 << ""
                                                 << "t"
                                                 << "||t";
    }
    // Row 2 "keep|mid|k|4" shows "keep" and "k" but stays unchanged in the list, since only the
    // line being left is rewritten.
    void choosingAnotherLineStoresTheShownOne() {
        QFETCH(QString, line);
        QFETCH(QString, shownOriginal);
        QFETCH(QString, shownTranslation);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, {"first||1", line, "keep|mid|k|4"});
        clickLine(editor->lstTranslate, 1);
        QCOMPARE(editor->mOriginalText->toPlainText(), shownOriginal);
        QCOMPARE(editor->mTranslatedText->toPlainText(), shownTranslation);
        // The original text box is disabled, so only the translation can be edited.
        QVERIFY(!editor->mOriginalText->isEnabled());
        if (typed != QLatin1String("-"))
            editor->mTranslatedText->setPlainText(typed);

        clickLine(editor->lstTranslate, 2);
        QCOMPARE(linesOf(editor->lstTranslate), (QStringList{"first||1", stored, "keep|mid|k|4"}));
        QCOMPARE(editor->mOriginalText->toPlainText(), QStringLiteral("keep"));
        QCOMPARE(editor->mTranslatedText->toPlainText(), QStringLiteral("k"));
    }

    // A translated message is filled with the English text's arguments: the editor keeps a translation
    // that takes other ones out of the file, says why, and stays on its line until it is corrected.
    void translationWithOtherPlaceholdersIsRefused_data() {
        // All four actions run once with a translation that fits and once with one that uses %d
        // where the English text has %s; removing the placeholder or adding a stray percent sign
        // also counts as a mismatch, while an empty translation is accepted.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("refused");
        const QString fits = QString::fromUtf8("Súbor \"%s\" neexistuje");
        const QString unfit = QString::fromUtf8("Súbor %d neexistuje");
        for (const char* action : {"other line", "next untranslated", "delete", "done"}) {
            QTest::addRow("unfit, %s", action) << unfit << action << true;
            QTest::addRow("fitting, %s", action) << fits << action << false;
        }
        QTest::newRow("placeholder dropped") << QString::fromUtf8("Súbor neexistuje") << "other line" << true;
        QTest::newRow("lone percent") << QString::fromUtf8("Súbor %s 100%") << "other line" << true;
        QTest::newRow("left untranslated") << QString() << "other line" << false;
    }
    void translationWithOtherPlaceholdersIsRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(bool, refused);
        AppState state(ui, remoteSessionFactory());
        // Row 0 holds the format line and is current when the editor opens, so the typed text
        // belongs to it.
        const QStringList lines{"File \"%s\" does not exist||", "Save||", "Open||"};
        auto editor = openEditor(state, lines);
        editor->mTranslatedText->setPlainText(typed);

        if (action == u"other line")
            clickLine(editor->lstTranslate, 2);
        else if (action == u"next untranslated")
            QTest::mouseClick(editor->btnNextNontranslated, Qt::LeftButton);
        else if (action == u"delete")
            QTest::mouseClick(editor->btnDelete, Qt::LeftButton);
        else
            QTest::mouseClick(editor->btnDone, Qt::LeftButton);

        QCOMPARE(ui.messageBoxes.size(), refused ? 1 : 0);
        if (!refused)
            return;
        // On refusal there is exactly one error box, and everything stays as it was: the list
        // rows, the current row, the typed text, the open editor, and the unsaved file.
        QCOMPARE(ui.messageBoxes.first().kind, mtError);
        QVERIFY(ui.messageBoxes.first().text.contains(QStringLiteral("placeholders")));
        QCOMPARE(linesOf(editor->lstTranslate), lines);
        QCOMPARE(editor->lstTranslate->currentRow(), 0);
        QCOMPARE(editor->mTranslatedText->toPlainText(), typed);
        QVERIFY(editor->isVisible());
        QVERIFY(!editor->fileSaved());
        // Corrected, it is stored like any other.
        editor->mTranslatedText->setPlainText(QStringLiteral("%s"));
        QTest::mouseClick(editor->btnDone, Qt::LeftButton);
        QVERIFY(editor->fileSaved());
        QCOMPARE(fileLines(langFile()).first(), QStringLiteral("File \"%s\" does not exist||%s"));
    }

    void deleteRemovesTheSelectedLines_data() {
        // selectedRows are the rows selected when Delete is clicked. Example: rows 1, 2 and 4 out
        // of l0 to l4 leave l0 and l3.
        QTest::addColumn<QList<int>>("selectedRows");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("three selected") << QList<int>{1, 2, 4} << QStringList{"l0||", "l3||"};
        QTest::newRow("adjacent pair at the top") << QList<int>{0, 1} << QStringList{"l2||", "l3||", "l4||"};
        // With nothing selected, the current line goes.
        QTest::newRow("none selected") << QList<int>{} << QStringList{"l0||", "l1||", "l2||", "l4||"};
    }
    void deleteRemovesTheSelectedLines() {
        QFETCH(QList<int>, selectedRows);
        QFETCH(QStringList, remaining);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, {"l0||", "l1||", "l2||", "l3||", "l4||"});
        QListWidget* list = editor->lstTranslate;
        // Row 3 is made current first. In the other rows, a plain click on the first selected row
        // resets the selection, and Ctrl-clicks add the rest.
        clickLine(list, 3);
        if (selectedRows.isEmpty()) {
            // The current line stays current when its selection is taken away.
            clickLine(list, 3, Qt::ControlModifier);
            QCOMPARE(list->selectedItems().size(), 0);
            QCOMPARE(list->currentRow(), 3);
        } else {
            clickLine(list, selectedRows.first());
            for (const int row : selectedRows.mid(1))
                clickLine(list, row, Qt::ControlModifier);
            QCOMPARE(list->selectedItems().size(), selectedRows.size());
        }
        QTest::mouseClick(editor->btnDelete, Qt::LeftButton);
        QCOMPARE(linesOf(list), remaining);
        // The boxes show the line that is current now, if any.
        const int current = list->currentRow();
        // Field 0 is the English text, which the original box shows; it is empty when no row is
        // current.
        const QString shown = current < 0 ? QString() : list->item(current)->text().section(u'|', 0, 0);
        QCOMPARE(editor->mOriginalText->toPlainText(), shown);
    }

    // Row 0 stays current while the selection moves to row 2, so Delete removes "c||", yet the "A"
    // typed for row 0 is still stored first.
    void deleteStoresThePendingEditFirst() {
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, {"a||", "b||", "c||"});
        QListWidget* list = editor->lstTranslate;
        editor->mTranslatedText->setPlainText(QStringLiteral("A"));
        list->item(0)->setSelected(false);
        list->item(2)->setSelected(true);
        QTest::mouseClick(editor->btnDelete, Qt::LeftButton);
        QCOMPARE(linesOf(list), (QStringList{"a||A", "b||"}));
    }

    void savingKeepsTheEncodingRead_data() {
        // The encoding is kept as an int in the table and cast back to QStringConverter::Encoding
        // in the test.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("byteOrderMark");
        QTest::newRow("UTF-8") << int(QStringConverter::Utf8) << false;
        QTest::newRow("UTF-8 with byte-order mark") << int(QStringConverter::Utf8) << true;
        QTest::newRow("UTF-16 little-endian") << int(QStringConverter::Utf16LE) << true;
        QTest::newRow("UTF-16 big-endian") << int(QStringConverter::Utf16BE) << true;
    }
    void savingKeepsTheEncodingRead() {
        QFETCH(int, encoding);
        QFETCH(bool, byteOrderMark);
        const auto fileEncoding = QStringConverter::Encoding(encoding);
        // The lines cover non-ASCII text, an empty line and a three-field line; none of the
        // untouched lines should change when saved.
        const QStringList lines{QString::fromUtf8("Súbor||"), QStringLiteral("Open||Otvor"), QString(),
                                QString::fromUtf8("Zväčšiť|x|")};
        writeFileBytes(langFile(), encoded(lines, fileEncoding, byteOrderMark));
        AppState state(ui, remoteSessionFactory());
        TfTranslations editor(state);
        editor.loadFile(langFile());
        QCOMPARE(linesOf(editor.lstTranslate), lines);
        editor.mTranslatedText->setPlainText(QString::fromUtf8("Súbor ☺"));
        editor.show();
        QTest::mouseClick(editor.btnDone, Qt::LeftButton);

        QVERIFY(!editor.isVisible());
        QVERIFY(editor.fileSaved());
        const QStringList saved{QString::fromUtf8("Súbor||Súbor ☺"), QStringLiteral("Open||Otvor"), QString(),
                                QString::fromUtf8("Zväčšiť|x|")};
        // The saved bytes must equal a fresh encoding of the expected lines with the same encoding
        // and byte-order-mark flag, so the encoding, the mark and the CR LF endings all survive
        // the rewrite.
        QCOMPARE(readFileBytes(langFile()), encoded(saved, fileEncoding, byteOrderMark));
    }

    // Closing the window saves the pending edit just as Done does.
    void closeBoxSavesToo() {
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, {"a||", "b||"});
        editor->mTranslatedText->setPlainText(QStringLiteral("A"));
        editor->close();
        QCOMPARE(fileLines(langFile()), (QStringList{"a||A", "b||"}));
    }

    // When the file cannot be written, the editor stays open with its edits unless the user gives up.
    void failedSaveAsksWhetherToTryAgain_data() {
        // The answer the recorded error box returns when saving fails.
        QTest::addColumn<int>("answer");
        QTest::newRow("retry") << int(mrRetry);
        QTest::newRow("cancel") << int(mrCancel);
    }
    void failedSaveAsksWhetherToTryAgain() {
        QFETCH(int, answer);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, {"a||", "b||"});
        editor->mTranslatedText->setPlainText(QStringLiteral("A"));
        // A folder in the file's place cannot be replaced by a file.
        QVERIFY(QFile::remove(langFile()));
        QVERIFY(QDir().mkpath(langFile()));
        ui.messageBoxResult = answer;
        QTest::mouseClick(editor->btnDone, Qt::LeftButton);

        // The failed save brings up one error box offering Retry and Cancel; Cancel closes the
        // editor without saving.
        QCOMPARE(ui.messageBoxes.size(), 1);
        QCOMPARE(ui.messageBoxes.first().kind, mtError);
        QCOMPARE(ui.messageBoxes.first().buttons, TMsgDlgButtons(mbRetry | mbCancel));
        QVERIFY(!editor->fileSaved());
        if (answer == mrCancel) {
            QVERIFY(!editor->isVisible());
            return;
        }
        // After Retry the editor stays open with the edit already stored in the list. ui still
        // answers Retry, but the second save succeeds once the folder is gone, so no second box
        // appears.
        QVERIFY(editor->isVisible());
        QCOMPARE(linesOf(editor->lstTranslate), (QStringList{"a||A", "b||"}));
        QVERIFY(QDir(langFile()).removeRecursively());
        QTest::mouseClick(editor->btnDone, Qt::LeftButton);
        QVERIFY(!editor->isVisible());
        QCOMPARE(fileLines(langFile()), (QStringList{"a||A", "b||"}));
    }

    void missingFileIsReported_data() {
        // message is the exact text reported; for EN the quoted file name is empty.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("English has no file") << "EN"
                                             << "File \"\" does not exist";
        QTest::newRow("language without a file") << "DE"
                                                 << "File \"trans/Trans_DE.txt\" does not exist";
    }
    void missingFileIsReported() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        AppState state(ui, remoteSessionFactory());
        // The callback does nothing; action.opened is what the test checks afterwards.
        ModalAction action([](QWidget*) {});
        editTranslations(state, code);
        // No editor comes up. There is one custom-kind box with only an OK button, and no file is
        // created for the code.
        QVERIFY(!action.opened);
        QCOMPARE(ui.messageBoxes.size(), 1);
        QCOMPARE(ui.messageBoxes.first().text, message);
        QCOMPARE(ui.messageBoxes.first().kind, mtCustom);
        QCOMPARE(ui.messageBoxes.first().buttons, TMsgDlgButtons(mbOK));
        QVERIFY(!QFileInfo::exists(langFile(code)));
    }

    // A translation edited by hand into a format with other placeholders gives way to the English
    // text, with one line in the activity log.
    void missingFileMessageIsTranslated_data() {
        // translation is the loaded XX dictionary's rendering of the missing-file message, and
        // shown is the text expected in the box. A fitting %s gets the path filled in, and any
        // other translation falls back to the English text.
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fitting translation") << "Subor \"%s\" neexistuje"
                                             << "Subor \"trans/Trans_DE.txt\" neexistuje";
        QTest::newRow("translation with a number placeholder") << "Subor %d neexistuje"
                                                               << "File \"trans/Trans_DE.txt\" does not exist";
        QTest::newRow("translation without a placeholder") << "Subor neexistuje"
                                                           << "File \"trans/Trans_DE.txt\" does not exist";
    }
    void missingFileMessageIsTranslated() {
        QFETCH(QString, translation);
        QFETCH(QString, shown);
        writeLangFile({u"File \"%s\" does not exist||" + translation, "Open||Otvor"});
        AppState state(ui, remoteSessionFactory());
        // XX is the interface language, and DE has no file, so each call reports a missing file.
        state.translator.loadLanguage(QStringLiteral("XX"));
        editTranslations(state, QStringLiteral("DE"));
        // The second call shows the message again, but the fallback is logged only once: one log
        // line when the English text was used, none otherwise.
        editTranslations(state, QStringLiteral("DE"));
        QCOMPARE(ui.messageBoxes.size(), 2);
        QCOMPARE(ui.messageBoxes.first().text, shown);
        const QStringList logged =
            state.ActivityLog.pendingLogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(logged.size(), shown.startsWith(u"File") ? 1 : 0);
    }

    // A file that is not valid text in its encoding would come back damaged from a rewrite.
    void undecodableFileIsNotEdited() {
        // The test expects these bytes not to decode in the encoding the file is read with, so
        // instead of an editor there is one error box and the file is left exactly as written.
        const QByteArray bytes("Zv\xe4\xe8\xf8i||\r\nOpen||\r\n");
        writeFileBytes(langFile(), bytes);
        AppState state(ui, remoteSessionFactory());
        ModalAction action([](QWidget*) {});
        editTranslations(state, QStringLiteral("XX"));
        QVERIFY(!action.opened);
        QCOMPARE(ui.messageBoxes.size(), 1);
        QCOMPARE(ui.messageBoxes.first().kind, mtError);
        QCOMPARE(readFileBytes(langFile()), bytes);
    }

    // Entry 0 gives EN and entry 1 gives SK whatever code is stored; with no entry (-1) the stored
    // code is used as it stands.
    void editorOpensForTheStoredCodeWithoutSelection_data() {
        QTest::addColumn<int>("entryIndex");
        QTest::addColumn<QString>("storedCode");
        QTest::addColumn<QString>("code");
        QTest::newRow("English entry") << 0 << "DE"
                                       << "EN";
        QTest::newRow("Slovak entry") << 1 << "EN"
                                      << "SK";
        QTest::newRow("no entry selected") << -1 << "DE"
                                           << "DE";
        // A lower-case code names no language file any more; a code of three letters does.
        QTest::newRow("three-letter code") << -1 << "ABC"
                                           << "ABC";
    }
    void editorOpensForTheStoredCodeWithoutSelection() {
        QFETCH(int, entryIndex);
        QFETCH(QString, storedCode);
        QFETCH(QString, code);
        QCOMPARE(languageCodeOfEntry(entryIndex, storedCode), code);
        // EN has no language file (see missingFileIsReported), so only the code mapping is checked
        // for it.
        if (code == QLatin1String("EN"))
            return;
        // The single line is unique to the code, so seeing it in the editor proves the right
        // language's file was opened.
        writeLangFile({"only in " + code + "||"}, code);
        AppState state(ui, remoteSessionFactory());
        QStringList shown;
        ModalAction action([&](QWidget* dialog) {
            if (auto* editor = qobject_cast<TfTranslations*>(dialog))
                shown = linesOf(editor->lstTranslate);
        });
        editTranslations(state, code);
        QVERIFY(action.opened);
        QCOMPARE(shown, QStringList{"only in " + code + "||"});
    }

    // The words the loaded dictionary collected are in the file the editor shows; the edits made
    // there are what lookups see afterwards, and survive the dictionary being discarded.
    void nothingIsLostBetweenTheLoadedDictionaryAndTheEditor() {
        // Open is untranslated and Save translated. A lookup of an untranslated or unknown text
        // returns it with a leading asterisk, and Cancel becomes a new word collected by the
        // dictionary.
        writeLangFile({"Open||", QString::fromUtf8("Save||Uložiť")});
        AppState state(ui, remoteSessionFactory());
        state.translator.loadLanguage(QStringLiteral("XX"));
        QCOMPARE(state.translator.translateText(QStringLiteral("Cancel")), QStringLiteral("*Cancel"));
        QCOMPARE(state.translator.translateText(QStringLiteral("Open")), QStringLiteral("*Open"));

        QStringList shown;
        ModalAction action([&](QWidget* dialog) {
            auto* editor = qobject_cast<TfTranslations*>(dialog);
            QVERIFY(editor);
            shown = linesOf(editor->lstTranslate);
            // The editor's buttons look the texts up in the same dictionary while it is open.
            QCOMPARE(editor->btnDone->text(), QStringLiteral("*Done"));
            editor->mTranslatedText->setPlainText(QStringLiteral("Otvor"));
            QTest::mouseClick(editor->btnDone, Qt::LeftButton);
        });
        editTranslations(state, QStringLiteral("XX"));
        QVERIFY(action.opened);
        // The editor's list contains "Cancel||", so the collected words reach the file before it
        // is shown.
        QVERIFY(shown.contains(QStringLiteral("Cancel||")));

        QCOMPARE(state.translator.translateText(QStringLiteral("Open")), QStringLiteral("Otvor"));
        QCOMPARE(state.translator.translateText(QStringLiteral("Save")), QString::fromUtf8("Uložiť"));
        // Once the editor has saved, the dictionary holds no pending new words and the lookups
        // return the edited translations.
        QCOMPARE(state.translator.languageDictionary()->newWords().size(), 0);

        // Discarding the dictionary now writes nothing over the edits.
        state.translator.translateText(QStringLiteral("Refresh"));
        state.translator.unloadLanguage();
        // The file must still hold the edit and every collected word, including the editor's own
        // button texts and the word Refresh looked up after it closed.
        const QStringList saved = fileLines(langFile());
        for (const QString& line :
             {QStringLiteral("Open||Otvor"), QString::fromUtf8("Save||Uložiť"), QStringLiteral("Cancel||"),
              QStringLiteral("Done||"), QStringLiteral("Next Non translated Item||"),
              QStringLiteral("Refresh||")})
            QVERIFY2(saved.contains(line), qPrintable(line));
    }

    // Editing DE keeps the same XX dictionary object. The word Cancel collected for XX is not
    // written to the XX file, and the DE file is not changed.
    void editingAnotherLanguageLeavesTheLoadedDictionaryAlone() {
        writeLangFile({"Open||", "Save||"});
        writeLangFile({"Open||"}, QStringLiteral("DE"));
        AppState state(ui, remoteSessionFactory());
        state.translator.loadLanguage(QStringLiteral("XX"));
        state.translator.translateText(QStringLiteral("Cancel"));
        const THashDB* before = state.translator.languageDictionary();
        ModalAction action([](QWidget*) {});
        editTranslations(state, QStringLiteral("DE"));
        QVERIFY(action.opened);
        QCOMPARE(state.translator.languageDictionary(), before);
        QCOMPARE(fileLines(langFile()), (QStringList{"Open||", "Save||"}));
        QCOMPARE(fileLines(langFile(QStringLiteral("DE"))), QStringList{"Open||"});
    }

    // With a folder in the file's place, writing out the collected words fails. The editor does
    // not open, one error box is shown, and Cancel stays among the new words.
    void wordsThatCannotBeWrittenOutAreKept() {
        writeLangFile({"Open||", "Save||"});
        AppState state(ui, remoteSessionFactory());
        state.translator.loadLanguage(QStringLiteral("XX"));
        state.translator.translateText(QStringLiteral("Cancel"));
        QVERIFY(QFile::remove(langFile()));
        QVERIFY(QDir().mkpath(langFile()));

        ModalAction action([](QWidget*) {});
        editTranslations(state, QStringLiteral("XX"));
        QVERIFY(!action.opened);
        QCOMPARE(ui.messageBoxes.size(), 1);
        QCOMPARE(ui.messageBoxes.first().kind, mtError);
        QCOMPARE(state.translator.languageDictionary()->newWords().size(), 1);
        QCOMPARE(state.translator.languageDictionary()->newWords().first().OriginalText,
                 QStringLiteral("Cancel"));
    }
};

// QTEST_MAIN creates the application object that widgets need and runs every private slot. The
// .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TranslationEditorTest)
#include "tst_TranslationEditor.moc"
