#include "cli/SyncCommands.h"

#include "cli/Interrupt.h"
#include "cli/PrintingLogTarget.h"
#include "cli/TerminalProgress.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/ConnectionPool.h"
#include "engine/InitApplication.h"
#include "engine/Reconnect.h"
#include "engine/RemoteOnly.h"
#include "engine/RemoteRemoval.h"
#include "engine/Rollback.h"
#include "engine/RunTally.h"
#include "engine/Sites.h"
#include "engine/Upload.h"
#include "protocols/RemoteSessionFactory.h"
#include "settings/SettingsFile.h"
#include "translation/MessageFormat.h"
#include "util/CertificateFingerprint.h"
#include "util/ConsoleUserInterface.h"
#include "util/Errors.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <optional>

namespace {

const QStringList kCommands{QStringLiteral("status"), QStringLiteral("remote"),
                            QStringLiteral("upload"), QStringLiteral("upload-all"),
                            QStringLiteral("remove"), QStringLiteral("rollback"),
                            QStringLiteral("trust"),  QStringLiteral("sites")};

QString relativePathOf(const AppState& state, const TFldList& entry) {
    const QString path = state.FolderTable.getFolderName(entry.FldID) + entry.FName;
    return entry.isDirectory() ? path + u'/' : path;
}

// A name is one field of a line: not even a line break of its own may pass.
QString shownPathOf(const AppState& state, const TFldList& entry) {
    return escapeControlCharacters(relativePathOf(state, entry));
}

RemoteOnlyEntries remoteOnlyOf(const AppState& state) {
    return RemoteOnlyEntries(state.settings, state.FolderTable, state.LocalFileList, state.RemoteFileList);
}

// The entries only on the server come after every local one, "-" standing where a verdict would,
// so that a script reading the verdicts of the plain status reads the same lines first.
int printStatus(const AppState& state, bool withRemoteOnly) {
    for (const TFldList& entry : state.LocalFileList)
        printLine(QString(entry.Action) + u' ' + shownPathOf(state, entry));
    if (!withRemoteOnly)
        return kSyncSucceeded;
    for (const int index : remoteOnlyOf(state).indexes())
        printLine(QStringLiteral("- ") + escapeControlCharacters(remoteRelativePath(
                                             state.FolderTable, state.RemoteFileList, index)));
    return kSyncSucceeded;
}

// Every path must name an entry only on the server, as status --with-remote-only prints it (a folder
// with or without its "/"); one that does not, or that would be left alone, stops the command
// before anything is removed.
int removeNamed(AppState& state, const QStringList& paths) {
    const RemoteOnlyEntries remoteOnly = remoteOnlyOf(state);
    QHash<QString, int> byPath;
    for (const int index : remoteOnly.indexes()) {
        const QString path = remoteRelativePath(state.FolderTable, state.RemoteFileList, index);
        byPath.insert(path, index);
        if (path.endsWith(u'/'))
            byPath.insert(path.chopped(1), index);
    }
    QList<int> indexes;
    bool allFound = true;
    for (const QString& path : paths) {
        const auto found = byPath.constFind(path);
        if (found == byPath.constEnd()) {
            printError(
                QStringLiteral("%1: not an entry only on the server").arg(escapeControlCharacters(path)));
            allFound = false;
            continue;
        }
        indexes.append(*found);
    }
    if (!allFound)
        return kSyncFailed;
    const RemovalPlan plan = planRemoval(state, indexes);
    if (!plan.leftAlone.isEmpty()) {
        for (const QString& line : plan.leftAlone)
            printError(QStringLiteral("Not removed: %1").arg(escapeControlCharacters(line)));
        return kSyncFailed;
    }
    removeFromServer(state, indexes);
    return kSyncSucceeded;
}

int printRemote(const AppState& state) {
    for (const TFldList& entry : state.RemoteFileList) {
        // A server line without a date keeps the column, as the verdict "?" does.
        const QString date = entry.FDatePrecision == TimePrecision::Unknown
                                 ? QStringLiteral("?")
                                 : fromTDateTime(entry.FDate).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        printLine(QStringLiteral("%1 %2 %3 %4")
                      .arg(QChar(entry.isDirectory() ? u'd' : u'f'))
                      .arg(entry.FSize)
                      .arg(date, shownPathOf(state, entry)));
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

// A remote folder that could not be listed leaves the verdicts below it open: a script must not take
// such a run for a complete one.
int failIfUnlisted(const AppState& state, const SyncRequest& request, bool unlistedBefore, int result) {
    const bool reportsTree = request.command == u"status" || request.command == u"remote" ||
                             request.command == u"upload-all";
    if (!reportsTree || (!unlistedBefore && !state.RemoteFileList.hasUnlistedFolders()))
        return result;
    printError(QStringLiteral("Some remote folders could not be listed; what lies below them is not known"));
    return kSyncFailed;
}

// The connection is made, and any question about the certificate answered, by then.
int reportTrusted(const AppState& state) {
    const TFTPConnectionParams& params = state.FTPSession->FTPConnectionParams();
    printLine(QStringLiteral("Connected to %1:%2").arg(params.Host).arg(state.FTPSession->serverPort()));
    return kSyncSucceeded;
}

int runCommand(AppState& state, const SyncRequest& request) {
    if (request.command == u"trust")
        return reportTrusted(state);
    if (request.command == u"status")
        return printStatus(state, request.withRemoteOnly);
    if (request.command == u"remove")
        return removeNamed(state, request.remotePaths);
    if (request.command == u"remote")
        return printRemote(state);
    if (request.command == u"upload")
        return uploadOne(state, request.file);
    if (request.command == u"upload-all") {
        uploadAll(state, request.deleteRemote);
        return kSyncSucceeded;
    }
    return rollBack(state);
}

// A run stopped by Ctrl+C says how far it got, as the window's log does.
void reportCancelled(AppState& state, const SyncRequest& request, const RunTally& tally, qint64 milliseconds) {
    if (request.command == u"upload-all")
        state.ActivityLog.addLog(formatMessage(
            QStringLiteral("Upload All cancelled: %d files uploaded, %d folders created, %d files archived, %s s"),
            {tally.filesUploaded(), tally.foldersCreated(), tally.filesArchived(), secondsText(milliseconds)}));
    else if (request.command == u"rollback")
        state.ActivityLog.addLog(formatMessage(QStringLiteral("Roll Back cancelled: %d files put back, %s s"),
                                               {tally.filesUploaded(), secondsText(milliseconds)}));
    else
        printError(QStringLiteral("%1: cancelled").arg(request.command));
}

// The command, with what it did counted, so that a cancelled run can say how far it got.
int runCountedCommand(AppState& state, const SyncRequest& request, ActivityLogTarget* logTarget) {
    const RunTallyScope tally(state.ActivityLog, logTarget);
    QElapsedTimer clock;
    clock.start();
    try {
        // The listing may have left the session idle long enough for the server to close it.
        reconnectBeforeCommand(state);
        return runCommand(state, request);
    } catch (const RunCancelled&) {
        reportCancelled(state, request, tally.counts(), clock.elapsed());
        return kSyncInterrupted;
    }
}

// Ctrl+C is heard by the operation under way while the scope lives.
class InterruptCancels {
public:
    explicit InterruptCancels(CancelFlag& flag) { cancelWhenInterrupted(&flag); }
    ~InterruptCancels() { cancelWhenInterrupted(nullptr); }
    InterruptCancels(const InterruptCancels&) = delete;
    InterruptCancels& operator=(const InterruptCancels&) = delete;
};

// The connection check shows a failed connection itself; every other way of not getting into the
// remote folder is said here.
void reportNoConnection(const RemoteSession& session) {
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

void logNotes(AppState& state, const QStringList& notes) {
    for (const QString& note : notes)
        state.ActivityLog.addLog(note);
}

// Without --site the settings file is read as it always was; a site is read through the store,
// which refuses a site that would share another's backups.
bool loadSettingsFile(AppState& state, const SyncRequest& request) {
    const QString file = syncSettingsFile(request);
    QStringList notes;
    if (!request.site.isEmpty()) {
        SiteStore(state.paths).load(request.site, state.settings, &notes);
        state.site = request.site;
        logNotes(state, notes);
        return true;
    }
    if (loadSettings(state.settings, file, &notes)) {
        logNotes(state, notes);
        return true;
    }
    printError(QStringLiteral("%1: no such settings file").arg(file));
    return false;
}

// One line per site and nothing else on it: a name may hold spaces, and every control character
// (a tab as well) is escaped on the way to the terminal, so no second field could be told apart.
int printSites(const SiteStore& sites) {
    for (const QString& name : sites.names())
        printLine(name);
    return kSyncSucceeded;
}

// status and remote print data on standard output: their log lines must not mix with the rows.
bool printsData(const SyncRequest& request) {
    return request.command == u"status" || request.command == u"remote";
}

const QStringList kValueOptions{QStringLiteral("--config"), QStringLiteral("--fingerprint"),
                                QStringLiteral("--connections"), QStringLiteral("--site")};

QString missingValueError(const QString& option) {
    if (option == u"--config")
        return QStringLiteral("--config needs a file name");
    if (option == u"--fingerprint")
        return QStringLiteral("--fingerprint needs a SHA-256 fingerprint");
    if (option == u"--site")
        return QStringLiteral("--site needs the name of a site");
    return QStringLiteral("--connections needs a number from %1 to %2").arg(kMinFtpConnections).arg(kMaxFtpConnections);
}

// Takes the option's value into the request; false, with the reason, when the value is not one.
bool takeOptionValue(SyncRequest& request, const QString& option, const QString& value, QString* error) {
    if (option == u"--config") {
        request.configFile = value;
    } else if (option == u"--site") {
        request.site = value;
    } else if (option == u"--fingerprint") {
        if (!(request.fingerprint = parseAnyFingerprint(value))) {
            *error =
                QStringLiteral("--fingerprint needs 64 hexadecimal digits, in pairs joined by \":\" "
                               "or run together, or \"SHA256:\" and 43 base64 characters as ssh-keygen -l "
                               "prints them: %1")
                    .arg(value);
            return false;
        }
    } else if (!(request.connections = ftpConnectionsOfText(value))) {
        *error = missingValueError(option) + QStringLiteral(": ") + value;
        return false;
    }
    return true;
}

} // namespace

QString syncUsage() {
    return QStringLiteral(
        "Usage: kestrune-sync [--config FILE | --site NAME] [--fingerprint SHA256] [--connections N] "
        "status [--with-remote-only]|remote|upload FILE|upload-all [--delete]|remove "
        "PATH...|rollback|trust|sites");
}

QString syncHelp() {
    return syncUsage() + QStringLiteral(R"(

Runs the engine of Kestrune without a window: connects with the settings of the program and
prints every activity-log line as it is written.

Commands:
  status          one line per local entry: verdict, space, relative path
    --with-remote-only
                  then one line per remote entry with no local counterpart (not
                  excluded): "-", space, path relative to the remote folder
  remote          one line per remote entry: d/f, size, local time, path
  upload FILE     uploads one local entry, by its path relative to the local folder
  upload-all      the upload run, with its backup archive
    --delete      also removes every entry only on the server, after archiving it
  remove PATH...  removes the named entries only on the server (paths as status
                  --with-remote-only prints them; a folder with all below it), after
                  archiving them; exit 1, nothing removed, when a path names no such entry
  rollback        restores the newest backup archive
  trust           shows the server's certificate or SSH host key and asks whether to trust it
  sites           one line per site, its name, "Default" first; connects to no server

Options:
  --config FILE   the settings file to read; without it, params.txt in the working folder,
                  else $XDG_CONFIG_HOME/kestrune/params.txt; this file is the site "Default"
  --site NAME     runs the command on the site NAME, kept in sites/NAME.txt beside that
                  settings file; without it, on "Default" (whichever site the window
                  used last); not together with --config
  --fingerprint SHA256
                  trusts exactly the certificate or SSH host key with this SHA-256
                  fingerprint for this run, and from now on: 64 hex digits, with or
                  without ":", or OpenSSH's form "SHA256:" and 43 base64 characters,
                  as ssh-keygen -l prints it; for a host whose key or certificate
                  changed, the new one's fingerprint trusts the new one
  --connections N at most N connections to the server at once (1 to 10) for this run, over
                  FTP_Connections= of the settings file (default 4); a server that refuses
                  some of them is used with fewer
  -h, --help      shows this help
  -v, --version   shows the version

On a terminal a progress line on standard error shows files, bytes, rate and time left. Ctrl+C
cancels upload, upload-all or rollback (what was sent stays); a second Ctrl+C ends at once.

Exit status: 0 on success, 1 when the operation failed, 2 when the server could not be used,
130 when Ctrl+C stopped it.)");
}

QString syncSettingsFile(const SyncRequest& request) {
    if (!request.configFile.isEmpty())
        return request.configFile;
    const QString inWorkingFolder = QStringLiteral("params.txt");
    if (QFileInfo::exists(inWorkingFolder))
        return inWorkingFolder;
    return installedPaths(programFolder()).settingsFile;
}

std::optional<SyncRequest> parseSyncArguments(const QStringList& arguments, QString* error) {
    SyncRequest request;
    QStringList words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!kValueOptions.contains(argument)) {
            words.append(argument);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            *error = missingValueError(argument);
            return std::nullopt;
        }
        if (!takeOptionValue(request, argument, arguments.at(++i), error))
            return std::nullopt;
    }
    if (words.isEmpty() || !kCommands.contains(words.first())) {
        *error = words.isEmpty() ? QStringLiteral("No command given")
                                 : QStringLiteral("Unknown command: %1").arg(words.first());
        return std::nullopt;
    }
    request.command = words.takeFirst();
    if (request.command == u"status" && words.removeAll(QStringLiteral("--with-remote-only")) > 0)
        request.withRemoteOnly = true;
    if (request.command == u"upload-all" && words.removeAll(QStringLiteral("--delete")) > 0)
        request.deleteRemote = true;
    if (request.command == u"remove") {
        if (words.isEmpty()) {
            *error = QStringLiteral("remove needs the path of at least one remote entry");
            return std::nullopt;
        }
        request.remotePaths = words;
        words.clear();
    }
    const qsizetype wanted = request.command == u"upload" ? 1 : 0;
    if (words.size() != wanted) {
        *error = wanted ? QStringLiteral("upload needs the path of one local file")
                        : QStringLiteral("%1 takes no further arguments").arg(request.command);
        return std::nullopt;
    }
    if (wanted)
        request.file = words.first();
    if (!request.site.isEmpty() && !request.configFile.isEmpty()) {
        *error = QStringLiteral("--site and --config cannot be used together: a site is a settings file of its own");
        return std::nullopt;
    }
    return request;
}

int runSync(const SyncRequest& request, const AppPaths& paths) {
    TerminalProgress ui;
    AppState state(ui, remoteSessionFactory());
    PrintingLogTarget logTarget(printsData(request), &ui);
    state.ActivityLog.attachTarget(&logTarget);
    // The sites lie beside the settings file this run reads.
    state.paths = paths;
    state.paths.settingsFile = syncSettingsFile(request);
    const SiteStore sites(state.paths);
    if (request.command == u"sites")
        return printSites(sites);
    if (!request.site.isEmpty() && !sites.contains(request.site)) {
        printError(QStringLiteral("Unknown site: %1; the sites are: %2")
                       .arg(escapeControlCharacters(request.site), sites.names().join(QStringLiteral(", "))));
        printError(syncUsage());
        return kSyncFailed;
    }
    int result = kSyncFailed;
    try {
        setDefaultSettings(state.settings, paths);
        if (!loadSettingsFile(state, request))
            return kSyncFailed;
        if (request.connections)
            state.settings.FTPConnections = *request.connections;
        state.certificateTrust.setPreapprovedFingerprint(request.fingerprint);
        state.hostKeyTrust.setPreapprovedFingerprint(request.fingerprint);
        ui.setAskingAllowed(request.command == u"trust");
        // The connections the listing at the start opens are the ones the run goes on with: logins
        // cost round trips (and, on many servers, a deliberately slow password check), and the
        // extra connections are logged in by the time the first file goes.
        std::optional<ConnectionPool> runConnections;
        if (request.command == u"upload-all" || request.command == u"rollback")
            runConnections.emplace(state);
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
        const bool unlisted = state.RemoteFileList.hasUnlistedFolders();
        {
            // Until the command runs nothing has changed, and Ctrl+C ends the program at once.
            const InterruptCancels interruptCancels(state.cancel);
            result = runCountedCommand(state, request, &logTarget);
        }
        if (result != kSyncInterrupted)
            result = failIfUnlisted(state, request, unlisted, result);
    } catch (const FtpError& error) {
        ui.clearLine();
        printError(state.FTPSession ? state.FTPSession->describeError(error, state.translator)
                                    : error.message());
        result = kSyncFailed;
    } catch (const KestruneError& error) {
        ui.clearLine();
        printError(error.message());
        result = kSyncFailed;
    }
    ui.clearLine();
    if (interruptRequested())
        return kSyncInterrupted;
    // A listing or a rename that failed on the way was shown as an error box, not raised.
    return ui.errorsShown() > 0 ? kSyncFailed : result;
}
