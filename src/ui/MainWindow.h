#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

class FileGridModel;
class LocalGridModel;
class LogListTarget;
class QAction;
class QListWidget;
class QMenu;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
struct AppState;

// What the local grid shows: only the entries to be uploaded, or all of them.
enum TShowFiles { SFToBeuploaded, SFAll };

// The main window: the local and the remote tree side by side, the toolbar with the commands, and
// the activity log below. It keeps no data of its own besides the filter mode: the grids draw the
// lists of the state, and every command calls the engine.
class TfMain : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs the start-up: the settings, the connection check with the first
    // listings, the grids, the translation and the log list.
    explicit TfMain(AppState& state, QWidget* parent = nullptr);
    ~TfMain() override;

    TShowFiles showFiles() const { return ShowFiles; }
    // The index in LocalFileList of the entry in the local grid's selected row, or -1.
    int selectedLocalEntryIndex() const;

    QToolBar* tlb1;
    QToolButton* btnRefresh;
    QToolButton* btnUpload;
    QToolButton* btnUploadall;
    QToolButton* btnRollback;
    QToolButton* btnConfig;
    QToolButton* btnAbout;
    QToolButton* btnExit;
    QToolButton* btn1;
    QSplitter* splVert;
    QSplitter* Splitter1;
    QTableView* sgLocal;
    QTableView* sgRemote;
    QListWidget* lstLog;
    QAction* actUpload;
    QAction* actRefresh;
    QAction* actUploadAll;
    QAction* actRollBack;
    QMenu* pmLocal;
    QMenu* pmRemote;
    QAction* Uploadfile1;
    QAction* UploadALL1;
    QAction* refresh1;
    QAction* Excludefile1;
    QAction* MIShowItemsSel;
    QAction* actRollBack1;
    QAction* Refresh2;

public slots:
    void sgLocalClick();
    void actRefreshExecute();
    void Refresh2Click();
    void MIShowItemsSelClick();
    void actUploadExecute();
    void actUploadAllExecute();
    void actRollBackExecute();
    void btnConfigClick();
    void btnAboutClick();
    void btn1Click();
    void btnExitClick();
    void arrangeGrids();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void translateActionsAndMenus();
    void createActions();
    void createToolBar();
    QToolButton* addToolButton(const char* name, int icon, const QString& hint);
    QToolButton* addActionButton(const char* name, QAction* action);
    void createGrids();
    QTableView* createGrid(const char* name, FileGridModel* model);
    void createMenus();
    void sgLocalEnter();
    void sgLocalExit();

    void updateLocalGrid();
    void updateRemoteGrid();
    void updateGrid(QTableView* grid, FileGridModel* model);
    void reloadLocalList();
    void reloadRemoteList();
    // When the session is closed, a new connection check with the saved settings; true when one ran.
    bool reconnectClosedSession();
    void showAllLocalEntries();
    void checkRollBackAvailable();
    void showSelfTestResults();
    // False while a connection check works on the session and the lists.
    bool commandMayStart() const;
    // Runs an engine step; an error is shown with its message and false returned, so that the
    // window goes on as it was.
    bool runEngineStep(const std::function<void()>& step);

    AppState& state;
    TShowFiles ShowFiles = SFAll;
    LocalGridModel* localModel;
    FileGridModel* remoteModel;
    std::unique_ptr<LogListTarget> logTarget;
    // Set while a grid takes its row back after an update: that is no selection by the user.
    bool updatingGrids = false;
};
