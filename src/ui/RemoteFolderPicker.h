#pragma once

#include "engine/FileList.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTableView;
class FileGridModel;
class TFolderTable;
struct AppState;

// The picker of a folder on the FTP server. It browses through the server's current folder, one
// level at a time, starting one level above the folder the session is in. It keeps the path of the
// folder shown relative to where it started (empty there, "/" and a name for each level entered) and
// shows and returns the server's full path of it ("/" at the top).
class TfSelectFTPFolder : public QDialog {
    Q_OBJECT
public:
    explicit TfSelectFTPFolder(AppState& state, QWidget* parent = nullptr);

    // The server's path of the folder shown.
    QString shownPath() const;
    // Once the dialog was accepted, the server's path of the folder chosen.
    const QString& folderPath() const { return chosenPath; }
    // The entries shown: the navigation entry, then the folder's entries in listing order.
    const TFileList& entries() const { return fldList; }
    // Changes the server back into the folder it was in when the picker opened, so that the paths
    // of a later picker start from the same place.
    void returnToStartingFolder();

    QLabel* pnlFolder;
    QTableView* sgFTPFolders;
    QPushButton* btnSelect;
    QPushButton* btnClose;

public slots:
    void sgFTPFoldersClick();
    void sgFTPFoldersDblClick();
    void btnSelectClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void createGrid();
    void arrangeControls();
    void fitNameColumn();
    bool enterFolder(const QString& name);
    void listCurrentFolder();
    void rememberStartPath();
    // The entry of the grid's current row, or null when there is none.
    const TFldList* currentEntry() const;
    // The entry of the highlighted row, or null when none is highlighted.
    const TFldList* highlightedEntry() const;

    AppState& state;
    TFileList fldList;
    QString cFldList;
    // The server's path of the folder the picker started in.
    QString startPath = QStringLiteral("/");
    QString chosenPath;
    FileGridModel* model = nullptr;
    // The server's folder when the picker opened, as the server names it; empty when not known.
    QString startingServerFolder;
};

// Opens the picker and returns the chosen folder's path, or current when the picker is closed
// without a choice.
QString selectRemoteFolder(AppState& state, const QString& current);

// A new entry with the name, the source and the listing's item type, in the folder table's folder
// (added when missing).
TFldList makeFileEntry(TFolderTable& folders, const QString& name, const QString& folder, TSrcType sourceType,
                       TIdDirItemType itemType);
