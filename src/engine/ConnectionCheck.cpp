#include "engine/ConnectionCheck.h"

#include "engine/AppState.h"
#include "engine/LocalScan.h"
#include "engine/ProgressReporter.h"
#include "engine/RemoteListing.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

namespace {

// No other command may start while a check replaces the session and the lists.
class CheckRunning {
public:
    explicit CheckRunning(bool& flag) : flag(flag) { flag = true; }
    ~CheckRunning() { flag = false; }
    CheckRunning(const CheckRunning&) = delete;
    CheckRunning& operator=(const CheckRunning&) = delete;

private:
    bool& flag;
};

// A check that did not end connected says why in the log as well: a missing remote folder shows no
// box, and a box is gone once closed. The log holds one line per step.
void logCheckMessage(AppState& state, const QString& message) {
    if (message.isEmpty())
        return;
    QString line = message;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    state.ActivityLog.addLog(line.simplified());
}

// A greeting is the server's to word: one line of it, without control characters, and not too long
// for a line of the dialog.
QString greetingShown(const QString& greeting) {
    constexpr qsizetype kMaxShown = 120;
    QString shown;
    for (const QChar c : greeting)
        shown += c.isPrint() ? c : QChar(u' ');
    shown = shown.simplified();
    if (shown.size() > kMaxShown)
        shown = shown.left(kMaxShown - 1) + QChar(0x2026);
    return shown;
}

// The levels of a remote folder setting, refused when one of them would lead somewhere else.
QStringList folderLevels(Translator& translator, const QString& folder) {
    const QStringList levels = folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString& level : levels) {
        if (level == u"." || level == u"..")
            throw KestruneError(translator.formatTranslated(
                QStringLiteral("The remote folder %s cannot be created: it names \".\" or \"..\""),
                {folder}));
    }
    return levels;
}

QString childPath(const QString& parent, const QString& name) {
    return parent.endsWith(u'/') ? QString(parent + name) : QString(parent + u'/' + name);
}

} // namespace

bool runConnectionCheck(AppState& state, TFTPConnectionParams settings) {
    // A second check would free the session the first one is still logging in with.
    if (state.connectionCheckRunning)
        return false;
    const CheckRunning running(state.connectionCheckRunning);
    state.ui.showInfoMessage(
        state.translator.translateText(QStringLiteral("Testing connection to FTP server")),
        state.translator.translateText(QStringLiteral("Wait please")), QStringLiteral("Abort"));
    // The flag is not cleared here: whoever starts the check clears it before, and a Cancel pressed
    // while the check gets going must not be lost.
    ProgressReporter(state.ui).startPhase(RunPhase::connecting);
    // The old connection is closed before the new one is opened.
    state.FTPSession.reset();
    state.FTPSession = state.sessionFactory(state.translator, state.ui, std::move(settings));
    state.FTPSession->setCertificateGate(state.certificateGate);
    state.FTPSession->setHostKeyGate(state.hostKeyGate);
    state.FTPSession->setNotice([&state](const QString& line) {
        state.ActivityLog.addLog(state.translator.translateText(line));
    });
    try {
        // Cancel stops a connection or login that the server does not answer; the listing after it
        // keeps its own way of stopping (at the next folder).
        state.FTPSession->setCancelFlag(&state.cancel);
        state.FTPSession->Execute();
        state.FTPSession->setCancelFlag(nullptr);
        MOnTerminate(state, *state.FTPSession);
    } catch (...) {
        state.ui.closeInfoMessage();
        throw;
    }
    const TFTPConnectionState result = state.FTPSession->FTPConnectionState();
    return result == FCInitDirNOTExists || result == FCOK;
}

void MOnTerminate(AppState& state, RemoteSession& session) {
    if (session.FTPConnectionState() == FCOK) {
        ProgressReporter progress(state.ui);
        progress.startPhase(RunPhase::listing);
        loadRemoteFileList(state, state.RemoteFileList, QString(), false, [&state, &progress](const QString& folder) {
            progress.listing(folder, state.RemoteFileList.count());
            return reportListingProgress(state, folder);
        });
    } else {
        logCheckMessage(state, session.FTErrorMessage());
        // A check the user cancelled did not fail: there is nothing to tell in a box.
        if (session.FTPConnectionState() == FCConnectionFailed && !state.cancel.requested())
            showMessageDlg(state.ui, session.FTErrorMessage(), mtError, mbOK, 0);
        state.RemoteFileList.clear();
    }
    loadLocalFileList(state);
    state.ui.closeInfoMessage();
}

bool reportListingProgress(AppState& state, const QString& folder) {
    state.ui.updateInfoMessage(folder, QString());
    return state.ui.isInfoMessageAborted() || state.cancel.requested();
}

QString connectionCheckSummary(AppState& state) {
    const RemoteSession& session = *state.FTPSession;
    if (session.FTPConnectionState() != FCOK)
        return QString();
    Translator& translator = state.translator;
    const TFTPConnectionParams& params = session.FTPConnectionParams();
    int files = 0;
    int folders = 0;
    for (const TFldList& entry : state.RemoteFileList)
        ++(entry.isDirectory() ? folders : files);
    const QString folder = params.RemoteFolder.isEmpty() ? session.loginFolder() : params.RemoteFolder;
    QStringList lines{
        translator.formatTranslated(QStringLiteral("The test succeeded: connected to %s:%d as %s."),
                                    {params.Host, session.serverPort(), params.Username}),
    };
    if (const QString greeting = greetingShown(session.serverGreeting()); !greeting.isEmpty())
        lines.append(translator.formatTranslated(QStringLiteral("The server says: %s"), {greeting}));
    lines.append(
        translator.formatTranslated(QStringLiteral("Encryption: %s"), {session.encryptionShown(translator)}));
    lines.append(translator.formatTranslated(
        QStringLiteral("The remote folder %s holds %d files and %d folders."), {folder, files, folders}));
    if (state.RemoteFileList.hasUnlistedFolders())
        lines.append(translator.translateText(QStringLiteral("Some folders below it could not be listed.")));
    return lines.join(u'\n');
}

void createRemoteFolder(AppState& state) {
    RemoteSession& session = *state.FTPSession;
    Translator& translator = state.translator;
    const QString folder = session.FTPConnectionParams().RemoteFolder;
    const QStringList levels = folderLevels(translator, folder);
    QString parent = folder.startsWith(u'/') ? QStringLiteral("/") : session.currentFolder();
    for (const QString& name : levels) {
        const QString path = childPath(parent, name);
        const FolderContents contents = session.listFolder(parent);
        // A listing that was not read whole cannot say that the name is free.
        if (!contents.complete || contents.rejectedNames.contains(name))
            throw KestruneError(translator.formatTranslated(
                QStringLiteral(
                    "The folder %s cannot be created: the listing of %s could not be read completely"),
                {path, parent}));
        const auto found =
            std::find_if(contents.items.cbegin(), contents.items.cend(),
                         [&name](const RemoteListItem& item) { return item.FileName == name; });
        if (found == contents.items.cend()) {
            session.makeFolder(path);
            state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP MakeDir %s"), {path}));
        } else if (found->ItemType == ditFile) {
            throw KestruneError(translator.formatTranslated(
                QStringLiteral("The folder %s cannot be created: a file of that name is there"), {path}));
        }
        // A folder, or a link that may lead to one: the next listing shows whether it does.
        parent = path;
    }
}
