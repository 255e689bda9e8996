// The handlers of the main window's commands: selection, refresh, filter, the three commands that
// change the server, and the toolbar's own buttons.

#include "ui/MainWindow.h"

#include "util/CipherSelfTest.h"

#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/DisplayList.h"
#include "engine/EntryPaths.h"
#include "engine/LocalScan.h"
#include "engine/Reconnect.h"
#include "engine/RemoteListing.h"
#include "engine/RemoteRemoval.h"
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
#include <QItemSelectionModel>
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

// Toolbar buttons take no focus, so the focus still tells which grid the user works in. A session
// that is not in its remote folder gets a new connection check instead, which reloads both lists.
void TfMain::actRefreshExecute() {
    if (!commandMayStart())
        return;
    if (state.FTPSession->FTPConnectionState() != FCOK) {
        recheckConnection();
        return;
    }
    QWidget* focused = focusWidget();
    if (focused == sgLocal)
        reloadLocalList();
    if (focused == sgRemote)
        reloadRemoteList();
}

void TfMain::Refresh2Click() {
    if (!commandMayStart())
        return;
    if (state.FTPSession->FTPConnectionState() != FCOK) {
        recheckConnection();
        return;
    }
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
    const RunOutcome outcome = runOperation(QStringLiteral("Refresh grid"), [this] {
        reconnectFirst();
        refreshRemoteList(state);
    });
    if (!outcome.completed && !outcome.cancelled)
        return false;
    sgRemote->clearSort();
    updateRemoteGrid();
    return outcome.completed;
}

// As at the start: the check reloads both lists, and logs (and shows in a box, for a failed
// connection) why the server cannot be used.
void TfMain::recheckConnection() {
    runStartupCheck();
    showAllLocalEntries();
    updateRemoteGrid();
}

bool TfMain::sessionUsable() {
    if (state.FTPSession->FTPConnectionState() != FCOK)
        recheckConnection();
    switch (state.FTPSession->FTPConnectionState()) {
    case FCOK:
        return true;
    case FCInitDirNOTExists:
        // A translation that does not fit its placeholders is shown as the error instead.
        runEngineStep([this] {
            showRunError(state.translator.formatTranslated(
                QStringLiteral(
                    "The remote folder %s does not exist on the FTP server. Create it with \"Test FTP "
                    "settings\" in the settings, or choose another folder there."),
                {state.FTPSession->FTPConnectionParams().RemoteFolder}));
        });
        return false;
    default:
        return false;
    }
}

void TfMain::reconnectFirst() {
    MainStatusBar* bar = sbMain;
    reconnectBeforeCommand(state, [bar] {
        QMetaObject::invokeMethod(
            bar, [bar] { bar->showReconnecting(); }, Qt::QueuedConnection);
    });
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

// The engine reads again only the folders the upload changed, on both sides, cancelled or not;
// after an error the grids are still brought up to date with the lists as the engine left them.
// The grids keep their sort: only the rows of those folders change.
void TfMain::actUploadExecute() {
    if (!commandMayStart() || !sessionUsable())
        return;
    const int index = selectedLocalEntryIndex();
    const bool sends = index >= 0 && isToBeUploaded(state.LocalFileList.at(index).Action);
    QElapsedTimer clock;
    clock.start();
    RunTallyScope tally(state.ActivityLog, logTarget.get());
    const RunOutcome outcome = runOperation(QStringLiteral("Upload file"), [this, index] {
        reconnectFirst();
        if (index >= 0)
            uploadFile(state, index);
        else
            loadLocalFileList(state);
    });
    if (outcome.completed || outcome.cancelled)
        showAllLocalEntries();
    else
        updateLocalGrid();
    updateRemoteGrid();
    checkRollBackAvailable();
    if (sends)
        reportUploadFile(tally.counts(), outcome, clock.elapsed());
}

// A run that ended early may still have left its archive, so Roll Back is looked at either way.
// With the setting on, the run also removes what is only on the server: exactly what the question
// listed, or nothing at all.
void TfMain::actUploadAllExecute() {
    if (!commandMayStart() || !sessionUsable())
        return;
    const bool removing = state.settings.lDeleteRemote;
    const QStringList removals = removing ? removalPaths(state, planRemovalOfAll(state)) : QStringList();
    if (!confirmUploadAll(removals))
        return;
    QElapsedTimer clock;
    clock.start();
    RunTallyScope tally(state.ActivityLog, logTarget.get());
    // A cancelled run reloads both lists before it ends.
    const RunOutcome outcome = runOperation(QStringLiteral("Upload All"), [this, removing, &removals] {
        reconnectFirst();
        uploadAll(state, removing, removing ? &removals : nullptr);
    });
    if (outcome.completed || outcome.cancelled)
        showAllLocalEntries();
    else
        updateLocalGrid();
    updateRemoteGrid();
    checkRollBackAvailable();
    reportUploadAll(tally.counts(), outcome, clock.elapsed());
}

void TfMain::MIShowOnlyOnServerClick() {
    if (!commandMayStart())
        return;
    remoteModel->setShowOnlyOnServer(!remoteModel->showsOnlyOnServer());
    showRemoteFilterState();
    updateRemoteGrid();
}

// The selected rows that only the server has; a folder takes everything below it along. What a
// removal would leave (links, folders not listed completely) is said in the log.
void TfMain::RemoveFromServer1Click() {
    if (!commandMayStart())
        return;
    QList<int> indexes;
    for (const QModelIndex& row : sgRemote->selectionModel()->selectedRows(colName)) {
        const int index = remoteModel->fileListIndex(row.row());
        if (remoteModel->isOnlyOnServer(index))
            indexes.append(index);
    }
    if (indexes.isEmpty() &&
        remoteModel->isOnlyOnServer(remoteModel->fileListIndex(sgRemote->currentIndex().row())))
        indexes.append(remoteModel->fileListIndex(sgRemote->currentIndex().row()));
    const RemovalPlan plan = planRemoval(state, indexes);
    if (plan.isEmpty()) {
        runEngineStep([this] {
            state.translator.translatedMessageDlg(
                state.ui,
                QStringLiteral(
                    "Nothing selected can be removed: select entries marked \"Only on the server\"."),
                mtInformation, mbOK, 0);
        });
        return;
    }
    if (!sessionUsable() || !confirmRemoval(removalPaths(state, plan)))
        return;
    QElapsedTimer clock;
    clock.start();
    int removed = 0;
    const RunOutcome outcome = runOperation(QStringLiteral("Remove from server"), [this, &indexes, &removed] {
        reconnectFirst();
        removed = removeFromServer(state, indexes);
    });
    if (outcome.completed || outcome.cancelled)
        showAllLocalEntries();
    else
        updateLocalGrid();
    updateRemoteGrid();
    checkRollBackAvailable();
    if (outcome.completed)
        reportRun(QStringLiteral("Remove from server: %d entries removed, %s s"),
                  {removed, secondsText(clock.elapsed())});
}

void TfMain::actRollBackExecute() {
    if (!commandMayStart() || !sessionUsable() || !confirmRollBack())
        return;
    QElapsedTimer clock;
    clock.start();
    RunTallyScope tally(state.ActivityLog, logTarget.get());
    RollbackResult result = RollbackResult::incomplete;
    // A rollback that got through its steps, failed ones included, or was cancelled, has reloaded
    // both lists.
    RunOutcome outcome = runOperation(QStringLiteral("Roll Back"), [this, &result] {
        reconnectFirst();
        result = rollBackLastUpload(state);
    });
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
