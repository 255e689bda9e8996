#pragma once

#include "ui/ConfirmRunDialog.h"
#include "ui/FileGridView.h"

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

class BackgroundRunner;
class FileGridModel;
class ProgressPanel;
struct RunOutcome;
class MainStatusBar;
class RemoteGridModel;
class RunTally;
class SiteChooser;
class LocalGridModel;
class LogListTarget;
class QAction;
class QLabel;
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
    // Builds the window over the settings of the run, with empty grids, its texts and the log list.
    // Nothing talks to the server yet: startUp() does, once the window is on the screen.
    explicit TfMain(AppState& state, QWidget* parent = nullptr);
    ~TfMain() override;

    TShowFiles showFiles() const { return ShowFiles; }
    // How "Upload All" and "Roll Back" ask before they start; a dialog unless a test answers.
    void setRunConfirmation(RunConfirmation confirmation) { runConfirmation = std::move(confirmation); }
    // The index in LocalFileList of the entry in the local grid's selected row, or -1.
    int selectedLocalEntryIndex() const;
    // True while a long operation runs on the worker thread.
    bool operationRunning() const;

    QToolBar* tlb1;
    QToolButton* btnRefresh;
    QToolButton* btnUpload;
    QToolButton* btnUploadall;
    QToolButton* btnRollback;
    QToolButton* btnConfig;
    QToolButton* btnAbout;
    QToolButton* btnExit;
    QToolButton* btn1;
    // The current site and the others; and, in the status bar, the current site's name.
    SiteChooser* siteChooser;
    QLabel* lblSite;
    QSplitter* splVert;
    QSplitter* Splitter1;
    FileGridView* sgLocal;
    FileGridView* sgRemote;
    QListWidget* lstLog;
    QAction* actUpload;
    QAction* actRefresh;
    QAction* actUploadAll;
    QAction* actRollBack;
    // The toolbar's own buttons as actions, so that they have shortcuts and captions as well.
    QAction* actConfig;
    QAction* actAbout;
    QAction* actExit;
    MainStatusBar* sbMain;
    // Shows the running operation and its Cancel; hidden while none runs.
    ProgressPanel* pnlRun;
    QMenu* pmLocal;
    QMenu* pmRemote;
    QAction* Uploadfile1;
    QAction* UploadALL1;
    QAction* refresh1;
    QAction* Excludefile1;
    QAction* MIShowItemsSel;
    QAction* actRollBack1;
    QAction* Refresh2;
    // The remote grid's menu: removing the selected entries only on the server, and the filter that
    // shows only such entries.
    QAction* RemoveFromServer1;
    QAction* MIShowOnlyOnServer;

public slots:
    // The start-up's slow part, with the window already shown: the settings dialog on a first start,
    // then the connection check with the first listings in the background, the progress panel
    // telling what it does and Cancel stopping it. The grids fill in when it ends.
    void startUp();
    void sgLocalClick();
    void actRefreshExecute();
    void Refresh2Click();
    void MIShowItemsSelClick();
    void RemoveFromServer1Click();
    void MIShowOnlyOnServerClick();
    void actUploadExecute();
    void actUploadAllExecute();
    void actRollBackExecute();
    void btnConfigClick();
    void btnAboutClick();
    void btn1Click();
    void btnExitClick();
    void Excludefile1Click();
    void arrangeGrids();
    // Shows every text of the window in the current language, as after a change of language.
    void retranslateWindow();
    // Closes the connection, makes the site the current one and connects to it, both grids
    // reloaded; nothing changes when the site cannot be opened (said in a box).
    void chooseSite(const QString& name);
    // The Sites dialog, then whatever site it leaves to show.
    void manageSites();

signals:
    // startUp() has ended, whether the check connected, failed or was cancelled.
    void startUpFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void createActions();
    void assignShortcuts();
    void retranslateActions();
    void showFilterState();
    void showRemoteFilterState();
    void updateStatusBar();
    void updateExcludeItem();
    // The window's size and place, the splitters and the column widths, per user.
    void saveLayout() const;
    bool restoreLayout();
    // The questions before a run; true when it may start.
    // removals: the paths Upload All will remove besides (always asked, "Don't ask again" or not).
    bool confirmUploadAll(const QStringList& removals);
    bool confirmRemoval(const QStringList& paths);
    bool confirmRollBack();
    // What a run did, in the log (in English, as every log line) and in the status bar.
    void reportUploadAll(const RunTally& tally, const RunOutcome& outcome, qint64 milliseconds);
    void reportRollBack(const RunTally& tally, const RunOutcome& outcome, qint64 milliseconds);
    void reportUploadFile(const RunTally& tally, const RunOutcome& outcome, qint64 milliseconds);
    void reportRun(const QString& format, const QVariantList& arguments);
    void createToolBar();
    // The site chooser on the toolbar and the site's name in the status bar.
    void createSiteControls();
    // The title, the chooser and the status bar after a change of site or of the sites.
    void showSite();
    // At start-up, the site used last, when it is not Default and can be opened; true when opened.
    bool openLastSite();
    // Opens the site and connects to it; false when it could not be opened.
    bool switchToSite(const QString& name);
    QToolButton* addToolButton(const char* name, int icon, const QString& hint);
    QToolButton* addActionButton(const char* name, QAction* action);
    void createGrids();
    FileGridView* createGrid(const char* name, FileGridModel* model);
    void createMenus();

    void updateLocalGrid();
    void updateRemoteGrid();
    void updateGrid(QTableView* grid, FileGridModel* model);
    // Each loads its list on the worker thread, then shows it; false after an error (shown).
    bool reloadLocalList();
    bool reloadRemoteList();
    // The connection check with the saved settings and its listings, on the worker thread.
    void runStartupCheck();
    // Before a command that talks to the server, on the window thread: a session that never got into
    // its remote folder gets a new connection check with the saved settings first. True when the
    // command may go on; a remote folder that is still missing is said in a box and the log.
    bool sessionUsable();
    // A new connection check with the saved settings, and the grids and status bar after it.
    void recheckConnection();
    // The first step of such a command's work, on the worker: a connection the server closed, or that
    // no longer answers, is made again, the status bar saying so meanwhile.
    void reconnectFirst();
    void showAllLocalEntries();
    void checkRollBackAvailable();
    void showSelfTestResults();
    // False while an operation or a connection check works on the session and the lists.
    bool commandMayStart() const;
    // Runs an engine operation on the worker thread under its caption (English, translated here)
    // while the window stays live; an error is shown, a cancellation is not. Nothing starts once
    // the window is to close.
    RunOutcome runOperation(const QString& caption, const std::function<void()>& work);
    // Disables every command that would change the lists, the settings or the session while an
    // operation runs, and gives them back their states when it ends.
    void holdCommands(bool running);
    // Enables or disables a command; while an operation runs, the state waits for its end.
    void enableCommand(QAction* action, bool enabled);
    // The rows of the local grid whose files reached the server.
    void showUploadedEntries(const QList<int>& localIndexes);
    // Runs an engine step; an error is shown with its message and false returned, so that the
    // window goes on as it was.
    bool runEngineStep(const std::function<void()>& step);
    // An error that stopped a command: in a box, and in the log, which keeps it after the box.
    void showRunError(const QString& message);

    AppState& state;
    TShowFiles ShowFiles = SFAll;
    // Whether the run found a settings file; without one, startUp() opens the settings dialog first.
    bool settingsFileExisted = false;
    LocalGridModel* localModel;
    RemoteGridModel* remoteModel;
    std::unique_ptr<LogListTarget> logTarget;
    BackgroundRunner* runner;
    // The commands' enabled states from before the running operation, and those set meanwhile.
    QHash<QAction*, bool> heldCommands;
    // The user closed the window while an operation ran and chose to cancel it.
    bool closeAfterRun = false;
    // Set while a grid takes its row back after an update: that is no selection by the user.
    bool updatingGrids = false;
    RunConfirmation runConfirmation;
    int languageListener = -1;
    // Once the user placed the splitter between the grids (or a stored layout did), the local grid
    // keeps its share of the width instead of half the window plus 50 pixels.
    double localShare = 0.0;
};
