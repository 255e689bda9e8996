/*
 * Checks the editor of the excluded-folders list, TfSelectExcludedfolders, mostly through clicks
 * and key presses on its widgets. openList splits a ";"-separated list string into the list widget
 * under a root folder, and closeList builds the string again from the rows. The tests expect the
 * first entry to be selected, the Add button to turn from "+" into "OK" on an edit or a pending
 * new entry and back on confirming, and a pending edit to be stored when another entry is chosen.
 * A callback given to setFolderBrowser takes the place of the folder dialog, and
 * openExcludedFoldersEditor is driven through ModalAction, which acts on the modal editor once it
 * opens.
 */
#include "ModalAction.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/ExcludedFoldersEditor.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The rows' texts, top to bottom.
QStringList entriesOf(const QListWidget* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->item(i)->text());
    return entries;
}

void clickEntry(QListWidget* list, int row) {
    // Clicks the middle of the row's rectangle on the viewport, which takes the list's mouse
    // events; the rectangle only has meaning once the list is shown.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

void typeInto(QLineEdit* field, const QString& text) {
    // keyClicks sends the keys to the field itself; focusing it first makes it the focus widget,
    // as a user's typing would.
    field->setFocus();
    QTest::keyClicks(field, text);
}

} // namespace

class ExcludedFoldersEditorTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests; each test builds its own AppState over it.
    RecordingUserInterface ui;

    // The editor shown (not modally), so that clicks land where the entries are drawn.
    std::unique_ptr<TfSelectExcludedfolders> openEditor(AppState& state, const QString& listString,
                                                        const QString& root = QStringLiteral("/srv/site/")) {
        auto editor = std::make_unique<TfSelectExcludedfolders>(state);
        editor->openList(root, listString);
        editor->show();
        return editor;
    }

private slots:
    void listStringIsReadAndWrittenBack_data() {
        QTest::addColumn<QString>("listString");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("writtenBack");
        // An empty string and ";" both give no entries and are written back as ";".
        QTest::newRow("empty text") << "" << QStringList() << ";";
        QTest::newRow("no entries") << ";" << QStringList() << ";";
        QTest::newRow("two entries") << ";a;b;" << QStringList{"a", "b"} << ";a;b;";
        // Missing outer separators are added on writing back.
        QTest::newRow("without the outer separators") << "a;b" << QStringList{"a", "b"} << ";a;b;";
        QTest::newRow("paths and letter case kept")
            << ";Images/Thumbs;docs\\old;" << QStringList{"Images/Thumbs", "docs\\old"}
            << ";Images/Thumbs;docs\\old;";
        // An empty entry is shown, but ";;" would exclude the top folder, so it is not written.
        QTest::newRow("empty entry between two") << ";a;;b;" << QStringList{"a", "", "b"} << ";a;b;";
        // ";;" gives a single empty entry, which is left out of the written string.
        QTest::newRow("only separators") << ";;" << QStringList{""} << ";";
        // Only the first ";" is taken as the outer separator, so an empty entry comes before "a";
        // it is shown but not written.
        QTest::newRow("one leading separator dropped") << ";;a;" << QStringList{"", "a"} << ";a;";
    }
    void listStringIsReadAndWrittenBack() {
        QFETCH(QString, listString);
        QFETCH(QStringList, entries);
        QFETCH(QString, writtenBack);
        AppState state(ui, remoteSessionFactory());
        TfSelectExcludedfolders editor(state);
        editor.openList(QStringLiteral("/srv/site/"), listString);

        QCOMPARE(entriesOf(editor.lstexcludedFolders), entries);
        // With entries, the first is current and in the field, and the field, Delete and Select
        // are enabled; with none, the row is -1, the field empty and all three disabled.
        const bool hasEntries = !entries.isEmpty();
        QCOMPARE(editor.lstexcludedFolders->currentRow(), hasEntries ? 0 : -1);
        QCOMPARE(editor.edtExcludedfolder->text(), hasEntries ? entries.first() : QString());
        QCOMPARE(editor.edtExcludedfolder->isEnabled(), hasEntries);
        QCOMPARE(editor.btnDel->isEnabled(), hasEntries);
        QCOMPARE(editor.btnEFSelect->isEnabled(), hasEntries);
        // "+" means no edit or new entry is pending.
        QCOMPARE(editor.btnAdd->text(), QStringLiteral("+"));
        QCOMPARE(editor.closeList(), writtenBack);
    }

    void addingAnEntry_data() {
        QTest::addColumn<QString>("listString");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("writtenBack");
        QTest::newRow("into an empty list") << ";"
                                            << "images"
                                            << ";images;";
        QTest::newRow("after two entries") << ";a;b;"
                                           << "docs/old"
                                           << ";a;b;docs/old;";
        QTest::newRow("empty new entry dropped") << ";a;"
                                                 << ""
                                                 << ";a;";
    }
    void addingAnEntry() {
        QFETCH(QString, listString);
        QFETCH(QString, typed);
        QFETCH(QString, writtenBack);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, listString);
        const int before = editor->lstexcludedFolders->count();

        // The first click begins a new entry: the button reads "OK" and the field is emptied,
        // enabled and focused, even on an empty list.
        QTest::mouseClick(editor->btnAdd, Qt::LeftButton);
        QCOMPARE(editor->btnAdd->text(), QStringLiteral("OK"));
        QVERIFY(editor->edtExcludedfolder->text().isEmpty());
        QVERIFY(editor->edtExcludedfolder->isEnabled());
        QVERIFY(editor->btnDel->isEnabled());
        QVERIFY(editor->btnEFSelect->isEnabled());
        QCOMPARE(editor->focusWidget(), editor->edtExcludedfolder);

        QTest::keyClicks(editor->edtExcludedfolder, typed);
        // The second click confirms: a non-empty text is added as the last row and selected; an
        // empty one adds nothing.
        QTest::mouseClick(editor->btnAdd, Qt::LeftButton);
        QCOMPARE(editor->btnAdd->text(), QStringLiteral("+"));
        if (typed.isEmpty()) {
            QCOMPARE(editor->lstexcludedFolders->count(), before);
        } else {
            QCOMPARE(editor->lstexcludedFolders->count(), before + 1);
            QCOMPARE(editor->lstexcludedFolders->currentRow(), before);
            QVERIFY(editor->lstexcludedFolders->item(before)->isSelected());
        }
        QCOMPARE(editor->closeList(), writtenBack);
    }

    void choosingAnotherEntryStoresTheEdit() {
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, QStringLiteral(";a;b;c;"));
        // The editor opens with "a" selected; clicking row 1 fills the field with "b".
        clickEntry(editor->lstexcludedFolders, 1);
        // Filling the field from the list is not an edit.
        QCOMPARE(editor->edtExcludedfolder->text(), QStringLiteral("b"));
        QCOMPARE(editor->btnAdd->text(), QStringLiteral("+"));

        // Typing is an edit, so the button turns into "OK".
        typeInto(editor->edtExcludedfolder, QStringLiteral("x"));
        QCOMPARE(editor->btnAdd->text(), QStringLiteral("OK"));
        // Choosing "c" stores the edited field into row 1 ("b" plus "x" gives "bx") and loads "c"
        // into the field.
        clickEntry(editor->lstexcludedFolders, 2);
        QCOMPARE(entriesOf(editor->lstexcludedFolders), (QStringList{"a", "bx", "c"}));
        QCOMPARE(editor->edtExcludedfolder->text(), QStringLiteral("c"));
        // Only "OK" turns the button back.
        QCOMPARE(editor->btnAdd->text(), QStringLiteral("OK"));

        // An entry emptied by editing stays in the list but is not written.
        editor->edtExcludedfolder->clear();
        // Choosing row 0 stores the emptied field into row 2 as an empty entry.
        clickEntry(editor->lstexcludedFolders, 0);
        QCOMPARE(entriesOf(editor->lstexcludedFolders), (QStringList{"a", "bx", ""}));
        // The empty third row is left out: ";a;bx;".
        QCOMPARE(editor->closeList(), QStringLiteral(";a;bx;"));
    }

    void clickWithAPendingNewEntryKeepsTheNewEntry_data() {
        QTest::addColumn<int>("clickedRow");
        QTest::newRow("another entry") << 1;
        // The same must hold when the click lands on the row already selected.
        QTest::newRow("the entry already selected") << 0;
    }
    void clickWithAPendingNewEntryKeepsTheNewEntry() {
        QFETCH(int, clickedRow);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, QStringLiteral(";a;b;"));
        QTest::mouseClick(editor->btnAdd, Qt::LeftButton);
        QTest::keyClicks(editor->edtExcludedfolder, QStringLiteral("new"));
        // The click first adds the pending "new" as the last row and keeps it current, whichever
        // row was clicked.
        clickEntry(editor->lstexcludedFolders, clickedRow);
        QCOMPARE(entriesOf(editor->lstexcludedFolders), (QStringList{"a", "b", "new"}));
        QCOMPARE(editor->lstexcludedFolders->currentRow(), 2);
        QCOMPARE(editor->edtExcludedfolder->text(), QStringLiteral("new"));
        // The entry is in the list now: further typing changes it instead of adding another.
        QTest::keyClicks(editor->edtExcludedfolder, QStringLiteral("er"));
        // "new" plus the typed "er" changes that same row into "newer".
        QCOMPARE(editor->closeList(), QStringLiteral(";a;b;newer;"));
    }

    void clickOnTheButtonPanelStoresTheEdit() {
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, QStringLiteral(";a;b;"));
        typeInto(editor->edtExcludedfolder, QStringLiteral("1"));
        // A click at this point of the button panel also stores the pending edit: "a" plus "1".
        QTest::mouseClick(editor->pnlEFButtons, Qt::LeftButton, {}, QPoint(200, 60));
        QCOMPARE(entriesOf(editor->lstexcludedFolders), (QStringList{"a1", "b"}));
    }

    void deletingAnEntry_data() {
        QTest::addColumn<QString>("listString");
        QTest::addColumn<int>("deletedRow");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selectedRow");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("writtenBack");
        // Deleting the last row selects the new last one; deleting the first selects its successor
        // at the same row.
        QTest::newRow("the last of three shows the new last")
            << ";a;b;c;" << 2 << QStringList{"a", "b"} << 1 << "b"
            << ";a;b;";
        QTest::newRow("the first of three shows its successor")
            << ";a;b;c;" << 0 << QStringList{"b", "c"} << 0 << "b"
            << ";b;c;";
        // Nothing is selected; the field keeps the deleted text, which is not stored again.
        QTest::newRow("the only entry") << ";a;" << 0 << QStringList() << -1 << "a"
                                        << ";";
    }
    void deletingAnEntry() {
        QFETCH(QString, listString);
        QFETCH(int, deletedRow);
        QFETCH(QStringList, entries);
        QFETCH(int, selectedRow);
        QFETCH(QString, field);
        QFETCH(QString, writtenBack);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, listString);
        clickEntry(editor->lstexcludedFolders, deletedRow);
        // Delete acts on the entry selected by the click before it.
        QTest::mouseClick(editor->btnDel, Qt::LeftButton);

        QCOMPARE(entriesOf(editor->lstexcludedFolders), entries);
        // At most one row is selected, and none after the only entry is deleted.
        QCOMPARE(editor->lstexcludedFolders->selectedItems().size(), selectedRow < 0 ? 0 : 1);
        if (selectedRow >= 0)
            QVERIFY(editor->lstexcludedFolders->item(selectedRow)->isSelected());
        QCOMPARE(editor->edtExcludedfolder->text(), field);
        QCOMPARE(editor->closeList(), writtenBack);
    }

    void pickedFolderBecomesRelativeToTheLocalFolder_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("field");
        // The chosen folder loses the root in front and keeps the rest as a relative path.
        QTest::newRow("two levels below") << "/srv/site/"
                                          << "/srv/site/images/thumbs"
                                          << "images/thumbs";
        QTest::newRow("root without trailing slash") << "/srv/site"
                                                     << "/srv/site/images"
                                                     << "images";
        // The root is matched without regard to letter case.
        QTest::newRow("letter case of the root") << "/srv/Site/"
                                                 << "/srv/site/img"
                                                 << "img";
        // Only the local folder in front goes, not a later folder that happens to have its name.
        QTest::newRow("root's path repeated inside") << "/a/"
                                                     << "/a/b/a/c"
                                                     << "b/a/c";
        // A folder outside the root, a sibling such as "site2", the root itself and a cancelled
        // pick all leave the field at "a".
        QTest::newRow("outside the local folder") << "/srv/site/"
                                                  << "/srv/other/img"
                                                  << "a";
        QTest::newRow("a sibling whose name begins like the root") << "/srv/site"
                                                                   << "/srv/site2/img"
                                                                   << "a";
        QTest::newRow("the local folder itself") << "/srv/site/"
                                                 << "/srv/site"
                                                 << "a";
        QTest::newRow("cancelled") << "/srv/site/"
                                   << ""
                                   << "a";
    }
    void pickedFolderBecomesRelativeToTheLocalFolder() {
        QFETCH(QString, root);
        QFETCH(QString, chosen);
        QFETCH(QString, field);
        AppState state(ui, remoteSessionFactory());
        auto editor = openEditor(state, QStringLiteral(";a;"), root);
        QStringList calls;
        QWidget* browserParent = nullptr;
        // Records each call's caption and start folder and answers with chosen; an empty answer is
        // a cancelled pick.
        editor->setFolderBrowser([&](QWidget* parent, const QString& caption, const QString& startFolder) {
            calls.append(caption + u'|' + startFolder);
            browserParent = parent;
            return chosen;
        });
        QTest::mouseClick(editor->btnEFSelect, Qt::LeftButton);

        // Called once, with the caption "Select a directory", the root as start folder and the
        // editor as parent.
        QCOMPARE(calls, QStringList{QStringLiteral("Select a directory|") + root});
        QCOMPARE(browserParent, editor.get());
        QCOMPARE(editor->edtExcludedfolder->text(), field);
        // A pick is an edit: the button turns into "OK" exactly when the field changed.
        QCOMPARE(editor->btnAdd->text(),
                 field == QStringLiteral("a") ? QStringLiteral("+") : QStringLiteral("OK"));
        // The field's text is written back as the single entry.
        QCOMPARE(editor->closeList(), QStringLiteral(";") + field + u';');
    }

    void closingTheEditorWritesTheListStringBack_data() {
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("close box") << true;
        QTest::newRow("Close button") << false;
    }
    void closingTheEditorWritesTheListStringBack() {
        QFETCH(bool, byCloseBox);
        AppState state(ui, remoteSessionFactory());
        // Holds the list string without outer separators; the editor's result is written back into
        // it.
        QLineEdit settingsField(QStringLiteral("a;b"));
        QStringList browserCalls;
        // Every pick answers /srv/site/images, which becomes "images" under the root.
        const FolderBrowser browser = [&](QWidget*, const QString&, const QString& startFolder) {
            browserCalls.append(startFolder);
            return QStringLiteral("/srv/site/images");
        };
        ModalAction action([&](QWidget* dialog) {
            auto* editor = qobject_cast<TfSelectExcludedfolders*>(dialog);
            QVERIFY(editor);
            QCOMPARE(editor->windowTitle(),
                     QStringLiteral("Select folders to be excluded from synchronization"));
            // The modal editor opens with this title and at 529 by 366.
            QCOMPARE(editor->size(), QSize(529, 366));
            // An edit of the first entry taken in by choosing the second, which "OK" then confirms
            // unchanged; then a new entry picked but not confirmed.
            typeInto(editor->edtExcludedfolder, QStringLiteral("x"));
            clickEntry(editor->lstexcludedFolders, 1);
            QTest::mouseClick(editor->btnAdd, Qt::LeftButton);
            QCOMPARE(editor->btnAdd->text(), QStringLiteral("+"));
            QTest::mouseClick(editor->btnAdd, Qt::LeftButton);
            // The pick fills the pending new entry with "images", which closing must keep.
            QTest::mouseClick(editor->btnEFSelect, Qt::LeftButton);
            if (byCloseBox)
                editor->close();
            else
                QTest::mouseClick(editor->btnEFDone, Qt::LeftButton);
        });
        bool excludeBelow = true;
        // Runs the editor modally until the action closes it; excludeBelow is passed by reference
        // and gets the check box's state.
        openExcludedFoldersEditor(state, settingsField, QStringLiteral("/srv/site/"), excludeBelow, browser);

        QVERIFY(action.opened);
        // The browser starts once, at the root given to the editor.
        QCOMPARE(browserCalls, QStringList{QStringLiteral("/srv/site/")});
        // From "a;b": "a" edited to "ax", "b" confirmed unchanged, and the unconfirmed "images"
        // kept, giving ";ax;b;images;".
        QCOMPARE(settingsField.text(), QStringLiteral(";ax;b;images;"));
    }

    void typedTextSurvivesTheCloseBox() {
        AppState state(ui, remoteSessionFactory());
        QLineEdit settingsField(QStringLiteral(";a;b;"));
        ModalAction action([&](QWidget* dialog) {
            auto* editor = qobject_cast<TfSelectExcludedfolders*>(dialog);
            QVERIFY(editor);
            // The typed text joins the selected "a" and is never confirmed.
            typeInto(editor->edtExcludedfolder, QStringLiteral("/old"));
            editor->close();
        });
        bool excludeBelow = true;
        openExcludedFoldersEditor(state, settingsField, QStringLiteral("/srv/site/"), excludeBelow);
        QVERIFY(action.opened);
        // Closing by the close box still stores the edit: "a" plus "/old".
        QCOMPARE(settingsField.text(), QStringLiteral(";a/old;b;"));
    }

    void excludeBelowCheckBoxIsShownAndTaken_data() {
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("toggle");
        QTest::newRow("on, left alone") << true << false;
        QTest::newRow("on, turned off") << true << true;
        QTest::newRow("off, left alone") << false << false;
        QTest::newRow("off, turned on") << false << true;
    }
    // The check box shows the setting it was given and gives back what the user left it at, however
    // the editor was closed.
    void excludeBelowCheckBoxIsShownAndTaken() {
        QFETCH(bool, before);
        QFETCH(bool, toggle);
        AppState state(ui, remoteSessionFactory());
        QLineEdit settingsField(QStringLiteral(";img;"));
        ModalAction action([&](QWidget* dialog) {
            auto* editor = qobject_cast<TfSelectExcludedfolders*>(dialog);
            QVERIFY(editor);
            QCOMPARE(editor->chkExcludeBelow->text(), QStringLiteral("Exclude the folders below too"));
            QVERIFY(editor->chkExcludeBelow->isVisible());
            QCOMPARE(editor->chkExcludeBelow->isChecked(), before);
            if (toggle)
                editor->chkExcludeBelow->click();
            editor->close();
        });
        bool excludeBelow = before;
        openExcludedFoldersEditor(state, settingsField, QStringLiteral("/srv/site/"), excludeBelow);
        QVERIFY(action.opened);
        // The result is before, flipped when the box was clicked: on and turned off gives false.
        QCOMPARE(excludeBelow, before != toggle);
        // Only the check box changed, so the list string comes back as given.
        QCOMPARE(settingsField.text(), QStringLiteral(";img;"));
    }

    // The button's role must not depend on its caption, which translation changes.
    void addButtonWorksInATranslatedEditor() {
        QTemporaryDir dir;
        const QString oldCurrent = QDir::currentPath();
        // The language file is looked up under the current folder, so the test moves into a
        // temporary one and moves back at the end.
        QDir::setCurrent(dir.path());
        // Three entries, none of them "+", so the Add button shows "*+" while "OK" becomes
        // "Dobre".
        writeFileBytes(dir.filePath(QStringLiteral("trans/Trans_XX.txt")),
                       "OK||Dobre\r\nClose||Zavriet\r\nExclude the folders below too||Aj nizsie\r\n");
        {
            // State and editor end with this block, while the temporary folder is still the
            // current one.
            AppState state(ui, remoteSessionFactory());
            state.translator.loadLanguage(QStringLiteral("XX"));
            auto editor = openEditor(state, QStringLiteral(";"));
            QCOMPARE(editor->btnAdd->text(), QStringLiteral("*+"));
            QCOMPARE(editor->btnEFDone->text(), QStringLiteral("Zavriet"));
            QCOMPARE(editor->chkExcludeBelow->text(), QStringLiteral("Aj nizsie"));
            QTest::mouseClick(editor->btnAdd, Qt::LeftButton);
            // The button still began a new entry even though its caption is translated.
            QCOMPARE(editor->btnAdd->text(), QStringLiteral("Dobre"));
            QVERIFY(editor->edtExcludedfolder->isEnabled());
            QTest::keyClicks(editor->edtExcludedfolder, QStringLiteral("img"));
            // Confirming under the translated caption adds "img" and turns the button back to
            // "*+".
            QTest::mouseClick(editor->btnAdd, Qt::LeftButton);
            QCOMPARE(entriesOf(editor->lstexcludedFolders), QStringList{QStringLiteral("img")});
            QCOMPARE(editor->btnAdd->text(), QStringLiteral("*+"));
            state.translator.unloadLanguage();
        }
        QDir::setCurrent(oldCurrent);
    }
};

QTEST_MAIN(ExcludedFoldersEditorTest)
#include "tst_ExcludedFoldersEditor.moc"
