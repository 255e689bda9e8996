#pragma once

#include "ui/FolderBrowser.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
struct AppState;

// The editor of the excluded-folders list: one entry a line, an entry field below the list, "+" to
// start a new entry (which turns into "OK" to confirm it), "-" to delete, and a folder picker that
// fills the field with a folder's path relative to the local folder. There is no cancel: whatever
// the field holds when the editor closes is kept.
class TfSelectExcludedfolders : public QDialog {
    Q_OBJECT
public:
    explicit TfSelectExcludedfolders(AppState& state, QWidget* parent = nullptr);

    void setFolderBrowser(FolderBrowser browser) { folderBrowser = std::move(browser); }

    // Fills the list from a list string, with rootDirectory as the local folder, and shows the
    // first entry.
    void openList(const QString& rootDirectory, const QString& listString);
    // Takes in the pending edit of the entry field and returns the list as a list string.
    QString closeList();
    // Whether an excluded folder takes the folders below it along (the check box).
    void setExcludeBelow(bool excludeBelow);
    bool excludeBelow() const;

    QListWidget* lstexcludedFolders;
    QWidget* pnlEFButtons;
    QLineEdit* edtExcludedfolder;
    QPushButton* btnAdd;
    QPushButton* btnDel;
    QPushButton* btnEFSelect;
    QPushButton* btnEFDone;
    QCheckBox* chkExcludeBelow;

public slots:
    void lstexcludedFoldersClick();
    void edtExcludedfolderChange();
    void btnAddClick();
    void btnDelClick();
    void btnEFSelectClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void layoutControls();
    void commitEntryField();
    void showSelectedEntry();
    int selectedEntry() const;
    void selectEntry(int index);
    void setAddConfirms(bool confirms);
    void enableEntryEditing();

    AppState& state;
    FolderBrowser folderBrowser = defaultFolderBrowser();
    QString lRootDirectory;
    // Index of the entry the field belongs to; -1 none, -2 a new entry is being typed.
    int lstexcludedFoldersID = -1;
    // False while the editor itself fills the field, so that filling does not count as an edit.
    bool lProcessEditUpdate = false;
    // True while btnAdd confirms ("OK") rather than starts ("+") an entry. Kept apart from the
    // caption, which translation may change.
    bool addConfirms = false;
    // True while the editor changes the list's selection itself.
    bool selectingFromCode = false;
};

// Shows the editor modally for the list string in the edit and, once it has closed, writes the new
// list string into the edit and the check box's state into excludeBelow. rootDirectory is the local
// folder.
void openExcludedFoldersEditor(AppState& state, QLineEdit& edit, const QString& rootDirectory, bool& excludeBelow,
                               const FolderBrowser& browser = defaultFolderBrowser(),
                               QWidget* parent = nullptr);
