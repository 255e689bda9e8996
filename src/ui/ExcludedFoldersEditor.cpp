/*
 * Edits the excluded-folders list in a dialog laid out by hand. A list fills the top, and a
 * fixed-height panel at the bottom holds the entry field, +/OK, -, the folder picker, Close and
 * the check box. lstexcludedFoldersID ties the field to one entry. On every selection change,
 * commitEntryField writes the field back into that entry, and showSelectedEntry then loads the
 * newly selected entry into the field. selectingFromCode mutes the selection signal while code
 * changes the list, and lProcessEditUpdate keeps fills by code from switching the add button to
 * OK. openList fills the dialog before exec, and closeList reads it afterwards.
 */
#include "ui/ExcludedFoldersEditor.h"

#include "engine/AppState.h"
#include "settings/ExcludedFolders.h"
#include "ui/FormTranslation.h"
#include "ui/Icons.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>

namespace {

// Pixel sizes of the hand layout: the panel keeps kPanelHeight at the bottom, and the list takes
// the rest.
constexpr int kClientWidth = 529;
constexpr int kClientHeight = 366;
constexpr int kPanelHeight = 78;
constexpr int kListOffset = 8;
constexpr int kFieldOffset = 8;
// The three small buttons are 28 px squares 4 px apart, starting at kFieldOffset; for example, the
// picker's left edge is 8 + 2*(28+4) = 72.
constexpr int kSmallButton = 28;
constexpr int kButtonTop = 40;

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // Not auto-default, so none of these buttons becomes the dialog's default when it has focus.
    button->setAutoDefault(false);
    return button;
}

void makeBold(QWidget* control) {
    QFont font = control->font();
    font.setBold(true);
    control->setFont(font);
}

} // namespace

TfSelectExcludedfolders::TfSelectExcludedfolders(AppState& appState, QWidget* parent)
    : QDialog(parent), state(appState) {
    setObjectName(QStringLiteral("fSelectExcludedfolders"));
    setWindowTitle(QStringLiteral("Select folders to be excluded from synchronization"));
    resize(kClientWidth, kClientHeight);

    lstexcludedFolders = new QListWidget(this);
    lstexcludedFolders->setObjectName(QStringLiteral("lstexcludedFolders"));
    lstexcludedFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection, not the current row: a click makes an entry current before it selects it.
    connect(lstexcludedFolders, &QListWidget::itemSelectionChanged, this, [this] {
        // itemClicked also calls the handler, so a click that changes the selection runs it twice;
        // the second pass commits the field's text into the entry it was just loaded from, which
        // changes nothing.
        if (!selectingFromCode)
            lstexcludedFoldersClick();
    });
    // A click on the entry already selected still takes in the field (a pending new entry above all).
    connect(lstexcludedFolders, &QListWidget::itemClicked, this,
            &TfSelectExcludedfolders::lstexcludedFoldersClick);

    pnlEFButtons = new QWidget(this);
    pnlEFButtons->setObjectName(QStringLiteral("pnlEFButtons"));
    // The dialog sees the panel's own mouse releases; see eventFilter.
    pnlEFButtons->installEventFilter(this);

    edtExcludedfolder = new QLineEdit(pnlEFButtons);
    edtExcludedfolder->setObjectName(QStringLiteral("edtExcludedfolder"));
    edtExcludedfolder->move(kFieldOffset, kFieldOffset);
    // Disabled until there is an entry to edit or a new one is started; enableEntryEditing turns
    // it on.
    edtExcludedfolder->setEnabled(false);
    connect(edtExcludedfolder, &QLineEdit::textChanged, this,
            &TfSelectExcludedfolders::edtExcludedfolderChange);

    btnAdd = addButton(pnlEFButtons, "btnAdd", QStringLiteral("+"),
                       QRect(kFieldOffset, kButtonTop, kSmallButton, kSmallButton));
    makeBold(btnAdd);
    connect(btnAdd, &QPushButton::clicked, this, &TfSelectExcludedfolders::btnAddClick);

    btnDel = addButton(pnlEFButtons, "btnDel", QStringLiteral("-"),
                       QRect(kFieldOffset + kSmallButton + 4, kButtonTop, kSmallButton, kSmallButton));
    makeBold(btnDel);
    btnDel->setEnabled(false);
    connect(btnDel, &QPushButton::clicked, this, &TfSelectExcludedfolders::btnDelClick);

    btnEFSelect =
        addButton(pnlEFButtons, "btnEFSelect", QString(),
                  QRect(kFieldOffset + 2 * (kSmallButton + 4), kButtonTop, kSmallButton, kSmallButton));
    btnEFSelect->setIcon(imgListIcon(iconFolder));
    btnEFSelect->setEnabled(false);
    connect(btnEFSelect, &QPushButton::clicked, this, &TfSelectExcludedfolders::btnEFSelectClick);

    // Its x is set by layoutControls, which keeps Close against the right edge.
    btnEFDone = addButton(pnlEFButtons, "btnEFDone", QStringLiteral("Close"), QRect(0, kButtonTop, 88, 28));
    btnEFDone->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(btnEFDone, &QPushButton::clicked, this, &QDialog::accept);

    chkExcludeBelow = new QCheckBox(QStringLiteral("Exclude the folders below too"), pnlEFButtons);
    chkExcludeBelow->setObjectName(QStringLiteral("chkExcludeBelow"));
    // Right of the three small buttons: 8 + 3*(28+4) + 8 = 112.
    chkExcludeBelow->move(kFieldOffset + 3 * (kSmallButton + 4) + kFieldOffset, kButtonTop + 4);
    // Only a starting value, which setExcludeBelow overrides.
    chkExcludeBelow->setChecked(true);

    FormCreate();
    centreOnScreen(this);
}

void TfSelectExcludedfolders::FormCreate() {
    layoutControls();
    translateForm(state.translator, this);
    // Form translation leaves check boxes alone.
    chkExcludeBelow->setText(state.translator.translateText(chkExcludeBelow->text()));
    // Resized after translation, so the box fits its translated text.
    chkExcludeBelow->adjustSize();
    // Switched on only now, so that field changes made while the dialog is built do not count as
    // edits.
    lProcessEditUpdate = true;
}

void TfSelectExcludedfolders::layoutControls() {
    const int clientWidth = width();
    // At the initial 529×366 the panel spans y 288 to 366, the field is 529 - 16 = 513 wide, and
    // the list starts at (8, 8) with width 513 and height 288 - 8 = 280.
    pnlEFButtons->setGeometry(0, height() - kPanelHeight, clientWidth, kPanelHeight);
    edtExcludedfolder->resize(clientWidth - 2 * kFieldOffset, edtExcludedfolder->sizeHint().height());
    btnEFDone->move(clientWidth - btnEFDone->width() - kFieldOffset, btnEFDone->y());
    lstexcludedFolders->setGeometry(kListOffset, kListOffset, clientWidth - 2 * kListOffset,
                                    pnlEFButtons->y() - kListOffset);
}

void TfSelectExcludedfolders::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // No Qt layout is installed, so every resize repeats the hand layout.
    layoutControls();
}

bool TfSelectExcludedfolders::eventFilter(QObject* watched, QEvent* event) {
    // A click on the panel, beside its controls, acts like a click on the list.
    if (watched == pnlEFButtons && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        lstexcludedFoldersClick();
    // The base result is returned, so the click is not consumed and still reaches the panel.
    return QDialog::eventFilter(watched, event);
}

void TfSelectExcludedfolders::openList(const QString& rootDirectory, const QString& listString) {
    lRootDirectory = rootDirectory;
    {
        // Muted so that clearing and refilling do not run the click handler and commit the field
        // into the new entries.
        const QScopedValueRollback guard(selectingFromCode, true);
        lstexcludedFolders->clear();
        lstexcludedFolders->addItems(parseExcludedFolders(listString));
    }
    if (lstexcludedFolders->count() > 0) {
        // selectEntry is muted, so the ID is set by hand. With an empty list the field stays
        // disabled until + is pressed.
        selectEntry(0);
        lstexcludedFoldersID = 0;
        enableEntryEditing();
    } else {
        lstexcludedFoldersID = -1;
    }
    // With no entry selected this returns early, leaving the ID at -1.
    showSelectedEntry();
}

QString TfSelectExcludedfolders::closeList() {
    // The field's text may not be in the list yet, so it is committed before the entries are read.
    commitEntryField();
    QStringList entries;
    for (int i = 0; i < lstexcludedFolders->count(); ++i)
        entries.append(lstexcludedFolders->item(i)->text());
    return buildExcludedFolders(entries);
}

void TfSelectExcludedfolders::setExcludeBelow(bool excludeBelow) {
    chkExcludeBelow->setChecked(excludeBelow);
}

bool TfSelectExcludedfolders::excludeBelow() const {
    return chkExcludeBelow->isChecked();
}

void TfSelectExcludedfolders::enableEntryEditing() {
    btnDel->setEnabled(true);
    btnEFSelect->setEnabled(true);
    edtExcludedfolder->setEnabled(true);
}

int TfSelectExcludedfolders::selectedEntry() const {
    const QList<QListWidgetItem*> items = lstexcludedFolders->selectedItems();
    // Single selection makes this the only selected item.
    return items.isEmpty() ? -1 : lstexcludedFolders->row(items.first());
}

void TfSelectExcludedfolders::selectEntry(int index) {
    const QScopedValueRollback guard(selectingFromCode, true);
    if (index < 0) {
        lstexcludedFolders->clearSelection();
        // The current row is reset as well as the selection, so no row stays current.
        lstexcludedFolders->setCurrentRow(-1);
    } else {
        // In single-selection mode this also selects the row.
        lstexcludedFolders->setCurrentRow(index);
    }
}

void TfSelectExcludedfolders::setAddConfirms(bool confirms) {
    addConfirms = confirms;
    // The caption is translated from its source text each time, so the flag, not the caption,
    // tells which mode is on.
    btnAdd->setText(state.translator.translateText(confirms ? QStringLiteral("OK") : QStringLiteral("+")));
}

void TfSelectExcludedfolders::commitEntryField() {
    const QString text = edtExcludedfolder->text();
    // A new entry with text is appended and becomes the field's entry. An empty field adds nothing
    // and leaves the ID at -2.
    if (lstexcludedFoldersID == -2 && !text.isEmpty()) {
        lstexcludedFolders->addItem(text);
        lstexcludedFoldersID = lstexcludedFolders->count() - 1;
        selectEntry(lstexcludedFoldersID);
        return;
    }
    // Otherwise the text overwrites the field's entry; -1, and -2 with an empty field, write
    // nothing.
    if (lstexcludedFoldersID >= 0 && lstexcludedFoldersID < lstexcludedFolders->count())
        lstexcludedFolders->item(lstexcludedFoldersID)->setText(text);
}

void TfSelectExcludedfolders::showSelectedEntry() {
    // From here the selection, not the previous ID, decides the field's entry; with no selection
    // the ID becomes -1 and the field keeps its text.
    lstexcludedFoldersID = selectedEntry();
    if (lstexcludedFoldersID < 0)
        return;
    // Bracketed so that this fill does not switch the button to OK.
    lProcessEditUpdate = false;
    edtExcludedfolder->setText(lstexcludedFolders->item(lstexcludedFoldersID)->text());
    lProcessEditUpdate = true;
}

void TfSelectExcludedfolders::lstexcludedFoldersClick() {
    // Commit before show: the text goes to the entry it was typed for before the field is reloaded
    // from the newly selected one.
    commitEntryField();
    showSelectedEntry();
}

void TfSelectExcludedfolders::edtExcludedfolderChange() {
    // Only the user's edits switch the button to OK.
    if (lProcessEditUpdate && !addConfirms)
        setAddConfirms(true);
}

void TfSelectExcludedfolders::btnAddClick() {
    // In OK mode the field is committed and the button goes back to +.
    if (addConfirms) {
        commitEntryField();
        setAddConfirms(false);
        return;
    }
    edtExcludedfolder->clear();
    // -2 marks a new entry, which enters the list only when it is committed with text.
    lstexcludedFoldersID = -2;
    setAddConfirms(true);
    enableEntryEditing();
    edtExcludedfolder->setFocus();
}

void TfSelectExcludedfolders::btnDelClick() {
    // After a deletion the ID moves to the entry that took its place, or to the new last entry;
    // deleting index 2 of 3 gives min(2, 1) = 1, and deleting the only entry gives -1.
    if (lstexcludedFoldersID >= 0) {
        {
            const QScopedValueRollback guard(selectingFromCode, true);
            delete lstexcludedFolders->takeItem(lstexcludedFoldersID);
        }
        lstexcludedFoldersID = qMin(lstexcludedFoldersID, lstexcludedFolders->count() - 1);
    }
    // For -1 or -2 this clears the selection, so showSelectedEntry leaves the ID at -1 and a
    // pending new entry is dropped.
    selectEntry(lstexcludedFoldersID);
    showSelectedEntry();
}

void TfSelectExcludedfolders::btnEFSelectClick() {
    // Runs the injected browser, which opens at the local folder.
    const QString chosen = folderBrowser(this, QStringLiteral("Select a directory"), lRootDirectory);
    const QString relative = folderRelativeToRoot(lRootDirectory, chosen);
    // Only folders below the local folder can be left out of synchronisation; any other choice is
    // taken as no choice.
    if (!relative.isEmpty())
        edtExcludedfolder->setText(relative);
}

void openExcludedFoldersEditor(AppState& state, QLineEdit& edit, const QString& rootDirectory, bool& excludeBelow,
                               const FolderBrowser& browser, QWidget* parent) {
    // The browser must be set before exec, and closeList must run after it. The text and the check
    // box are written back however the dialog closed.
    TfSelectExcludedfolders editor(state, parent);
    editor.setFolderBrowser(browser);
    editor.openList(rootDirectory, edit.text());
    editor.setExcludeBelow(excludeBelow);
    editor.exec();
    edit.setText(editor.closeList());
    excludeBelow = editor.excludeBelow();
}
