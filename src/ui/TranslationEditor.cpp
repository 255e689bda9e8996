#include "ui/TranslationEditor.h"

#include "engine/AppState.h"
#include "settings/TextFile.h"
#include "settings/TextHelpers.h"
#include "translation/LanguageOverlay.h"
#include "translation/MessageFormat.h"
#include "translation/THashDB.h"
#include "ui/FormTranslation.h"
#include "ui/WindowPlacement.h"
#include "util/Errors.h"

#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 853;
constexpr int kClientHeight = 509;
constexpr int kListHeight = 297;
constexpr int kOriginalTextHeight = 69;
constexpr int kPanelHeight = 54;

// Translated when at least one character follows the last "|"; a line without "|" counts as
// translated unless it is empty.
bool isTranslatedLine(const QString& line) {
    const qsizetype lastBar = lastIndexOfChar(u'|', line);
    if (lastBar == 0)
        return !line.isEmpty();
    return lastBar < line.size();
}

// A language file holds one entry a line: a line break kept inside a text would cut the entry in
// two and leave its second half as a line that is no entry at all.
QString singleLine(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n|\u2029|\u2028"));
    return QString(text).replace(lineBreak, QStringLiteral(" "));
}

bool holdsEntry(const QStringList& lines, const TTransWord& word) {
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'|');
        if ((fields.size() == 3 || fields.size() == 4) && fields.at(0) == word.OriginalText &&
            fields.at(1) == word.alternative)
            return true;
    }
    return false;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon) {
    auto* button = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

TfTranslations::TfTranslations(AppState& appState, QWidget* parent) : QDialog(parent), state(appState) {
    setObjectName(QStringLiteral("fTranslations"));
    setWindowTitle(QStringLiteral("Translations"));
    resize(kClientWidth, kClientHeight);

    spl1 = new QSplitter(Qt::Vertical, this);
    spl1->setObjectName(QStringLiteral("spl1"));
    spl1->setChildrenCollapsible(false);

    lstTranslate = new QListWidget(spl1);
    lstTranslate->setObjectName(QStringLiteral("lstTranslate"));
    lstTranslate->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(lstTranslate, &QListWidget::currentRowChanged, this, &TfTranslations::lstTranslateClick);

    auto* texts = new QWidget(spl1);
    auto* textsLayout = new QVBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->setSpacing(0);
    mOriginalText = new QPlainTextEdit(texts);
    mOriginalText->setObjectName(QStringLiteral("mOriginalText"));
    mOriginalText->setFixedHeight(kOriginalTextHeight);
    mOriginalText->setEnabled(false);
    mTranslatedText = new QPlainTextEdit(texts);
    mTranslatedText->setObjectName(QStringLiteral("mTranslatedText"));
    textsLayout->addWidget(mOriginalText);
    textsLayout->addWidget(mTranslatedText, 1);
    spl1->setSizes({kListHeight, kClientHeight - kListHeight - kPanelHeight});

    pnlTranslate = new QWidget(this);
    pnlTranslate->setObjectName(QStringLiteral("pnlTranslate"));
    pnlTranslate->setFixedHeight(kPanelHeight);
    auto* buttons = new QHBoxLayout(pnlTranslate);
    btnNextNontranslated = addButton(pnlTranslate, "btnNextNontranslated",
                                     QStringLiteral("Next Non translated Item"), QStyle::SP_ArrowDown);
    btnDelete = addButton(pnlTranslate, "btnDelete", QStringLiteral("Delete"), QStyle::SP_TrashIcon);
    btnDone = addButton(pnlTranslate, "btnDone", QStringLiteral("Done"), QStyle::SP_DialogOkButton);
    buttons->addWidget(btnNextNontranslated);
    buttons->addStretch(1);
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnDone);
    connect(btnNextNontranslated, &QPushButton::clicked, this, &TfTranslations::btnNextNontranslatedClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfTranslations::btnDeleteClick);
    connect(btnDone, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(spl1, 1);
    layout->addWidget(pnlTranslate);

    FormCreate();
    centreOnScreen(this);
}

void TfTranslations::FormCreate() {
    translateForm(state.translator, this);
    lstItemID = -1;
}

void TfTranslations::loadFile(const QString& name, const QString& shippedName) {
    const TextFileContent content = readTextFile(name);
    if (!content.decodedCleanly)
        throw FileError(QStringLiteral("File \"%1\" is not text in the expected encoding").arg(name));
    QStringList shipped;
    // A language the program does not ship has only the user's file.
    if (!shippedName.isEmpty() && QFileInfo(shippedName).isFile())
        shipped = readTextFile(shippedName).lines;
    fileName = name;
    shippedLines = shipped;
    encoding = content.encoding;
    byteOrderMark = content.hasByteOrderMark;
    {
        const QSignalBlocker blocker(lstTranslate);
        lstTranslate->clear();
        lstTranslate->addItems(shipped.isEmpty() ? content.lines : overlaidLines(content.lines, shipped));
    }
    if (lstTranslate->count() > 0)
        setCurrentLine(0);
    showCurrentItem();
}

void TfTranslations::setCurrentLine(int index) {
    const QSignalBlocker blocker(lstTranslate);
    lstTranslate->setCurrentRow(index);
}

void TfTranslations::showCurrentItem() {
    lstItemID = lstTranslate->currentRow();
    const QString line = lstItemID >= 0 ? lstTranslate->item(lstItemID)->text() : QString();
    // A missing or empty line has no fields: the boxes show nothing rather than the line shown before.
    const QStringList fields = line.isEmpty() ? QStringList() : line.split(u'|');
    mOriginalText->setPlainText(fields.value(0));
    mTranslatedText->setPlainText(fields.value(2));
}

bool TfTranslations::storeCurrentItem() {
    if (lstItemID < 0 || lstItemID >= lstTranslate->count())
        return true;
    QListWidgetItem* item = lstTranslate->item(lstItemID);
    const QString original = singleLine(mOriginalText->toPlainText());
    const QString translation = singleLine(mTranslatedText->toPlainText());
    // A message is filled with the English text's arguments: a translation that expects others
    // could not be shown. It stays in the box for the translator to correct.
    if (!translation.isEmpty() && !placeholdersMatch(original, translation)) {
        state.translator.translatedMessageDlg(
            state.ui,
            QStringLiteral("The translation does not use the placeholders of the English text (such as %s "
                           "or %d) in the same order. It was not stored."),
            mtError, mbOK, 0);
        setCurrentLine(lstItemID);
        mTranslatedText->setFocus();
        return false;
    }
    // An empty line left empty stays empty instead of becoming an entry with an empty English text.
    if (!item->text().isEmpty() || !original.isEmpty() || !translation.isEmpty())
        item->setText(original + QStringLiteral("||") + translation);
    lstItemID = -1;
    return true;
}

void TfTranslations::lstTranslateClick() {
    if (storeCurrentItem())
        showCurrentItem();
}

void TfTranslations::btnDeleteClick() {
    if (!storeCurrentItem())
        return;
    {
        const QSignalBlocker blocker(lstTranslate);
        bool removed = false;
        int i = 0;
        while (i < lstTranslate->count()) {
            if (lstTranslate->item(i)->isSelected()) {
                delete lstTranslate->takeItem(i);
                removed = true;
            } else {
                ++i;
            }
        }
        if (!removed && lstTranslate->currentRow() >= 0)
            delete lstTranslate->takeItem(lstTranslate->currentRow());
    }
    showCurrentItem();
}

void TfTranslations::btnNextNontranslatedClick() {
    const int count = lstTranslate->count();
    const int start = lstTranslate->currentRow();
    int pos = start + 1;
    while (pos < count && isTranslatedLine(lstTranslate->item(pos)->text()))
        ++pos;
    if (pos >= count) {
        pos = 0;
        while (pos < start && isTranslatedLine(lstTranslate->item(pos)->text()))
            ++pos;
    }
    if (pos < count)
        setCurrentLine(pos);
    if (!storeCurrentItem())
        return;
    showCurrentItem();
    mTranslatedText->setFocus();
}

QStringList TfTranslations::linesToSave() const {
    QStringList lines;
    for (int i = 0; i < lstTranslate->count(); ++i)
        lines.append(lstTranslate->item(i)->text());
    // Texts the loaded dictionary collected while the editor was open are not in the list; without
    // them here they would be lost, since the dictionary is read again from this file afterwards.
    for (const TTransWord& word : state.translator.collectedWords(fileName))
        if (!holdsEntry(lines, word))
            lines.append(languageFileLine(word.OriginalText, word.alternative, QString()));
    return shippedLines.isEmpty() ? lines : ownLinesOf(lines, shippedLines);
}

bool TfTranslations::saveFile() {
    try {
        writeTextFile(fileName, linesToSave(), encoding, byteOrderMark);
        saved = true;
        return true;
    } catch (const FileError& error) {
        return state.ui.showMessageDlg(error.message(), mtError, mbRetry | mbCancel, 0) != mrRetry;
    }
}

void TfTranslations::done(int result) {
    if (!storeCurrentItem())
        return;
    if (!fileName.isEmpty() && !saved && !saveFile())
        return;
    QDialog::done(result);
}

void editTranslations(AppState& state, const QString& code, QWidget* parent) {
    const QString fileName = state.translator.folders().languageFile(code);
    try {
        state.translator.flushCollectedWords(fileName);
    } catch (const FileError& error) {
        // The words stay collected; opening the editor now could only lose them.
        state.ui.showMessageDlg(error.message(), mtError, mbOK, 0);
        return;
    }
    if (!QFileInfo::exists(fileName)) {
        const QString text =
            state.translator.formatTranslated(QStringLiteral("File \"%s\" does not exist"), {fileName});
        state.ui.showMessageDlg(text, mtCustom, mbOK, 0);
        return;
    }

    TfTranslations editor(state, parent);
    try {
        editor.loadFile(fileName, state.translator.folders().shippedLanguageFile(code));
    } catch (const FileError& error) {
        state.ui.showMessageDlg(error.message(), mtError, mbOK, 0);
        return;
    }
    editor.exec();

    if (!editor.fileSaved())
        return;
    // The file now holds everything the dictionary collected, and the edits besides; it must not be
    // rewritten from the dictionary's older copy on the way out.
    state.translator.reloadAfterSave(fileName, code);
}
