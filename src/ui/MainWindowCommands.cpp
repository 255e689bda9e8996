// The handlers of the main window's commands: selection, refresh, filter, the three commands that
// change the server, and the toolbar's own buttons.

#include "ui/MainWindow.h"

#include "util/CipherSelfTest.h"

#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/DisplayList.h"
#include "engine/EntryPaths.h"
#include "engine/LocalScan.h"
#include "engine/RemoteListing.h"
#include "engine/Rollback.h"
#include "engine/RunTally.h"
#include "engine/Upload.h"
#include "ui/AboutBox.h"
#include "ui/BackgroundRunner.h"
#include "ui/FileGridModels.h"
#include "ui/FileGridView.h"
#include "ui/LogListTarget.h"
#include "ui/MainStatusBar.h"
#include "ui/SettingsDialog.h"

#include <QAction>
#include <QElapsedTimer>
#include <QListWidget>

int TfMain::selectedLocalEntryIndex() const {
    return localModel->fileListIndex(sgLocal->currentIndex().row());
}

void TfMain::sgLocalClick() {
    const TFldList* entry = localModel->entryAt(sgLocal->currentIndex().row());
    if (entry == nullptr)
        return;
    // The remote grid's own copy: a worker may be changing the state's list.
    const int remoteRow = remoteModel->rowOfFileListIndex(findFileEntry(remoteModel->shownList(), *entry));
    if (remoteRow >= 0)
        sgRemote->setCurrentIndex(remoteModel->index(remoteRow, colName));
    enableCommand(actUpload, isToBeUploaded(entry->Action));
    updateExcludeItem();
}

// Toolbar buttons take no focus, so the focus still tells which grid the user works in.
void TfMain::actRefreshExecute() {
    if (!commandMayStart() || reconnectClosedSession())
        return;
    QWidget* focused = focusWidget();
    if (focused == sgLocal)
        reloadLocalList();
    if (focused == sgRemote)
        reloadRemoteList();
}

void TfMain::Refresh2Click() {
    if (!commandMayStart() || reconnectClosedSession())
        return;
    reloadRemoteList();
}

// A reloaded grid shows its list in list order again, whatever column sorted it.
bool TfMain::reloadLocalList() {
    if (!runOperation(QStringLiteral("Refresh grid"), [this] { loadLocalFileList(state); }).completed)
        return false;
    sgLocal->clearSort();
    showAllLocalEntries();
    return true;
}

// The session may have been left in another folder (a run that failed half-way): the listing
// starts from the remote base folder, as the verdicts expect. A cancelled listing still shows what
// it got, with its unlisted folders marked as such.
bool TfMain::reloadRemoteList() {
    const RunOutcome outcome =
        runOperation(QStringLiteral("Refresh grid"), [this] { refreshRemoteList(state); });
    if (!outcome.completed && !outcome.cancelled)
        return false;
    sgRemote->clearSort();
    updateRemoteGrid();
    return outcome.completed;
}

// A session the server closed (a restart, an idle timeout) stays closed until a new connection
// check; a refresh makes that check with the saved settings, which reloads both lists.
bool TfMain::reconnectClosedSession() {
    if (state.FTPSession->isConnected())
        return false;
    runStartupCheck();
    showAllLocalEntries();
    updateRemoteGrid();
    return true;
}

// A load of the local list shows all entries, so the item's caption then offers the filter.
void TfMain::showAllLocalEntries() {
    ShowFiles = SFAll;
    showFilterState();
    updateLocalGrid();
}

void TfMain::MIShowItemsSelClick() {
    if (!commandMayStart())
        return;
    if (ShowFiles == SFToBeuploaded) {
        fillDisplayListAll(state);
        ShowFiles = SFAll;
    } else {
        fillDisplayListToBeUploaded(state);
        ShowFiles = SFToBeuploaded;
    }
    showFilterState();
    updateLocalGrid();
}

// After an error the grids are still brought up to date with the lists as the engine left them.
void TfMain::actUploadExecute() {
    if (!commandMayStart())
        return;
    const int index = selectedLocalEntryIndex();
    const bool done = runOperation(QStringLiteral("Upload file"), [this, index] {
                          if (index >= 0)
                              uploadFile(state, index);
                          loadLocalFileList(state);
                      }).completed;
    if (done)
        showAllLocalEntries();
    else
        updateLocalGrid();
    updateRemoteGrid();
}

// A run that ended early may still have left its archive, so Roll Back is looked at either way.
void TfMain::actUploadAllExecute() {
    if (!commandMayStart() || !confirmUploadAll())
        return;
    QElapsedTimer clock;
    clock.start();
    RunTallyScope tally(state.ActivityLog, logTarget.get());
    // A cancelled run reloads both lists before it ends.
    const RunOutcome outcome = runOperation(QStringLiteral("Upload All"), [this] { uploadAll(state); });
    if (outcome.completed || outcome.cancelled)
        showAllLocalEntries();
    else
        updateLocalGrid();
    updateRemoteGrid();
    checkRollBackAvailable();
    reportUploadAll(tally.counts(), outcome, clock.elapsed());
}


void TfMain::actRollBackExecute() {
    if (!commandMayStart() || !confirmRollBack())
        return;
    QElapsedTimer clock;
    clock.start();
    RunTallyScope tally(state.ActivityLog, logTarget.get());
    RollbackResult result = RollbackResult::incomplete;
    // A rollback that got through its steps, failed ones included, or was cancelled, has reloaded
    // both lists.
    RunOutcome outcome =
        runOperation(QStringLiteral("Roll Back"), [this, &result] { result = rollBackLastUpload(state); });
    if (outcome.completed || outcome.cancelled)
        showAllLocalEntries();
    else
        updateLocalGrid();
    updateRemoteGrid();
    checkRollBackAvailable();
    outcome.completed = outcome.completed && result == RollbackResult::restored;
    if (result != RollbackResult::nothingToRestore || outcome.cancelled)
        reportRollBack(tally.counts(), outcome, clock.elapsed());
}

// Saved settings mean a new connection check. The dialog's own connection test may have replaced
// the session and both lists even when nothing was saved, so the grids are brought up to date
// either way.
void TfMain::btnConfigClick() {
    if (!commandMayStart())
        return;
    bool saved = false;
    runEngineStep([this, &saved] { saved = openSettingsDialog(state, this); });
    if (saved)
        runStartupCheck();
    showAllLocalEntries();
    updateRemoteGrid();
    checkRollBackAvailable();
}

void TfMain::btnAboutClick() {
    if (!commandMayStart())
        return;
    runEngineStep([this] { showAboutBox(state, this); });
}

// The hidden test button: the cipher's round trip, then a text there and back, each result shown
// as it is, untranslated.
void TfMain::btn1Click() {
    if (!commandMayStart())
        return;
    runEngineStep([this] { showSelfTestResults(); });
}

void TfMain::showSelfTestResults() {
    showMessageDlg(state.ui, runBlowfishSelfTest() ? QStringLiteral("success") : QStringLiteral("?"),
                   mtCustom, mbOK, 0);
    const QString hex = encryptTextToHex(QByteArrayLiteral("test"), kSelfTestKey, kSelfTestVector);
    showMessageDlg(state.ui, hex, mtCustom, mbOK, 0);
    showMessageDlg(state.ui, QString::fromUtf8(decryptHexToText(hex, kSelfTestKey, kSelfTestVector)),
                   mtCustom, mbOK, 0);
}

void TfMain::btnExitClick() {
    close();
}
