/*
 * Drives the main window through its server-changing commands, Upload file, Upload All and Roll
 * Back, against one real FTP server started once for the whole test case. Each test builds a fresh
 * fixture over the same sample trees on disk and on the server, clicks buttons or triggers
 * actions, and then checks four things: the server files, the message boxes the fixture collected,
 * the log lines and the grids' rows and verdict icons. The helpers locate rows by name and folder,
 * click them into selection, and count the backup archives kept in the fixture's Bck folder.
 */
#include "FtpTestServer.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"
#include "ui/FileGridModels.h"
#include "ui/MainStatusBar.h"

#include <QAction>
#include <QLabel>
#include <QStandardPaths>
#include <QToolButton>

// The main window's commands that change the server, against a real FTP server: what reaches the
// server, what the grids show afterwards, and the state of Roll Back.
class MainWindowCommandsTest : public QObject {
    Q_OBJECT

private:
    // One server shared by every test; each test makes it usable again by emptying its root in
    // startOnSampleTrees, not by restarting it.
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};

    // With an empty relative part the result is the root with a trailing slash, which
    // writeSampleTrees takes as the remote base.
    QString remotePath(const QString& relative) const { return server.rootPath() + u'/' + relative; }

    // Emptying the server root before the fixture exists keeps files from an earlier test out of
    // the first listing; a failed start gives nullptr so callers stop on QVERIFY(bed).
    std::unique_ptr<MainWindowFixture> startOnSampleTrees() {
        emptyFolder(server.rootPath());
        auto bed = std::make_unique<MainWindowFixture>(server.params());
        writeSampleTrees(bed->localPath(QString()), remotePath(QString()));
        if (!bed->start())
            return nullptr;
        return bed;
    }

    // QVERIFY here only returns from this helper, so a missing row (gridRow gives -1) also fails
    // the test without clicking; the click goes to the centre of column 1 of that row.
    static void selectRow(QTableView* grid, int row) {
        QVERIFY(row >= 0);
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Column 5 holds the verdict icon, compared as an image with the list icon for the given
    // index; a name that is not in the grid counts as not showing it.
    static bool showsVerdict(const QTableView* grid, const QString& name, const QString& folder, int icon) {
        const int row = gridRow(grid, name, folder);
        return row >= 0 && cellIcon(grid, row, 5) == iconImage(imgListIcon(icon));
    }

    // Only *.7z files directly in Bck count, so each backup a run made appears as one entry here.
    static QStringList archives(const MainWindowFixture& bed) {
        return QDir(bed.path(QStringLiteral("Bck"))).entryList({QStringLiteral("*.7z")}, QDir::Files);
    }

    // Runs Upload All as the user does: the local grid has the focus, the toolbar button is pressed.
    static void uploadAll(TfMain& window) {
        // The focus goes to the local grid before the enabled check, as a user would have it
        // before pressing the button.
        window.sgLocal->setFocus();
        QVERIFY(window.actUploadAll->isEnabled());
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        // Test mode sends QStandardPaths to separate test locations, so the window's settings do
        // not touch the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void uploadFileSendsTheSelectedNewerEntry() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        // This switches the grids to the entries to be uploaded; the checks below show that the
        // upload brings back the view of all entries.
        window.MIShowItemsSel->trigger();
        selectRow(window.sgLocal,
                  gridRow(window.sgLocal, QStringLiteral("changed.txt"), QStringLiteral("sub/")));
        QVERIFY(window.actUpload->isEnabled());

        QTest::mouseClick(window.btnUpload, Qt::LeftButton);

        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("changed here"));
        // Both lists were loaded again: the remote file carries the local time now.
        QCOMPARE(window.showFiles(), SFAll);
        QCOMPARE(window.sgLocal->model()->rowCount(), 5);
        QVERIFY(showsVerdict(window.sgLocal, QStringLiteral("changed.txt"), QStringLiteral("sub/"),
                             iconVerdictUnchanged));
        QVERIFY(showsVerdict(window.sgLocal, QStringLiteral("new.txt"), QString(), iconVerdictNew));
        // The server lists 4 rows because only changed.txt was sent; new.txt stays local, as the
        // next line confirms.
        QCOMPARE(window.sgRemote->model()->rowCount(), 4);
        QVERIFY(!QFile::exists(remotePath(QStringLiteral("new.txt"))));
    }

    // Upload file logs its steps as Upload All does, ends with its summary, and reads again only
    // the folder it changed: a file a colleague changed on the server since the listing, in another
    // folder, still shows as it was listed.
    void uploadFileLogsItsStepsAndReadsOnlyItsFolderAgain() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        // Counts only lines that are exactly "FTP List", the listing of the whole tree, so the
        // "FTP List /sub" line of this run does not add to it.
        const int listings = logLines(window.lstLog).count(QStringLiteral("FTP List"));
        // The file now holds 22 bytes; since only sub/ is read again, its grid size must stay at
        // the 11 from the first listing.
        writeSampleFile(remotePath(QStringLiteral("older.txt")), "changed by a colleague", sampleTime(11));
        selectRow(window.sgLocal,
                  gridRow(window.sgLocal, QStringLiteral("changed.txt"), QStringLiteral("sub/")));

        QTest::mouseClick(window.btnUpload, Qt::LeftButton);

        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        QCOMPARE(archives(*bed).size(), 1);
        // Newest first.
        const QStringList lines = logLines(window.lstLog);
        // Read oldest to newest, one run makes five lines: GET of the server copy, its Backup into
        // the archive, PUT of the local file, the listing of /sub, and the summary.
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join(u'|')));
        const QString summary =
            QStringLiteral("Upload file: 1 files uploaded, 0 folders created, 1 files archived, ");
        QVERIFY2(lines.at(0).startsWith(summary), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("FTP List /sub"));
        QCOMPARE(lines.at(2), QStringLiteral("FTP PUT %1 -> changed.txt")
                                  .arg(bed->localPath(QStringLiteral("sub/changed.txt"))));
        QCOMPARE(lines.at(3),
                 QStringLiteral("FTP Backup ") + bed->path(QStringLiteral("Bck/")) + archives(*bed).first());
        QVERIFY2(lines.at(4).startsWith(QStringLiteral("FTP GET sub/changed.txt -> ")),
                 qPrintable(lines.at(4)));
        QCOMPARE(lines.count(QStringLiteral("FTP List")), listings);
        QVERIFY(window.sbMain->lblRunSummary->text().startsWith(summary));

        const auto remoteSize = [&window](const QString& name, const QString& folder) {
            return window.sgRemote->model()
                ->index(gridRow(window.sgRemote, name, folder), colSize)
                .data()
                .toString();
        };
        // "changed here" is 12 bytes, so the reread of sub/ shows the uploaded size.
        QCOMPARE(remoteSize(QStringLiteral("changed.txt"), QStringLiteral("sub/")), QStringLiteral("12"));
        QCOMPARE(remoteSize(QStringLiteral("older.txt"), QString()), QStringLiteral("11"));
        QVERIFY(showsVerdict(window.sgLocal, QStringLiteral("changed.txt"), QStringLiteral("sub/"),
                             iconVerdictUnchanged));
        QVERIFY(window.actRollBack->isEnabled());
    }

    // Upload All is for the whole local folder, wherever the focus is; its key works from there too.
    void uploadAllRunsWhereverTheFocusIs_data() {
        // Each row names a widget by its object name, looked up with findChild in the test.
        QTest::addColumn<QString>("focused");
        QTest::newRow("local grid") << "sgLocal";
        QTest::newRow("server grid") << "sgRemote";
        QTest::newRow("log") << "lstLog";
    }
    void uploadAllRunsWhereverTheFocusIs() {
        QFETCH(QString, focused);
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        auto* target = window.findChild<QWidget*>(focused);
        QVERIFY(target);
        target->setFocus();
        // The focus can arrive through the event loop, so this waits for it instead of checking
        // once.
        QTRY_VERIFY(target->hasFocus());
        QVERIFY(window.actUploadAll->isEnabled());
        QVERIFY(window.btnUploadall->isEnabled());

        // The shortcut goes to whichever widget holds the focus, so the upload must not depend on
        // the local grid having it.
        QTest::keyClick(target, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);

        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("new.txt"))), QByteArray("new"));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("changed here"));
        // The command stays available after a run, ready for the next one.
        QVERIFY(window.actUploadAll->isEnabled());
    }

    void uploadFileOnAnUnchangedEntrySendsNothingButReloadsTheLocalList() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        selectRow(window.sgLocal, gridRow(window.sgLocal, QStringLiteral("same.txt")));
        QVERIFY(!window.actUpload->isEnabled());
        // A file added after the listing shows whether the local list was read again: 5 listed
        // rows plus late.txt give the 6 checked below.
        writeFileBytes(bed->localPath(QStringLiteral("late.txt")), "late");
        const int listings = logLines(window.lstLog).count(QStringLiteral("FTP List"));

        // The action is disabled for this entry; the command itself must still hold to the verdict.
        window.actUploadExecute();

        QVERIFY(bed->boxes.isEmpty());
        // An unchanged count of full listings means the server was not contacted for a listing.
        QCOMPARE(logLines(window.lstLog).count(QStringLiteral("FTP List")), listings);
        QCOMPARE(window.sgLocal->model()->rowCount(), 6);
        QVERIFY(gridRow(window.sgLocal, QStringLiteral("late.txt")) >= 0);
    }

    void uploadAllLeavesNothingToUploadAndOffersRollBack() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        window.MIShowItemsSel->trigger();
        // Only new.txt and sub/changed.txt need uploading, hence the 2 rows.
        QCOMPARE(window.sgLocal->model()->rowCount(), 2);
        QVERIFY(!window.actRollBack->isEnabled());

        uploadAll(window);

        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("new.txt"))), QByteArray("new"));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("changed here"));
        // All entries are shown again, none of them to be uploaded.
        QCOMPARE(window.showFiles(), SFAll);
        QCOMPARE(window.sgLocal->model()->rowCount(), 5);
        QCOMPARE(window.sgRemote->model()->rowCount(), 5);
        // Every one of the 5 rows is checked, so no row may keep a New or Local newer verdict
        // after the run.
        for (int row = 0; row < 5; ++row) {
            const QImage verdict = cellIcon(window.sgLocal, row, 5);
            QVERIFY(verdict != iconImage(imgListIcon(iconVerdictNew)));
            QVERIFY(verdict != iconImage(imgListIcon(iconVerdictLocalNewer)));
        }
        // Switching the filter on again must leave no row, since nothing is left to upload.
        window.MIShowItemsSel->trigger();
        QCOMPARE(window.sgLocal->model()->rowCount(), 0);

        QCOMPARE(archives(*bed).size(), 1);
        QVERIFY(window.actRollBack->isEnabled());
        QVERIFY(window.btnRollback->isEnabled());
    }

    void rollBackRestoresTheReplacedFilesAndWithdrawsItself() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        uploadAll(window);
        QVERIFY(window.actRollBack->isEnabled());

        QTest::mouseClick(window.btnRollback, Qt::LeftButton);

        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        // The content comes back from the archive the upload made.
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("original"));
        // The run is undone whole: what it added goes too.
        QVERIFY(!QFile::exists(remotePath(QStringLiteral("new.txt"))));
        // Roll Back also removes the archive it restored from, so a second roll back has nothing
        // to work with.
        QVERIFY(archives(*bed).isEmpty());
        QVERIFY(!window.actRollBack->isEnabled());
        QVERIFY(!window.btnRollback->isEnabled());
    }

    void engineErrorIsShownAndTheWindowStaysUsable() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        selectRow(window.sgLocal,
                  gridRow(window.sgLocal, QStringLiteral("changed.txt"), QStringLiteral("sub/")));
        // Removing the file after its row was selected keeps it in the grid, so the upload starts
        // and fails in the engine.
        QVERIFY(QFile::remove(bed->localPath(QStringLiteral("sub/changed.txt"))));

        window.actUpload->trigger();

        QCOMPARE(bed->boxes.size(), 1);
        QCOMPARE(bed->boxes.first().kind, mtError);
        QVERIFY(!bed->boxes.first().text.isEmpty());
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("original"));
        // The failed run did not reload the local grid, which still lists the removed file.
        QCOMPARE(window.sgLocal->model()->rowCount(), 5);

        window.sgLocal->setFocus();
        window.actRefresh->trigger();
        // Refreshing with the local grid focused rereads it: the removed file is gone, 5 becomes
        // 4.
        QCOMPARE(window.sgLocal->model()->rowCount(), 4);
        window.Refresh2->trigger();
        QCOMPARE(window.sgRemote->model()->rowCount(), 4);
        // The refreshes add no box, so the window works normally after the error.
        QCOMPARE(bed->boxes.size(), 1);
    }

    void hiddenTestButtonShowsTheCipherRoundTrip() {
        // Default connection parameters, no server needed: only the handler's boxes are checked.
        MainWindowFixture bed{TFTPConnectionParams()};
        QVERIFY(bed.start());
        TfMain& window = bed.window();
        QVERIFY(!window.btn1->isVisible());
        // The button is hidden; its handler is what a click would run.
        window.btn1Click();
        // Three boxes in order: the word success, 128 uppercase hex digits (64 bytes), and the
        // text test.
        QCOMPARE(bed.boxes.size(), 3);
        QCOMPARE(bed.boxes.at(0).text, QStringLiteral("success"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{128}$")).match(bed.boxes.at(1).text).hasMatch());
        QCOMPARE(bed.boxes.at(2).text, QStringLiteral("test"));
    }
};

// Creates the application and runs every private slot in order; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MainWindowCommandsTest)
#include "tst_mainwindowcommands.moc"
