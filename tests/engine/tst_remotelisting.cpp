/*
 * Tests that loadRemoteFileList walks a remote tree from a connected session, and that
 * runConnectionCheck connects, lists the remote folder and compares it with the local list. Each
 * test takes a fresh server from the FtpTestBed started once in initTestCase and writes a tree on
 * that server's disk. It then either connects through connectedState and lists, or lets
 * runConnectionCheck build the session itself. Outcomes are read back as RemoteFileList entries
 * rendered as "folder/name" paths, from the boxes, info calls and statuses RecordingUserInterface
 * recorded, and from the activity log text. All tests share one local folder holding only
 * index.html.
 */
#include "FtpSessionAccess.h"
#include "FtpTestBed.h"
#include "RecordingLogTarget.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "TestHostKeyGate.h"
#include "TestTimeZone.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/RemoteListing.h"
#include "protocols/RemoteSessionFactory.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The remote tree most tests list: two levels of folders, a file at each level, a hidden file.
void buildRemoteTree(const QString& root) {
    writeFileBytes(root + QStringLiteral("/www/index.html"), "<html>");
    writeFileBytes(root + QStringLiteral("/www/.htaccess"), "deny");
    writeFileBytes(root + QStringLiteral("/www/sub/a.txt"), "alpha!");
    // b.bin's 1234 bytes set it apart from the short text files; a.txt's six bytes are what
    // listsTheTreeBelowTheFolder checks as FSize.
    writeFileBytes(root + QStringLiteral("/www/sub/deeper/b.bin"), QByteArray(1234, 'b'));
    writeFileBytes(root + QStringLiteral("/www/other/c.txt"), "c");
}

// Path of an entry as "folder/name" for comparing lists.
QStringList entryPaths(const AppState& state, const TFileList& list) {
    // The folder name from FolderTable prefixes each name, and directories get a trailing "/". So
    // the folder "sub" lists as "sub/" and its file as "sub/a.txt". List order is kept, so
    // comparisons check the walk's order as well as its contents.
    QStringList paths;
    for (const TFldList& entry : list)
        paths << state.FolderTable.getFolderName(entry.FldID) + entry.FName +
                     (entry.isDirectory() ? "/" : "");
    return paths;
}

// Matches folder plus name without the trailing slash, so "sub" finds the directory entry. The
// pointer points into list and stays valid only while list is unchanged; nullptr when nothing
// matches.
const TFldList* entryNamed(const AppState& state, const TFileList& list, const QString& path) {
    for (const TFldList& entry : list)
        if (state.FolderTable.getFolderName(entry.FldID) + entry.FName == path)
            return &entry;
    return nullptr;
}

} // namespace

class RemoteListingTest : public QObject {
    Q_OBJECT

private:
    // One test bed for the whole case; each test asks it for a fresh server so trees do not mix.
    FtpTestBed bed;
    QTemporaryDir localRoot;

    // A state with a connected session in the server's login folder, a local folder holding one file.
    std::unique_ptr<AppState> connectedState(RecordingUserInterface& ui, const FtpTestServer& server,
                                             const QString& remoteFolder = QString()) {
        // The local folder is given with a trailing slash. The session is made from the same
        // FTPParams the settings hold.
        auto state = std::make_unique<AppState>(ui, remoteSessionFactory());
        state->settings.lfolder = localRoot.path() + u'/';
        state->settings.FTPParams = server.params(remoteFolder);
        state->FTPSession = state->sessionFactory(state->translator, ui, state->settings.FTPParams);
        // This must come before setHostKeyGate, because state->hostKeyGate is only set inside
        // trustHostKeyOf. Without it an SFTP row would meet an untrusted key during Execute.
        trustHostKeyOf(server, *state);
        state->FTPSession->setHostKeyGate(state->hostKeyGate);
        state->FTPSession->Execute();
        // Returned whatever Execute achieved; callers check FTPConnectionState themselves when it
        // matters.
        return state;
    }

    // An SFTP server's key is trusted as a user who compared it would.
    void trustHostKeyOf(const FtpTestServer& server, AppState& state) {
        hostKeys.trusted = server.hostKeyFingerprint();
        // The state keeps a pointer to this test object's gate, so the state must not outlive the
        // test object.
        state.hostKeyGate = &hostKeys;
    }

    TestHostKeyGate hostKeys;

private slots:
    void initTestCase() {
        QString error;
        // Any failure text from start comes back through error and is shown by QVERIFY2.
        QVERIFY2(bed.start(&error, false, true), qPrintable(error));
        // The one local file; connectionCheckOutcomes expects LocalFileList to hold exactly this
        // entry.
        writeFileBytes(localRoot.filePath(QStringLiteral("index.html")), "<html>");
    }
    void cleanupTestCase() { bed.stop(); }

    void listsTheTreeBelowTheFolder_data() { FtpTestBed::addServerRows(); }
    void listsTheTreeBelowTheFolder() {
        FtpTestServer& server = bed.freshServer();
        buildRemoteTree(server.rootPath());
        server.handOverRoot();
        // Recent, so that a Unix listing gives it to the minute.
        const QDateTime now = QDateTime::currentDateTime().addDays(-10);
        // Seconds and milliseconds are dropped, so stamp equals FDate once that is truncated to
        // the minute below.
        const QDateTime stamp(now.date(), QTime(now.time().hour(), now.time().minute()));
        QVERIFY(setFileTime(server.rootPath() + QStringLiteral("/www/sub/a.txt"), stamp));
        RecordingUserInterface ui;
        auto state = connectedState(ui, server);
        QCOMPARE(state->FTPSession->FTPConnectionState(), FCOK);

        // false asks for the whole tree below /www, not just its first level.
        loadRemoteFileList(*state, state->RemoteFileList, QStringLiteral("/www"), false);

        // Folders are listed breadth first, each listing giving its subfolders before its files.
        // The top gives other/, sub/, .htaccess, index.html; then other's c.txt; then sub's
        // deeper/ and a.txt; last deeper's b.bin.
        QCOMPARE(entryPaths(*state, state->RemoteFileList),
                 (QStringList{"other/", "sub/", ".htaccess", "index.html", "other/c.txt", "sub/deeper/",
                              "sub/a.txt", "sub/deeper/b.bin"}));
        const TFldList* file = entryNamed(*state, state->RemoteFileList, QStringLiteral("sub/a.txt"));
        QVERIFY(file);
        QCOMPARE(file->FSize, 6);
        QCOMPARE(file->FsrcType, tRemote);
        QVERIFY(!file->isDirectory());
        QCOMPARE(fromTDateTime(truncateToPrecision(file->FDate, TimePrecision::Minute)), stamp);
        QVERIFY(entryNamed(*state, state->RemoteFileList, QStringLiteral("sub"))->isDirectory());
        QVERIFY(ui.messageBoxes.isEmpty());
        // The session stays in the folder it was asked to list.
        QCOMPARE(state->FTPSession->currentFolder(), QStringLiteral("/www"));
    }

    void oneLevelOnly_data() { FtpTestBed::addServerRows(false, true); }
    void oneLevelOnly() {
        FtpTestServer& server = bed.freshServer();
        buildRemoteTree(server.rootPath());
        RecordingUserInterface ui;
        auto state = connectedState(ui, server, QStringLiteral("/www"));
        TFileList list;
        // An empty folder lists the session's current one, here /www from the params. true stops
        // after that level, so nothing from other/ or sub/ appears.
        loadRemoteFileList(*state, list, QString(), true);
        QCOMPARE(entryPaths(*state, list), (QStringList{"other/", "sub/", ".htaccess", "index.html"}));
    }

    void callbackSkipsAFolderAndWhatIsBelowIt_data() { FtpTestBed::addServerRows(false, true); }
    void callbackSkipsAFolderAndWhatIsBelowIt() {
        FtpTestServer& server = bed.freshServer();
        buildRemoteTree(server.rootPath());
        RecordingUserInterface ui;
        auto state = connectedState(ui, server, QStringLiteral("/www"));
        QStringList asked;
        // The callback gets each folder's relative name before it is listed, "" for the top, and
        // returning true skips it. sub/deeper/ is never asked because sub/ was skipped; the sub/
        // entry itself stays in the list.
        loadRemoteFileList(*state, state->RemoteFileList, QString(), false, [&](const QString& folder) {
            asked << folder;
            return folder == QLatin1String("sub/");
        });
        QCOMPARE(asked, (QStringList{"", "other/", "sub/"}));
        QCOMPARE(entryPaths(*state, state->RemoteFileList),
                 (QStringList{"other/", "sub/", ".htaccess", "index.html", "other/c.txt"}));
    }

    void folderThatCannotBeListedIsLoggedAndSkipped() {
        // The folder vanishes between the listing that shows it and its own listing.
        FtpTestServer& server = bed.freshServer(QStringLiteral("pyftpdlib"));
        buildRemoteTree(server.rootPath());
        RecordingUserInterface ui;
        auto state = connectedState(ui, server, QStringLiteral("/www"));
        // One connection: more would have listed the folder ahead of the walk, before it went.
        state->settings.FTPConnections = 1;
        RecordingLogTarget log;
        state->ActivityLog.attachTarget(&log);
        // Deleting sub on the server just before its turn makes its listing fail; returning false
        // lets the walk still try it.
        loadRemoteFileList(*state, state->RemoteFileList, QString(), false, [&](const QString& folder) {
            if (folder == u"sub/")
                QDir(server.rootPath() + QStringLiteral("/www/sub")).removeRecursively();
            return false;
        });

        const QStringList paths = entryPaths(*state, state->RemoteFileList);
        QVERIFY(paths.contains("sub/"));
        QVERIFY(paths.contains("other/c.txt"));
        QVERIFY(!paths.contains("sub/a.txt"));
        QVERIFY(ui.messageBoxes.isEmpty());
        // Two lines: the failed listing tagged with the folder "sub/", then "FTP List". The
        // missing folder gives no message box.
        QCOMPARE(log.lines.size(), 2);
        QVERIFY2(log.lines.first().startsWith("{iFTP.list (sub/)} ["), qPrintable(log.lines.first()));
        QCOMPARE(log.lines.last(), QStringLiteral("FTP List"));
    }

    void missingFolderShowsTheBoxAndEmptiesTheList_data() { FtpTestBed::addServerRows(); }
    void missingFolderShowsTheBoxAndEmptiesTheList() {
        FtpTestServer& server = bed.freshServer();
        buildRemoteTree(server.rootPath());
        RecordingUserInterface ui;
        auto state = connectedState(ui, server);
        loadRemoteFileList(*state, state->RemoteFileList, QStringLiteral("/www"), false);
        QVERIFY(!state->RemoteFileList.isEmpty());
        // The second call starts from the list the first one filled, and ends with it empty rather
        // than appended to.
        loadRemoteFileList(*state, state->RemoteFileList, QStringLiteral("/nowhere"), false);
        QVERIFY(state->RemoteFileList.isEmpty());
        QCOMPARE(ui.messageBoxes.size(), 1);
        QCOMPARE(ui.messageBoxes.first().text,
                 QStringLiteral("Error occurred while loading content of remote FTP directory. \r\nPlease "
                                "check application settings."));
        QCOMPARE(ui.messageBoxes.first().kind, mtError);
        // Log lines in the pending text end in "\r\n".
        QVERIFY(state->ActivityLog.pendingLogText().endsWith("FTP List\r\n"));
    }

    void unconnectedSessionLogsOneLine() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        // No session was ever made or executed here.
        loadRemoteFileList(state, state.RemoteFileList, QString(), false);
        QVERIFY(state.RemoteFileList.isEmpty());
        QVERIFY(ui.messageBoxes.isEmpty());
        const QStringList lines = state.ActivityLog.pendingLogText().split("\r\n", Qt::SkipEmptyParts);
        // Still two lines: "FTP List" first, then the error tagged with the empty folder name; no
        // box and an empty list.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("FTP List"));
        QVERIFY2(lines.last().startsWith("{iFTP.list ()}"), qPrintable(lines.last()));
    }

    void connectionCheckOutcomes_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("boxes");
        // remoteListed: whether the check left a non-empty RemoteFileList.
        QTest::addColumn<bool>("remoteListed");
        // The check's own message in the activity log, %1 the user name; empty: none.
        QTest::addColumn<QString>("logged");
        const QString missing =
            QStringLiteral("Connected to the FTP server. The remote folder /nowhere does not exist on it");
        const QString refused = QStringLiteral("Connection to FTP server failed. Wrong username or password (%1)");
        // Three rows for each server; the "no host" row uses only pyftpdlib.
        for (const char* server : {"pyftpdlib", "vsftpd"}) {
            QTest::addRow("%s connected", server) << server << "ok" << true << 0 << true << QString();
            QTest::addRow("%s missing folder", server)
                << server << "missing folder" << true << 0 << false << missing;
            QTest::addRow("%s wrong password", server)
                << server << "wrong password" << false << 1 << false << refused;
        }
        QTest::newRow("no host") << "pyftpdlib"
                                 << "no host" << false << 0 << false << QString();
    }
    void connectionCheckOutcomes() {
        QFETCH(QString, what);
        QFETCH(bool, result);
        QFETCH(int, boxes);
        QFETCH(bool, remoteListed);
        QFETCH(QString, logged);
        FtpTestServer& server = bed.freshServer();
        buildRemoteTree(server.rootPath());
        TFTPConnectionParams params = server.params(QStringLiteral("/www"));
        if (what == u"missing folder")
            params.RemoteFolder = QStringLiteral("/nowhere");
        if (what == u"wrong password")
            params.Password = SealedSecret(QStringLiteral("not-the-password"));
        if (what == u"no host")
            params.Host.clear();

        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.settings.lfolder = localRoot.path() + u'/';
        // A missing remote folder still counts as a working connection (true); a refused login or
        // a missing host does not.
        QCOMPARE(runConnectionCheck(state, params), result);

        QCOMPARE(ui.messageBoxes.size(), boxes);
        if (boxes == 1)
            QCOMPARE(ui.messageBoxes.first().text,
                     QStringLiteral("Connection to FTP server failed. \r\nWrong username or password (%1)")
                         .arg(params.Username));
        // Only the working row lists the tree; the missing folder and both failures leave it
        // empty.
        QCOMPARE(!state.RemoteFileList.isEmpty(), remoteListed);
        QCOMPARE(state.LocalFileList.count(), 1);
        // index.html is on both sides: compared when the remote tree was listed, undetermined otherwise.
        QCOMPARE(state.LocalFileList.at(0).Action == kActionUndetermined, !remoteListed);
        // The info window is shown first and closed last on every row, failures included.
        QCOMPARE(ui.infoCalls.first(),
                 QStringLiteral("show|Testing connection to FTP server|Wait please|Abort"));
        QCOMPARE(ui.infoCalls.last(), QStringLiteral("close"));
        // Without a host the check never reaches the login step.
        QCOMPARE(ui.statusHistory.contains("Logging in"), what != u"no host");
        QVERIFY(!state.connectionCheckRunning);
        const QStringList lines = state.ActivityLog.pendingLogText().split(QStringLiteral("\r\n"));
        // The pattern matches both of the check's own messages and no other log line.
        const QStringList checkLines = lines.filter(
            QRegularExpression(QStringLiteral("^Connect(ion to FTP server|ed to the FTP server)")));
        if (logged.isEmpty())
            QVERIFY2(checkLines.isEmpty(), qPrintable(checkLines.join(u'|')));
        else
            QCOMPARE(checkLines, QStringList{logged.arg(params.Username)});
    }

    void emptyRemoteFolderMakesEveryLocalEntryNew_data() { FtpTestBed::addServerRows(false, true); }
    void emptyRemoteFolderMakesEveryLocalEntryNew() {
        FtpTestServer& server = bed.freshServer();
        // Created directly on disk, as an empty folder, without buildRemoteTree.
        QVERIFY(QDir().mkpath(server.rootPath() + QStringLiteral("/empty")));
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        // The key is trusted before the check, which builds its own session from these params.
        trustHostKeyOf(server, state);
        state.settings.lfolder = localRoot.path() + u'/';
        QVERIFY(runConnectionCheck(state, server.params(QStringLiteral("/empty"))));
        QVERIFY(state.RemoteFileList.isEmpty());
        // isListed tells a folder that was listed and found empty from one that was never listed.
        // Only the first makes the local index.html new.
        QVERIFY(state.RemoteFileList.isListed());
        QCOMPARE(state.LocalFileList.at(0).Action, kActionNew);

        // A folder that is missing was not listed: nothing can be said of the local entries.
        QVERIFY(runConnectionCheck(state, server.params(QStringLiteral("/nowhere"))));
        QVERIFY(!state.RemoteFileList.isListed());
        QCOMPARE(state.LocalFileList.at(0).Action, kActionUndetermined);
    }

    void abortStopsTheListingAtTheNextFolder() {
        FtpTestServer& server = bed.freshServer(QStringLiteral("pyftpdlib"));
        buildRemoteTree(server.rootPath());
        RecordingUserInterface ui;
        // Status updates carry the folder about to be listed. The abort flag is set when "other/"
        // shows up, so that folder is not listed.
        ui.onStatusUpdate = [&ui](const QString& status) {
            if (status == u"other/")
                ui.aborted = true;
        };
        AppState state(ui, remoteSessionFactory());
        state.settings.lfolder = localRoot.path() + u'/';
        QVERIFY(runConnectionCheck(state, server.params(QStringLiteral("/www"))));
        // The top folder was listed; "other/" was reached with the button pressed, so it and every
        // later folder were skipped.
        QCOMPARE(entryPaths(state, state.RemoteFileList),
                 (QStringList{"other/", "sub/", ".htaccess", "index.html"}));
        // The info window is closed after an abort too.
        QCOMPARE(ui.infoCalls.last(), QStringLiteral("close"));
    }

    void newCheckClosesTheEarlierConnection() {
        FtpTestServer& server = bed.freshServer(QStringLiteral("pyftpdlib"));
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.settings.lfolder = localRoot.path() + u'/';
        QVERIFY(runConnectionCheck(state, server.params()));
        // Taken while the first check's session is current, before the second check replaces
        // state.FTPSession.
        const RemoteSession* first = state.FTPSession.get();
        QVERIFY(first->FTPConnectionState() == FCOK);
        TFTPConnectionParams noHost;
        // Default params have no host. The check fails, the current session is left in
        // FCParamsError, and the first check's list is cleared.
        QVERIFY(!runConnectionCheck(state, noHost));
        QCOMPARE(state.FTPSession->FTPConnectionState(), FCParamsError);
        QVERIFY(state.RemoteFileList.isEmpty());
    }
};

int main(int argc, char** argv) {
    // Set before any test runs, so that every listed time is read in that zone.
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    RemoteListingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remotelisting.moc"
