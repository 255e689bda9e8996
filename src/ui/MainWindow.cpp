#include "ui/MainWindow.h"
#include "ui/SlotGuard.h"
#include "ui/SettingsDialog.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/ConnectionCheck.h"
#include "engine/InitApplication.h"
#include "ui/BackgroundRunner.h"
#include "ui/FileGridModels.h"
#include "ui/FileGridView.h"
#include "ui/FormTranslation.h"
#include "ui/GridColumns.h"
#include "ui/Icons.h"
#include "ui/LogListTarget.h"
#include "ui/MainStatusBar.h"
#include "ui/MainWindowTexts.h"
#include "ui/ProgressPanel.h"
#include "ui/WindowPlacement.h"
#include "util/Errors.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace {

constexpr int kClientWidth = 1077;
constexpr int kClientHeight = 585;
constexpr int kToolBarHeight = 41;
constexpr QSize kToolButtonSize(72, 41);
constexpr int kLocalGridWidth = 600;
constexpr int kLogHeight = 89;
constexpr int kSplitterWidth = 3;
constexpr int kLocalGridExtraWidth = 50;
constexpr int kConnectionWatchMs = 1000;
// Type, Name (the rest, set last), Size, ModifiedDate, Folder, Action.
constexpr std::array<int, kLocalGridColumns> kColumnWidths = {40, 0, 100, 150, 100, 50};

// The action keeps its English caption and hint, so that every change of language starts from them.
QAction* makeAction(QWidget* window, const char* name, const QString& caption, const QString& hint,
                    int icon) {
    auto* action = new QAction(imgListIcon(icon), caption, window);
    action->setObjectName(QLatin1String(name));
    setSourceTexts(action, caption, hint);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    // Added to the window, its shortcut works wherever the focus is in it.
    window->addAction(action);
    return action;
}

QAction* makeMenuItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    return item;
}

// A menu item that stands for an action: it shows the action's caption and icon, follows its
// enabled state and runs it.
QAction* addLinkedItem(QMenu* menu, const char* name, QAction* action) {
    QAction* item = makeMenuItem(menu, name, action->text());
    // The item shows the action's shortcut; it answers the keys only while its menu is open, where
    // the window's own shortcuts do not reach.
    item->setShortcutContext(Qt::WidgetShortcut);
    const auto follow = [item, action] {
        item->setText(action->text());
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
        item->setShortcuts(action->shortcuts());
    };
    follow();
    QObject::connect(action, &QAction::changed, item, follow);
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    return item;
}

void setColumnWidths(FileGridView* grid) {
    QHeaderView* header = grid->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        header->resizeSection(column, kColumnWidths.at(static_cast<size_t>(column)));
    grid->fitNameColumn();
}

} // namespace

TfMain::TfMain(AppState& appState, QWidget* parent) : QMainWindow(parent), state(appState) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Kestrune"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kClientWidth, kClientHeight);
    createActions();
    createToolBar();
    createGrids();
    createMenus();
    sbMain = new MainStatusBar(state, this);
    setStatusBar(sbMain);
    createSiteControls();
    runConfirmation = dialogRunConfirmation(state.translator, this);
    FormCreate();
    languageListener = state.translator.addLanguageListener([this] { retranslateWindow(); });
    // A server closes an idle connection on its own; the status bar says so once the window has
    // noticed. Only between operations, and not under a modal dialog (the settings dialog's check
    // replaces the session on its worker): the session is someone else's then.
    auto* connectionWatch = new QTimer(this);
    connectionWatch->setObjectName(QStringLiteral("tmrConnectionWatch"));
    connect(connectionWatch, &QTimer::timeout, this, [this] {
        if (commandMayStart() && QApplication::activeModalWidget() == nullptr)
            sbMain->showConnection();
    });
    connectionWatch->start(kConnectionWatchMs);
}

TfMain::~TfMain() {
    state.translator.removeLanguageListener(languageListener);
    state.ActivityLog.attachTarget(nullptr);
}

void TfMain::createActions() {
    actUpload = makeAction(this, "actUpload", QStringLiteral("Upload file"),
                           QStringLiteral("Upload current file to FTP server"), iconUpload);
    actRefresh = makeAction(this, "actRefresh", QStringLiteral("Refresh grid"),
                            QStringLiteral("Reload folder"), iconRefresh);
    actUploadAll = makeAction(this, "actUploadAll", QStringLiteral("Upload All"),
                              QStringLiteral("upload all new/modified files to FTP server"), iconUploadAll);
    actRollBack = makeAction(this, "actRollBack", QStringLiteral("Roll Back"),
                             QStringLiteral("Rolls back uploaded files (always the last one)"), iconRollBack);
    connect(actUpload, &QAction::triggered, this, &TfMain::actUploadExecute);
    connect(actRefresh, &QAction::triggered, this, &TfMain::actRefreshExecute);
    connect(actUploadAll, &QAction::triggered, this, &TfMain::actUploadAllExecute);
    connect(actRollBack, &QAction::triggered, this, &TfMain::actRollBackExecute);
    actConfig = makeAction(this, "actConfig", QStringLiteral("Configuration"),
                           QStringLiteral("Configuration"), iconConfig);
    actAbout = makeAction(this, "actAbout", QStringLiteral("About"),
                          QStringLiteral("Information about program"), iconAbout);
    actExit = makeAction(this, "actExit", QStringLiteral("Exit"), QStringLiteral("Exit"), iconExit);
    connect(actConfig, &QAction::triggered, this, &TfMain::btnConfigClick);
    connect(actAbout, &QAction::triggered, this, &TfMain::btnAboutClick);
    connect(actExit, &QAction::triggered, this, &TfMain::btnExitClick);
    assignShortcuts();
}

QToolButton* TfMain::addToolButton(const char* name, int icon, const QString& hint) {
    auto* button = new QToolButton(tlb1);
    button->setObjectName(QLatin1String(name));
    button->setIcon(imgListIcon(icon));
    button->setToolTip(hint);
    button->setFixedSize(kToolButtonSize);
    button->setFocusPolicy(Qt::NoFocus);
    tlb1->addWidget(button);
    return button;
}

// The caption stands under the icon; a caption longer than the button is wide widens it.
QToolButton* TfMain::addActionButton(const char* name, QAction* action) {
    auto* button = new QToolButton(tlb1);
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumSize(kToolButtonSize);
    // Toolbar buttons take no focus: the focus tells which grid a command is for.
    button->setFocusPolicy(Qt::NoFocus);
    tlb1->addWidget(button);
    return button;
}

void TfMain::createToolBar() {
    tlb1 = new QToolBar(this);
    tlb1->setObjectName(QStringLiteral("tlb1"));
    tlb1->setMovable(false);
    tlb1->setFloatable(false);
    tlb1->setMinimumHeight(kToolBarHeight);
    tlb1->setIconSize(QSize(16, 16));
    tlb1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, tlb1);
    btnRefresh = addActionButton("btnRefresh", actRefresh);
    btnUpload = addActionButton("btnUpload", actUpload);
    btnUploadall = addActionButton("btnUploadall", actUploadAll);
    btnRollback = addActionButton("btnRollback", actRollBack);
    btnConfig = addActionButton("btnConfig", actConfig);
    btnAbout = addActionButton("btnAbout", actAbout);
    btnExit = addActionButton("btnExit", actExit);
    btn1 = addToolButton("btn1", iconVerdictUndetermined, QString());
    // A widget on a toolbar is hidden through the action that holds its place.
    for (QAction* place : tlb1->actions())
        if (tlb1->widgetForAction(place) == btn1)
            place->setVisible(false);
    connect(btn1, &QToolButton::clicked, this, &TfMain::btn1Click);
}

FileGridView* TfMain::createGrid(const char* name, FileGridModel* model) {
    auto* grid = new FileGridView;
    grid->setObjectName(QLatin1String(name));
    grid->setModel(model);
    setColumnWidths(grid);
    return grid;
}

void TfMain::createGrids() {
    localModel = new LocalGridModel(state, this);
    remoteModel = new RemoteGridModel(state, this);
    sgLocal = createGrid("sgLocal", localModel);
    sgRemote = createGrid("sgRemote", remoteModel);
    // A click on the row already selected counts as well: it selects the remote twin again.
    connect(sgLocal->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!updatingGrids)
            sgLocalClick();
    });
    connect(sgLocal, &QAbstractItemView::clicked, this, &TfMain::sgLocalClick);

    Splitter1 = new QSplitter(Qt::Horizontal);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(sgLocal);
    Splitter1->addWidget(sgRemote);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({kLocalGridWidth, kClientWidth - kLocalGridWidth - kSplitterWidth});
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = Splitter1->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (total > 0)
            localShare = double(sizes.value(0)) / total;
    });

    lstLog = new QListWidget;
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setSelectionMode(QAbstractItemView::SingleSelection);

    splVert = new QSplitter(Qt::Vertical, this);
    splVert->setObjectName(QStringLiteral("splVert"));
    splVert->setHandleWidth(kSplitterWidth);
    splVert->setChildrenCollapsible(false);
    splVert->addWidget(Splitter1);
    splVert->addWidget(lstLog);
    splVert->setStretchFactor(0, 1);
    splVert->setStretchFactor(1, 0);
    splVert->setSizes({kClientHeight - kToolBarHeight - kLogHeight - kSplitterWidth, kLogHeight});

    // The progress panel sits below the log while an operation runs and takes no room otherwise.
    pnlRun = new ProgressPanel(state.translator, state.cancel);
    connect(pnlRun, &ProgressPanel::entriesUploaded, this, &TfMain::showUploadedEntries);
    runner = new BackgroundRunner(state, pnlRun, this);
    connect(runner, &BackgroundRunner::runningChanged, this, &TfMain::holdCommands);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlCentral"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(splVert, 1);
    column->addWidget(pnlRun);
    setCentralWidget(central);
}

void TfMain::createMenus() {
    pmLocal = new QMenu(this);
    pmLocal->setObjectName(QStringLiteral("pmLocal"));
    Uploadfile1 = addLinkedItem(pmLocal, "Uploadfile1", actUpload);
    UploadALL1 = addLinkedItem(pmLocal, "UploadALL1", actUploadAll);
    pmLocal->addSeparator();
    refresh1 = addLinkedItem(pmLocal, "refresh1", actRefresh);
    Excludefile1 = makeMenuItem(pmLocal, "Excludefile1", QStringLiteral("Exclude file"));
    Excludefile1->setEnabled(false);
    connect(Excludefile1, &QAction::triggered, this, &TfMain::Excludefile1Click);
    MIShowItemsSel =
        makeMenuItem(pmLocal, "MIShowItemsSel", QStringLiteral("Show only to be uploaded files"));
    pmLocal->addSeparator();
    actRollBack1 = addLinkedItem(pmLocal, "actRollBack1", actRollBack);
    connect(MIShowItemsSel, &QAction::triggered, this, &TfMain::MIShowItemsSelClick);
    connect(sgLocal, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmLocal->popup(sgLocal->viewport()->mapToGlobal(pos)); });

    pmRemote = new QMenu(this);
    pmRemote->setObjectName(QStringLiteral("pmRemote"));
    Refresh2 = makeMenuItem(pmRemote, "Refresh2", QStringLiteral("Refresh"));
    connect(Refresh2, &QAction::triggered, this, &TfMain::Refresh2Click);
    pmRemote->addSeparator();
    RemoveFromServer1 = makeMenuItem(pmRemote, "RemoveFromServer1", QStringLiteral("Remove from server"));
    connect(RemoveFromServer1, &QAction::triggered, this, &TfMain::RemoveFromServer1Click);
    MIShowOnlyOnServer =
        makeMenuItem(pmRemote, "MIShowOnlyOnServer", QStringLiteral("Show only files only on the server"));
    connect(MIShowOnlyOnServer, &QAction::triggered, this, &TfMain::MIShowOnlyOnServerClick);
    connect(sgRemote, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmRemote->popup(sgRemote->viewport()->mapToGlobal(pos)); });
}

void TfMain::FormCreate() {
    runEngineStep([this] { settingsFileExisted = initApplication(state); });
    // The site used last is read here, before anything is shown of the Default one.
    if (openLastSite())
        settingsFileExisted = true;
    if (const int startWidth = startupWindowWidth(screenWidths()); startWidth > 0)
        resize(startWidth, height());
    // What the user left of the window's layout last time wins over the size and place of a first
    // start, which is the middle of the screen.
    if (!restoreLayout())
        centreOnScreen(this);
    updateRemoteGrid();
    updateLocalGrid();
    checkRollBackAvailable();
    retranslateWindow();
    // Attached now, the log shows the start-up's lines as the check writes them.
    logTarget = std::make_unique<LogListTarget>(lstLog);
    state.ActivityLog.attachTarget(logTarget.get());
    showAllLocalEntries();
    // Tab goes from grid to grid to the log and round again.
    setTabOrder(sgLocal, sgRemote);
    setTabOrder(sgRemote, lstLog);
    sgLocal->setFocus();
}

void TfMain::startUp() {
    // Closed before its start-up got its turn (the install test closes it at once): nothing to do.
    if (!isVisible())
        return;
    // A first start, or settings whose last test failed: the settings dialog comes before anything
    // else; the connection check follows whatever the user did there.
    if (!settingsFileExisted || !state.settings.lSucesfullFTPConnect)
        runEngineStep([this] { openSettingsDialog(state, this); });
    runStartupCheck();
    updateRemoteGrid();
    showAllLocalEntries();
    checkRollBackAvailable();
    emit startUpFinished();
}

void TfMain::arrangeGrids() {
    const int total = Splitter1->width() - Splitter1->handleWidth();
    const int localWidth = localShare > 0.0 ? roundHalfToEven(total * localShare)
                                            : roundHalfToEven(width() / 2.0) + kLocalGridExtraWidth;
    Splitter1->setSizes({localWidth, std::max(0, total - localWidth)});
    sgRemote->fitNameColumn();
    sgLocal->fitNameColumn();
}

void TfMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    arrangeGrids();
}

// An operation in progress is cancelled first, when the user agrees; the window closes once the
// worker has stopped.
void TfMain::closeEvent(QCloseEvent* event) {
    if (runner->busy()) {
        event->ignore();
        if (closeAfterRun)
            return;
        const int answer = state.ui.showQuestionDlg(
            state.translator.translateText(QStringLiteral("Exit")),
            state.translator.translateText(
                QStringLiteral("An operation is still running. Cancel it and close the window?")),
            mtConfirmation, mbYes | mbNo, mbNo);
        if (answer != mrYes || !runner->busy())
            return;
        closeAfterRun = true;
        state.cancel.request();
        return;
    }
    saveLayout();
    QMainWindow::closeEvent(event);
}

// A window shown for the first time has laid its grids out only now: their client widths are known.
void TfMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    arrangeGrids();
}

// Which remote entries only the server has depends on the local list as well: the remote grid
// follows every change of either.
void TfMain::updateLocalGrid() {
    updateGrid(sgLocal, localModel);
    updateExcludeItem();
    sbMain->showVerdictCounts();
    updateGrid(sgRemote, remoteModel);
    sbMain->showOnlyOnServerCount(remoteModel->onlyOnServerCount());
}

void TfMain::updateRemoteGrid() {
    updateGrid(sgRemote, remoteModel);
    sbMain->showOnlyOnServerCount(remoteModel->onlyOnServerCount());
    sbMain->showConnection();
}

// A grid keeps a selected row while it has entries, at the same place as before where it can.
void TfMain::updateGrid(QTableView* grid, FileGridModel* model) {
    const int row = grid->currentIndex().row();
    model->update();
    if (model->rowCount() == 0)
        return;
    const bool wasUpdating = std::exchange(updatingGrids, true);
    grid->setCurrentIndex(model->index(std::clamp(row, 0, model->rowCount() - 1), colName));
    updatingGrids = wasUpdating;
}

void TfMain::checkRollBackAvailable() {
    enableCommand(actRollBack, hasBackupArchive(state.settings));
}

// The check's flag is the worker's while an operation runs: it is read only between operations.
bool TfMain::commandMayStart() const {
    return !runner->busy() && !state.connectionCheckRunning;
}

bool TfMain::operationRunning() const {
    return runner->busy();
}

RunOutcome TfMain::runOperation(const QString& caption, const std::function<void()>& work) {
    if (closeAfterRun)
        return RunOutcome{false, true, QString()};
    const RunOutcome outcome = runner->run(state.translator.translateText(caption), work);
    if (!outcome.completed && !outcome.cancelled && !outcome.error.isEmpty())
        showRunError(outcome.error);
    if (closeAfterRun)
        QTimer::singleShot(0, this, &QWidget::close);
    return outcome;
}

void TfMain::holdCommands(bool running) {
    const QList<QAction*> commands = {actUpload,         actRefresh,        actUploadAll, actRollBack,
                                      actConfig,         Refresh2,          Excludefile1, MIShowItemsSel,
                                      RemoveFromServer1, MIShowOnlyOnServer};
    if (running) {
        heldCommands.clear();
        for (QAction* command : commands) {
            heldCommands.insert(command, command->isEnabled());
            command->setEnabled(false);
        }
        return;
    }
    const QHash<QAction*, bool> held = std::exchange(heldCommands, {});
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        it.key()->setEnabled(it.value());
}

void TfMain::enableCommand(QAction* action, bool enabled) {
    if (runner->busy())
        heldCommands.insert(action, enabled);
    else
        action->setEnabled(enabled);
}

void TfMain::showUploadedEntries(const QList<int>& localIndexes) {
    localModel->markUploaded(localIndexes);
}

void TfMain::runStartupCheck() {
    runOperation(QStringLiteral("Testing connection to FTP server"),
                 [this] { runConnectionCheck(state, state.settings.FTPParams); });
}

// The box is gone once closed; the log keeps what it said.
void TfMain::showRunError(const QString& message) {
    QString line = message;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    state.ActivityLog.addLog(QStringLiteral("Error: ") + line.simplified());
    runEngineStep([&message] { throw KestruneError(message); });
}

bool TfMain::runEngineStep(const std::function<void()>& step) {
    return runGuarded(state.ui, step);
}
