#include "ui/RemoteFolderPicker.h"

#include "engine/AppState.h"
#include "engine/RemoteListing.h"
#include "settings/TextHelpers.h"
#include "ui/FileGridModels.h"
#include "ui/FormTranslation.h"
#include "ui/GridColumns.h"
#include "ui/SlotGuard.h"
#include "ui/WindowPlacement.h"
#include "util/Errors.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

namespace {

constexpr int kClientWidth = 750;
constexpr int kClientHeight = 459;
constexpr int kPanelHeight = 25;
constexpr int kMargin = 10;
constexpr int kCloseAboveBottom = 60;
constexpr int kSelectAboveClose = 40;
constexpr QSize kButtonSize(88, 28);
constexpr int kTypeColumnWidth = 40;
constexpr int kModifiedColumnWidth = 150;

const QString kThisFolder = QStringLiteral(".");
const QString kParentFolder = QStringLiteral("..");

// The picker's grid draws its own list the way the remote grid draws the remote list.
class FolderPickerModel : public FileGridModel {
public:
    FolderPickerModel(AppState& state, const TFileList& list, QObject* parent)
        : FileGridModel(state, kRemoteGridColumns, parent), entries(list) {}

protected:
    // The picker's list belongs to the picker, which changes it only on the window thread.
    void takeSnapshot() override {}
    int entryCount() const override { return entries.count(); }
    const TFldList* entryAtPosition(int position) const override {
        return position >= 0 && position < entries.count() ? &entries.at(position) : nullptr;
    }

private:
    const TFileList& entries;
};

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->resize(kButtonSize);
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFldList makeFileEntry(TFolderTable& folders, const QString& name, const QString& folder, TSrcType sourceType,
                       TIdDirItemType itemType) {
    TFldList entry;
    entry.FName = name;
    entry.FsrcType = sourceType;
    entry.FTypeR = itemType;
    entry.FldID = folders.getFolderID(folder);
    return entry;
}

TfSelectFTPFolder::TfSelectFTPFolder(AppState& appState, QWidget* parent) : QDialog(parent), state(appState) {
    setObjectName(QStringLiteral("fSelectFTPFolder"));
    setWindowTitle(QStringLiteral("Select FTP Folder"));
    resize(kClientWidth, kClientHeight);

    pnlFolder = new QLabel(this);
    pnlFolder->setObjectName(QStringLiteral("pnlFolder"));
    // The path is the server's, never a text to translate.
    pnlFolder->setProperty("tag", kUntranslatedTag);
    pnlFolder->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlFolder->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    createGrid();

    btnSelect = addButton(this, "btnSelect", QStringLiteral("Select"), QStyle::SP_DialogOkButton);
    connect(btnSelect, &QPushButton::clicked, this, &TfSelectFTPFolder::btnSelectClick);
    btnClose = addButton(this, "btnClose", QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
    centreOnScreen(this);
}

void TfSelectFTPFolder::createGrid() {
    sgFTPFolders = new QTableView(this);
    sgFTPFolders->setObjectName(QStringLiteral("sgFTPFolders"));
    model = new FolderPickerModel(state, fldList, sgFTPFolders);
    sgFTPFolders->setModel(model);
    sgFTPFolders->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgFTPFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    sgFTPFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgFTPFolders->setShowGrid(true);
    sgFTPFolders->setWordWrap(false);
    sgFTPFolders->verticalHeader()->hide();
    sgFTPFolders->verticalHeader()->setDefaultSectionSize(sgFTPFolders->fontMetrics().height() + 6);
    QHeaderView* header = sgFTPFolders->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    header->resizeSection(colType, kTypeColumnWidth);
    header->resizeSection(colModifiedDate, kModifiedColumnWidth);
    sgFTPFolders->setColumnHidden(colSize, true);
    sgFTPFolders->setColumnHidden(colFolder, true);
    sgFTPFolders->viewport()->installEventFilter(this);

    connect(sgFTPFolders->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfSelectFTPFolder::sgFTPFoldersClick);
    connect(sgFTPFolders, &QTableView::clicked, this, &TfSelectFTPFolder::sgFTPFoldersClick);
    connect(sgFTPFolders, &QTableView::doubleClicked, this, &TfSelectFTPFolder::sgFTPFoldersDblClick);
}

void TfSelectFTPFolder::FormCreate() {
    try {
        startingServerFolder = state.FTPSession->currentFolder();
    } catch (const KestruneError&) {
        startingServerFolder.clear();
    }
    try {
        state.FTPSession->enterParentFolder();
    } catch (const KestruneError&) {
        // The picker then starts in the server's current folder.
    }
    rememberStartPath();
    listCurrentFolder();
    translateForm(state.translator, this);
    arrangeControls();
}

// The paths the picker shows and returns are the server's own, so that they name the same folders
// as a remote folder setting does, wherever the picker started.
void TfSelectFTPFolder::rememberStartPath() {
    try {
        const QString folder = state.FTPSession->currentFolder();
        if (folder.startsWith(u'/'))
            startPath = folder;
    } catch (const KestruneError&) {
        // A server that will not say where it is is taken to start at its top.
    }
    while (startPath.size() > 1 && startPath.endsWith(u'/'))
        startPath.chop(1);
}

QString TfSelectFTPFolder::shownPath() const {
    if (startPath == u"/")
        return cFldList.isEmpty() ? startPath : cFldList;
    return startPath + cFldList;
}

// A new listing highlights nothing: a row number kept from the folder before would name an entry the
// user never chose.
void TfSelectFTPFolder::listCurrentFolder() {
    loadRemoteFileList(state, fldList, QString(), true);
    const QString& navigationName = cFldList.isEmpty() ? kThisFolder : kParentFolder;
    std::vector<TFldList> shown = fldList.takeEntries();
    shown.insert(shown.begin(),
                 makeFileEntry(state.FolderTable, navigationName, cFldList, tRemote, ditDirectory));
    fldList.setEntries(std::move(shown));
    model->update();
    sgFTPFolders->selectionModel()->clear();
    pnlFolder->setText(shownPath());
    sgFTPFoldersClick();
}

void TfSelectFTPFolder::arrangeControls() {
    const int selectLeft = width() - btnSelect->width() - kMargin;
    btnSelect->move(selectLeft, height() - kCloseAboveBottom - kSelectAboveClose);
    btnClose->move(selectLeft, height() - kCloseAboveBottom);
    pnlFolder->setGeometry(0, 0, width(), kPanelHeight);
    sgFTPFolders->setGeometry(0, kPanelHeight, selectLeft - kMargin, height() - kPanelHeight);
    fitNameColumn();
}

void TfSelectFTPFolder::fitNameColumn() {
    QHeaderView* header = sgFTPFolders->horizontalHeader();
    header->resizeSection(colName, 0);
    header->resizeSection(colName,
                          qMax(0, sgFTPFolders->viewport()->width() - gridColumnsWidth(sgFTPFolders)));
}

void TfSelectFTPFolder::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    arrangeControls();
}

// The grid's client area takes its size only once the grid is laid out, after the form's own resize
// (at the first showing above all), so the name column is fitted again then.
bool TfSelectFTPFolder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sgFTPFolders->viewport() && event->type() == QEvent::Resize)
        fitNameColumn();
    return QDialog::eventFilter(watched, event);
}

const TFldList* TfSelectFTPFolder::currentEntry() const {
    const int row = sgFTPFolders->currentIndex().row();
    return row >= 0 && row < fldList.count() ? &fldList.at(row) : nullptr;
}

// The grid gives itself a current row when it takes the focus, without highlighting it: what the
// user chose is the highlighted row.
const TFldList* TfSelectFTPFolder::highlightedEntry() const {
    const QModelIndexList rows = sgFTPFolders->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    return row >= 0 && row < fldList.count() ? &fldList.at(row) : nullptr;
}

// With no row highlighted, Select takes the folder shown.
void TfSelectFTPFolder::sgFTPFoldersClick() {
    const TFldList* entry = highlightedEntry();
    btnSelect->setEnabled(!entry || entry->isDirectory());
}

void TfSelectFTPFolder::sgFTPFoldersDblClick() {
    const TFldList* entry = currentEntry();
    if (!entry || !entry->isDirectory() || entry->FName == kThisFolder)
        return;
    const QString name = entry->FName;
    // The path changes only once the server is in the folder: a path that ran ahead of the server
    // would name the wrong folder from then on.
    if (!enterFolder(name))
        return;
    if (name == kParentFolder)
        cutAtLastSlash(cFldList);
    else
        cFldList += u'/' + name;
    runGuarded(state.ui, [this] { listCurrentFolder(); });
}

bool TfSelectFTPFolder::enterFolder(const QString& name) {
    try {
        state.FTPSession->enterFolder(name);
        return true;
    } catch (const KestruneError&) {
        state.translator.translatedMessageDlg(
            state.ui,
            QStringLiteral("Error occurred while loading content of remote FTP directory. \r\nPlease check "
                           "application settings."),
            mtError, mbOK, 0);
        return false;
    }
}

// A highlighted sub-folder of the folder shown, else the folder shown itself ("." and ".." stand for
// it as well): the path is always one the user saw, never one holding "." or "..".
void TfSelectFTPFolder::btnSelectClick() {
    const TFldList* entry = highlightedEntry();
    if (entry && !entry->isDirectory())
        return;
    const QString shown = shownPath();
    if (entry && entry->FName != kThisFolder && entry->FName != kParentFolder)
        chosenPath = (shown.endsWith(u'/') ? shown : QString(shown + u'/')) + entry->FName;
    else
        chosenPath = shown;
    accept();
}

void TfSelectFTPFolder::returnToStartingFolder() {
    if (startingServerFolder.isEmpty())
        return;
    try {
        state.FTPSession->enterFolder(startingServerFolder);
    } catch (const KestruneError&) {
        // The next operation finds the session where it is; a connection check puts it right.
    }
}

QString selectRemoteFolder(AppState& state, const QString& current) {
    QString result = current;
    TfSelectFTPFolder picker(state);
    if (picker.exec() == QDialog::Accepted)
        result = picker.folderPath();
    picker.returnToStartingFolder();
    return result;
}
