// The main window before and after the runs that change the server: the questions they ask, what
// they report when done, and "Exclude file", which changes the settings from the local grid.

#include "ui/MainWindow.h"

#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "engine/InitApplication.h"
#include "engine/LocalScan.h"
#include "engine/RunManifest.h"
#include "engine/RunTally.h"
#include "engine/SevenZipArchive.h"
#include "settings/ExcludedFolders.h"
#include "settings/SettingsFile.h"
#include "translation/MessageFormat.h"
#include "ui/BackgroundRunner.h"
#include "ui/FileGridModels.h"
#include "ui/FileGridView.h"
#include "ui/MainStatusBar.h"
#include "ui/UserPreferences.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace {


// The moment in the archive's name (YYYYMMDD_HHMMSS.7z) in the user's format, else the name itself.
QString archiveDateText(const QString& archivePath) {
    const QFileInfo archive(archivePath);
    const QDateTime made =
        QDateTime::fromString(archive.completeBaseName(), QStringLiteral("yyyyMMdd_HHmmss"));
    return made.isValid() ? QLocale::system().toString(made, QLocale::ShortFormat) : archive.fileName();
}

} // namespace

// Asked once there is more than one file to send, unless the user said not to ask again; always
// asked when the run is to remove anything from the server.
bool TfMain::confirmUploadAll(const QStringList& removals) {
    if (!confirmUploadAllEnabled() && removals.isEmpty())
        return true;
    int newFiles = 0;
    int changedFiles = 0;
    QStringList items;
    for (const TFldList& entry : state.LocalFileList) {
        if (!isToBeUploaded(entry.Action))
            continue;
        const QString path = state.FolderTable.getFolderName(entry.FldID) + entry.FName;
        items.append(QString(entry.Action) + QStringLiteral("  ") + path +
                     (entry.isDirectory() ? QStringLiteral("/") : QString()));
        if (!entry.isDirectory())
            ++(entry.Action == kActionNew ? newFiles : changedFiles);
    }
    if (newFiles + changedFiles <= 1 && removals.isEmpty())
        return true;
    for (const QString& path : removals)
        items.append(QStringLiteral("-  ") + path);
    RunQuestion question;
    question.caption = state.translator.translateText(QStringLiteral("Upload All"));
    // A translation that does not fit its placeholders is shown as an error, and nothing starts.
    if (!runEngineStep([this, &question, newFiles, changedFiles, &removals] {
            question.question =
                removals.isEmpty()
                    ? state.translator.formatTranslated(
                          QStringLiteral(
                              "Upload %d new and %d changed files to the server? The server's copies "
                              "of the changed files are archived first."),
                          {newFiles, changedFiles})
                    : state.translator.formatTranslated(
                          QStringLiteral(
                              "Upload %d new and %d changed files to the server and remove %d entries "
                              "that are only on the server? The server's copies of the changed and "
                              "removed files are archived first."),
                          {newFiles, changedFiles, int(removals.size())});
        }))
        return false;
    question.items = items;
    // A removal is asked about every time.
    question.offerDontAskAgain = removals.isEmpty();
    const RunAnswer answer = runConfirmation(question);
    if (answer.dontAskAgain)
        setConfirmUploadAllEnabled(false);
    return answer.confirmed;
}

// Always asked, No being the default: what goes is archived, but gone from the site until put back.
bool TfMain::confirmRemoval(const QStringList& paths) {
    RunQuestion question;
    question.caption = state.translator.translateText(QStringLiteral("Remove from server"));
    if (!runEngineStep([this, &question, &paths] {
            question.question = state.translator.formatTranslated(
                QStringLiteral(
                    "Remove %d entries that are only on the server? Each file is archived first, so "
                    "that Roll Back can put it back."),
                {int(paths.size())});
        }))
        return false;
    question.items = paths;
    return runConfirmation(question).confirmed;
}

// Always asked: a rollback overwrites the server's files with older ones, and undoing a whole run
// removes what it added.
bool TfMain::confirmRollBack() {
    const QString archive = newestBackupArchive(state.settings);
    if (archive.isEmpty())
        return true;
    RunQuestion question;
    question.caption = state.translator.translateText(QStringLiteral("Roll Back"));
    if (!runEngineStep([this, &archive, &question] {
            const QStringList putBack = archivedUserFiles(archive);
            const std::optional<RunManifestContents> manifest = readRunManifest(archive);
            if (!manifest) {
                question.items = putBack;
                question.question = state.translator.formatTranslated(
                    QStringLiteral("Roll back the upload of %s? These %d files go back onto the server:"),
                    {archiveDateText(archive), static_cast<int>(question.items.size())});
                return;
            }
            const QStringList added = manifest->pathsOf(RunAction::added);
            const QStringList folders = manifest->pathsOf(RunAction::folderMade);
            for (const QString& path : putBack)
                question.items.append(QStringLiteral("<  ") + path);
            for (const QString& path : added)
                question.items.append(QStringLiteral("-  ") + path);
            for (const QString& path : folders)
                question.items.append(QStringLiteral("-  ") + path + u'/');
            question.question = state.translator.formatTranslated(
                QStringLiteral("Roll back the upload of %s? %d files go back onto the server (<), and the %d "
                               "files and %d folders the run added are removed (-), each file only if it has "
                               "not changed since and each folder once it is empty:"),
                {archiveDateText(archive), static_cast<int>(putBack.size()), static_cast<int>(added.size()),
                 static_cast<int>(folders.size())});
        }))
        return false;
    return runConfirmation(question).confirmed;
}

void TfMain::reportUploadAll(const RunTally& tally, const RunOutcome& outcome, qint64 milliseconds) {
    QString format = QStringLiteral("Upload All stopped by an error: %d files uploaded, %d folders created, "
                                    "%d files archived, %s s");
    if (outcome.completed)
        format = QStringLiteral("Upload All: %d files uploaded, %d folders created, %d files archived, %s s");
    else if (outcome.cancelled)
        format = QStringLiteral("Upload All cancelled: %d files uploaded, %d folders created, %d files archived, %s s");
    reportRun(format, {tally.filesUploaded(), tally.foldersCreated(), tally.filesArchived(),
                       secondsText(milliseconds)});
}

void TfMain::reportUploadFile(const RunTally& tally, const RunOutcome& outcome, qint64 milliseconds) {
    QString format = QStringLiteral("Upload file stopped by an error: %d files uploaded, %d folders created, "
                                    "%d files archived, %s s");
    if (outcome.completed)
        format =
            QStringLiteral("Upload file: %d files uploaded, %d folders created, %d files archived, %s s");
    else if (outcome.cancelled)
        format = QStringLiteral(
            "Upload file cancelled: %d files uploaded, %d folders created, %d files archived, %s s");
    reportRun(format,
              {tally.filesUploaded(), tally.foldersCreated(), tally.filesArchived(), secondsText(milliseconds)});
}

void TfMain::reportRollBack(const RunTally& tally, const RunOutcome& outcome, qint64 milliseconds) {
    // What an undone run had added is told only when there was any: an older archive's rollback
    // reads as it always did.
    if (tally.filesRemoved() > 0 || tally.filesLeft() > 0) {
        QString format = QStringLiteral("Roll Back incomplete: %d files put back, %d added files removed, "
                                        "%d changed since the run and left, %s s");
        if (outcome.completed)
            format = QStringLiteral("Roll Back: %d files put back, %d added files removed, %d changed since "
                                    "the run and left, %s s");
        else if (outcome.cancelled)
            format = QStringLiteral("Roll Back cancelled: %d files put back, %d added files removed, "
                                    "%d changed since the run and left, %s s");
        reportRun(format, {tally.filesUploaded(), tally.filesRemoved(), tally.filesLeft(),
                           secondsText(milliseconds)});
        return;
    }
    QString format = QStringLiteral("Roll Back incomplete: %d files put back, %s s");
    if (outcome.completed)
        format = QStringLiteral("Roll Back: %d files put back, %s s");
    else if (outcome.cancelled)
        format = QStringLiteral("Roll Back cancelled: %d files put back, %s s");
    reportRun(format, {tally.filesUploaded(), secondsText(milliseconds)});
}

// The log keeps its lines in English; the status bar speaks the user's language.
void TfMain::reportRun(const QString& format, const QVariantList& arguments) {
    state.ActivityLog.addLog(formatMessage(format, arguments));
    sbMain->showRunSummary(format, arguments);
}

// Offered on a folder row that is not excluded yet.
void TfMain::updateExcludeItem() {
    const TFldList* entry = localModel->entryAt(sgLocal->currentIndex().row());
    enableCommand(Excludefile1, entry != nullptr && entry->isDirectory() && entry->Action != kActionExcluded);
}

// The folder joins the excluded folders, the settings file is written, and the local list is
// loaded again so that the folder and everything in it show as excluded.
void TfMain::Excludefile1Click() {
    const TFldList* entry = localModel->entryAt(sgLocal->currentIndex().row());
    if (!commandMayStart() || entry == nullptr || !entry->isDirectory())
        return;
    const QString folder = state.FolderTable.getFolderName(entry->FldID) + entry->FName;
    QStringList excluded = parseExcludedFolders(state.settings.lExcludedFolders);
    if (!excluded.contains(folder))
        excluded.append(folder);
    AppSettings changed = state.settings;
    changed.lExcludedFolders = buildExcludedFolders(excluded);
    if (!runEngineStep([this, &changed] { saveCurrentSite(state, changed); }))
        return;
    state.settings = changed;
    reloadLocalList();
}
