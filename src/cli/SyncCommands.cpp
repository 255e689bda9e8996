#include "cli/SyncCommands.h"

#include "util/ConsoleUserInterface.h"
#include "cli/PrintingLogTarget.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/Rollback.h"
#include "engine/Upload.h"
#include "settings/SettingsFile.h"
#include "util/Errors.h"

namespace {

const QStringList kCommands{QStringLiteral("status"), QStringLiteral("remote"), QStringLiteral("upload"),
                            QStringLiteral("upload-all"), QStringLiteral("rollback")};

QString relativePathOf(const AppState& state, const TFldList& entry) {
    const QString path = state.FolderTable.getFolderName(entry.FldID) + entry.FName;
    return entry.isDirectory() ? path + u'/' : path;
}

int printStatus(const AppState& state) {
    for (const TFldList& entry : state.LocalFileList)
        printLine(QString(entry.Action) + u' ' + relativePathOf(state, entry));
    return kSyncSucceeded;
}

int printRemote(const AppState& state) {
    for (const TFldList& entry : state.RemoteFileList) {
        const QString date = fromTDateTime(entry.FDate).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        printLine(QStringLiteral("%1 %2 %3 %4")
                      .arg(QChar(entry.isDirectory() ? u'd' : u'f'))
                      .arg(entry.FSize)
                      .arg(date, relativePathOf(state, entry)));
    }
    return kSyncSucceeded;
}

int indexOfLocalEntry(const AppState& state, const QString& file) {
    const TFileList& list = state.LocalFileList;
    for (int i = 0; i < list.count(); ++i) {
        const QString path = relativePathOf(state, list.at(i));
        if (path == file || (list.at(i).isDirectory() && path.chopped(1) == file))
            return i;
    }
    return -1;
}

int uploadOne(AppState& state, const QString& file) {
    const int index = indexOfLocalEntry(state, file);
    if (index < 0) {
        printError(QStringLiteral("%1: no such entry in the local folder").arg(file));
        return kSyncFailed;
    }
    const QChar verdict = state.LocalFileList.at(index).Action;
    uploadFile(state, index);
    // The file asked for was not sent: the script is told so by the status as well.
    if (!isToBeUploaded(verdict)) {
        printError(QStringLiteral("%1: nothing to upload (verdict %2)").arg(file, verdict));
        return kSyncFailed;
    }
    return kSyncSucceeded;
}

int rollBack(AppState& state) {
    switch (rollBackLastUpload(state)) {
    case RollbackResult::nothingToRestore:
        printError(QStringLiteral("No backup archive to roll back"));
        return kSyncFailed;
    case RollbackResult::incomplete:
        printError(QStringLiteral("The rollback was not complete; the archive keeps its name"));
        return kSyncFailed;
    case RollbackResult::restored:
        break;
    }
    return kSyncSucceeded;
}

int runCommand(AppState& state, const SyncRequest& request) {
    if (request.command == u"status")
        return printStatus(state);
    if (request.command == u"remote")
        return printRemote(state);
    if (request.command == u"upload")
        return uploadOne(state, request.file);
    if (request.command == u"upload-all") {
        uploadAll(state);
        return kSyncSucceeded;
    }
    return rollBack(state);
}

// The connection check shows a failed connection itself; every other way of not getting into the
// remote folder is said here.
void reportNoConnection(const TFTPNonThrd& session) {
    switch (session.FTPConnectionState()) {
    case FCConnectionFailed:
        return;
    case FCParamsError:
        printError(QStringLiteral("No FTP host is set in the settings"));
        return;
    default:
        printError(
            session.FTErrorMessage().isEmpty()
                ? QStringLiteral("Connection to FTP server failed.")
                : QString(session.FTErrorMessage()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

bool loadSettingsFile(AppState& state, const SyncRequest& request) {
    if (loadSettings(state.settings, request.configFile))
        return true;
    printError(QStringLiteral("%1: no such settings file").arg(request.configFile));
    return false;
}

// status and remote print data on standard output: their log lines must not mix with the rows.
bool printsData(const SyncRequest& request) {
    return request.command == u"status" || request.command == u"remote";
}

} // namespace

QString syncUsage() {
    return QStringLiteral(
        "Usage: kestrune-sync [--config FILE] status|remote|upload FILE|upload-all|rollback");
}

std::optional<SyncRequest> parseSyncArguments(const QStringList& arguments, QString* error) {
    SyncRequest request;
    QStringList words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) != u"--config") {
            words.append(arguments.at(i));
        } else if (i + 1 < arguments.size()) {
            request.configFile = arguments.at(++i);
        } else {
            *error = QStringLiteral("--config needs a file name");
            return std::nullopt;
        }
    }
    if (words.isEmpty() || !kCommands.contains(words.first())) {
        *error = words.isEmpty() ? QStringLiteral("No command given")
                                 : QStringLiteral("Unknown command: %1").arg(words.first());
        return std::nullopt;
    }
    request.command = words.takeFirst();
    const qsizetype wanted = request.command == u"upload" ? 1 : 0;
    if (words.size() != wanted) {
        *error = wanted ? QStringLiteral("upload needs the path of one local file")
                        : QStringLiteral("%1 takes no further arguments").arg(request.command);
        return std::nullopt;
    }
    if (wanted)
        request.file = words.first();
    return request;
}

int runSync(const SyncRequest& request, const QString& programFolder) {
    ConsoleUserInterface ui;
    AppState state(ui);
    PrintingLogTarget logTarget(printsData(request));
    state.ActivityLog.attachTarget(&logTarget);
    int result = kSyncFailed;
    try {
        setDefaultSettings(state.settings, programFolder);
        if (!loadSettingsFile(state, request))
            return kSyncFailed;
        runConnectionCheck(state, state.settings.FTPParams);
        if (state.FTPSession->FTPConnectionState() != FCOK) {
            reportNoConnection(*state.FTPSession);
            return kSyncNotConnected;
        }
        // Without the top of the remote folder every verdict would be a guess.
        if (!state.RemoteFileList.isListed()) {
            printError(QStringLiteral("The remote folder could not be listed"));
            return kSyncNotConnected;
        }
        result = runCommand(state, request);
    } catch (const KestruneError& error) {
        printError(error.message());
        result = kSyncFailed;
    }
    // A listing or a rename that failed on the way was shown as an error box, not raised.
    return ui.errorsShown() > 0 ? kSyncFailed : result;
}
