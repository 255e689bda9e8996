/*
 * Drives the main window TfMain through MainWindowFixture against an FTP test server that is
 * started once for the class. initTestCase writes the sample trees locally and on the server and
 * starts one shared window, which tests reuse when they change neither tree. Tests that add files,
 * break the session or need other settings build their own fixture. Widgets are found by object
 * name; the tests click grid rows, trigger actions, and read cell icons, header texts, the log
 * list and the boxes the fixture records. The counts rest on the sample trees: five local rows and
 * four remote, with new.txt only local.
 */
#include "FtpSessionAccess.h"
#include "FtpTestServer.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"
#include "engine/DisplayList.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

// The main window over a real FTP server: start-up, the grids, selection, filter, refresh, layout,
// and what a failed connection leaves.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // One server serves every test; a test that needs a fresh remote tree empties its root first.
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};
    // Built once for the tests that change neither tree.
    std::unique_ptr<MainWindowFixture> shared;

    // The server's root with a trailing slash, the form the remote paths below are built on.
    QString remoteRoot() const { return server.rootPath() + u'/'; }

    // Empties the server root so files added by an earlier test are gone, then writes both trees
    // and starts a window. Returns null when start fails, which callers turn into a failed
    // QVERIFY.
    std::unique_ptr<MainWindowFixture> startOnSampleTrees() {
        emptyFolder(server.rootPath());
        auto bed = std::make_unique<MainWindowFixture>(server.params());
        writeSampleTrees(bed->localPath(QString()), remoteRoot());
        if (!bed->start())
            return nullptr;
        return bed;
    }

    // Settings without a host: the check sends nothing and shows nothing.
    static TFTPConnectionParams noServer() { return TFTPConnectionParams(); }

    // A missing child is logged with its class and name before null is returned, so a renamed
    // widget shows up in the output and not only as a failed check or a crash.
    template <typename T> static T* child(TfMain& window, const char* name) {
        T* found = window.findChild<T*>(QLatin1String(name));
        if (found == nullptr)
            qWarning("no %s named %s", T::staticMetaObject.className(), name);
        return found;
    }

    // Clicks the centre of the name column's cell through the viewport, so the view's own mouse
    // handling selects the row as a user's click would.
    static void clickRow(QTableView* grid, int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        // The server must run before the shared window starts, because start-up connects and lists
        // the remote tree.
        QVERIFY2(server.start(&error), qPrintable(error));
        // Tests run in declaration order on this window, so a change of filter, selection or size
        // stays for the tests after it; the start-up test comes first and sees the window as it
        // started.
        shared = startOnSampleTrees();
        QVERIFY(shared != nullptr);
    }
    // The shared window is destroyed before the test object and its server go away.
    void cleanupTestCase() { shared.reset(); }

    void startUpShowsBothTreesWithTheirVerdictsAndTheLog() {
        TfMain& window = shared->window();
        auto* sgLocal = child<QTableView>(window, "sgLocal");
        auto* sgRemote = child<QTableView>(window, "sgRemote");
        auto* lstLog = child<QListWidget>(window, "lstLog");
        QVERIFY(sgLocal && sgRemote && lstLog);

        // The program's name alone while Default is the only site.
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune"));
        // No box was raised during start.
        QVERIFY(shared->boxes.isEmpty());
        QCOMPARE(sgLocal->model()->rowCount(), 5);
        QCOMPARE(sgLocal->model()->columnCount(), 6);
        QCOMPARE(sgRemote->model()->rowCount(), 4);
        QCOMPARE(sgRemote->model()->columnCount(), 5);

        // Per entry: the icon of the Action column (5), the icon of the Type column (0) and the
        // text of Size (2), which is empty for a folder.
        const struct {
            const char* name;
            const char* folder;
            int verdictIcon;
            int typeIcon;
            const char* size;
        } expected[] = {
            {"same.txt", "", iconVerdictUnchanged, iconFile, "4"},
            {"older.txt", "", iconVerdictRemoteNewer, iconFile, "10"},
            {"new.txt", "", iconVerdictNew, iconFile, "3"},
            // A folder shows what happens below it, not the verdict of its date.
            {"sub", "", iconFolderUploadsBelow, iconFolder, ""},
            {"changed.txt", "sub/", iconVerdictLocalNewer, iconFile, "12"},
        };
        for (const auto& entry : expected) {
            const int row = gridRow(sgLocal, QLatin1String(entry.name), QLatin1String(entry.folder));
            QVERIFY2(row >= 0, entry.name);
            QVERIFY2(cellIcon(sgLocal, row, 5) == iconImage(imgListIcon(entry.verdictIcon)), entry.name);
            QVERIFY2(cellIcon(sgLocal, row, 0) == iconImage(imgListIcon(entry.typeIcon)), entry.name);
            QCOMPARE(sgLocal->model()->index(row, 2).data().toString(), QLatin1String(entry.size));
        }
        // The remote twin shows its own size, 8, rather than the local 12.
        const int remoteChanged = gridRow(sgRemote, QStringLiteral("changed.txt"), QStringLiteral("sub/"));
        QVERIFY(remoteChanged >= 0);
        QCOMPARE(sgRemote->model()->index(remoteChanged, 2).data().toString(), QStringLiteral("8"));
        QVERIFY(gridRow(sgRemote, QStringLiteral("new.txt")) < 0);

        const QStringList titles = {QStringLiteral("Type"),   QStringLiteral("Name"),
                                    QStringLiteral("Size"),   QStringLiteral("ModifiedDate"),
                                    QStringLiteral("Folder"), QStringLiteral("Action")};
        // The remote grid has no Action column, so its five titles are the first five of the local
        // six.
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(sgLocal->model()->headerData(column, Qt::Horizontal).toString(), titles.at(column));
            if (column < 5)
                QCOMPARE(sgRemote->model()->headerData(column, Qt::Horizontal).toString(), titles.at(column));
        }

        QVERIFY2(logLines(lstLog).contains(QStringLiteral("FTP List")),
                 qPrintable(logLines(lstLog).join(u'|')));
        // The fixture's backup folder holds no archive, so roll back is not offered.
        QVERIFY(!child<QAction>(window, "actRollBack")->isEnabled());
        QVERIFY(child<QAction>(window, "actUpload")->isEnabled());
        QVERIFY(child<QAction>(window, "actUploadAll")->isEnabled());
        QCOMPARE(window.showFiles(), SFAll);
        QCOMPARE(child<QAction>(window, "MIShowItemsSel")->text(),
                 QStringLiteral("Show only to be uploaded files"));
        QCOMPARE(window.width(), startupWindowWidth(screenWidths()));
        // A first start stands in the middle of the screen.
        // Within the frame's margins, which are known only once the window is shown.
        const QPoint offset = window.frameGeometry().center() - window.screen()->availableGeometry().center();
        QVERIFY2(std::abs(offset.x()) <= 8 && std::abs(offset.y()) <= 8, qPrintable(QString::number(offset.x())));
    }

    void componentsAreInPlace() {
        TfMain& window = shared->window();
        const struct {
            const char* button;
            const char* hint;
            int icon;
        } buttons[] = {
            {"btnRefresh", "Reload folder", iconRefresh},
            {"btnUpload", "Upload current file to FTP server", iconUpload},
            {"btnUploadall", "upload all new/modified files to FTP server", iconUploadAll},
            {"btnRollback", "Rolls back uploaded files (always the last one)", iconRollBack},
            {"btnConfig", "Configuration", iconConfig},
            {"btnAbout", "Information about program", iconAbout},
            {"btnExit", "Exit", iconExit},
        };
        // Starting at -1 lets a first button at x 0 pass; each later button must stand right of
        // the one before it, in the array's order.
        int left = -1;
        for (const auto& expected : buttons) {
            auto* button = child<QToolButton>(window, expected.button);
            QVERIFY(button);
            QVERIFY2(button->isVisible(), expected.button);
            // The hint, then the command's shortcut where it has one.
            const QString hint = QLatin1String(expected.hint);
            // Either the bare hint or the hint followed by " (", where the shortcut's text
            // follows.
            QVERIFY2(button->toolTip() == hint || button->toolTip().startsWith(hint + QStringLiteral(" (")),
                     qPrintable(button->toolTip()));
            // At least 72 by 41; wider where the caption under the icon needs it.
            QVERIFY2(button->width() >= 72 && button->height() >= 41, expected.button);
            QVERIFY2(iconImage(button->icon()) == iconImage(imgListIcon(expected.icon)), expected.button);
            QVERIFY2(button->x() > left, expected.button);
            left = button->x();
        }
        QVERIFY(!child<QToolButton>(window, "btn1")->isVisible());

        auto* pmLocal = child<QMenu>(window, "pmLocal");
        QVERIFY(pmLocal);
        QStringList items;
        // Separators are recorded as "-", so the comparison also checks where they sit.
        for (const QAction* item : pmLocal->actions())
            items.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        QCOMPARE(items, (QStringList{"Upload file", "Upload All", "-", "Refresh grid", "Exclude file",
                                     "Show only to be uploaded files", "-", "Roll Back"}));
        // "Exclude file" is offered on a folder row: the grid starts on its first row, the folder sub.
        QCOMPARE(window.sgLocal->currentIndex().siblingAtColumn(1).data().toString(), QStringLiteral("sub"));
        QVERIFY(child<QAction>(window, "Excludefile1")->isEnabled());
        auto* pmRemote = child<QMenu>(window, "pmRemote");
        QVERIFY(pmRemote);
        QStringList remoteItems;
        for (const QAction* item : pmRemote->actions())
            remoteItems.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        QCOMPARE(remoteItems, (QStringList{"Refresh", "-", "Remove from server", "Show only files only on the server"}));
    }

    // hasTwin says whether the remote grid has the same name in the same folder. uploadEnabled is
    // the upload action's state after the click: off for the unchanged file and the folder, on for
    // the changed and the new file.
    void selectingALocalEntrySelectsItsRemoteTwin_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("hasTwin");
        QTest::addColumn<bool>("uploadEnabled");
        QTest::newRow("unchanged file") << "same.txt"
                                        << "" << true << false;
        QTest::newRow("newer file in a folder") << "changed.txt"
                                                << "sub/" << true << true;
        QTest::newRow("folder") << "sub"
                                << "" << true << false;
        QTest::newRow("new file, no twin") << "new.txt"
                                           << "" << false << true;
    }
    void selectingALocalEntrySelectsItsRemoteTwin() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(bool, hasTwin);
        QFETCH(bool, uploadEnabled);
        TfMain& window = shared->window();
        auto* sgLocal = child<QTableView>(window, "sgLocal");
        auto* sgRemote = child<QTableView>(window, "sgRemote");
        auto* actUpload = child<QAction>(window, "actUpload");
        // A remote row that is no one's twin here, to see whether the selection moves.
        const int elsewhere = gridRow(sgRemote, QStringLiteral("older.txt"));
        sgRemote->setCurrentIndex(sgRemote->model()->index(elsewhere, 1));
        // The action is set to the opposite of what is expected, so the check after the click
        // proves the click set it.
        actUpload->setEnabled(!uploadEnabled);

        clickRow(sgLocal, gridRow(sgLocal, name, folder));

        // Without a twin the remote current row must stay on older.txt.
        QCOMPARE(sgRemote->currentIndex().row(), hasTwin ? gridRow(sgRemote, name, folder) : elsewhere);
        // Exactly one remote row stays selected, whether or not it moved.
        QCOMPARE(sgRemote->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(actUpload->isEnabled(), uploadEnabled);
    }

    void clickingTheSelectedRowAgainStillSelectsTheTwin() {
        TfMain& window = shared->window();
        auto* sgLocal = child<QTableView>(window, "sgLocal");
        auto* sgRemote = child<QTableView>(window, "sgRemote");
        const int localRow = gridRow(sgLocal, QStringLiteral("same.txt"));
        clickRow(sgLocal, localRow);
        sgRemote->setCurrentIndex(
            sgRemote->model()->index(gridRow(sgRemote, QStringLiteral("older.txt")), 1));
        // Clicking the row that is already current changes no local selection, yet the remote
        // grid, moved to older.txt in between, must follow again.
        clickRow(sgLocal, localRow);
        QCOMPARE(sgRemote->currentIndex().row(), gridRow(sgRemote, QStringLiteral("same.txt")));
    }

    void filterAlternatesAndItsCaptionNamesTheNextUse() {
        TfMain& window = shared->window();
        auto* sgLocal = child<QTableView>(window, "sgLocal");
        auto* item = child<QAction>(window, "MIShowItemsSel");

        // The filter comes on: only the two entries to upload remain, and the caption names the
        // state the next use gives.
        item->trigger();
        QCOMPARE(window.showFiles(), SFToBeuploaded);
        QCOMPARE(item->text(), QStringLiteral("Show ALL files"));
        QCOMPARE(sgLocal->model()->rowCount(), 2);
        QVERIFY(gridRow(sgLocal, QStringLiteral("new.txt")) >= 0);
        QVERIFY(gridRow(sgLocal, QStringLiteral("changed.txt"), QStringLiteral("sub/")) >= 0);

        item->trigger();
        QCOMPARE(window.showFiles(), SFAll);
        QCOMPARE(item->text(), QStringLiteral("Show only to be uploaded files"));
        QCOMPARE(sgLocal->model()->rowCount(), 5);

        // A reload of the local list shows all entries, and the caption follows.
        item->trigger();
        sgLocal->setFocus();
        child<QAction>(window, "actRefresh")->trigger();
        QCOMPARE(sgLocal->model()->rowCount(), 5);
        QCOMPARE(window.showFiles(), SFAll);
        QCOMPARE(item->text(), QStringLiteral("Show only to be uploaded files"));
    }

    void arrangeGridsSizesGridsAndColumns_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("localWidth");
        // localWidth is the local grid's width after the resize. Both 1000 and 1001 give 550,
        // while the first two rows check that a half is rounded to even.
        QTest::newRow("1077, a half rounds down to even") << 1077 << 588;
        QTest::newRow("1003, a half rounds up to even") << 1003 << 552;
        QTest::newRow("1000") << 1000 << 550;
        QTest::newRow("1001") << 1001 << 550;
    }
    void arrangeGridsSizesGridsAndColumns() {
        QFETCH(int, windowWidth);
        QFETCH(int, localWidth);
        TfMain& window = shared->window();
        auto* sgLocal = child<QTableView>(window, "sgLocal");
        auto* sgRemote = child<QTableView>(window, "sgRemote");
        window.resize(windowWidth, 585);
        QCOMPARE(sgLocal->width(), localWidth);
        // Fixed widths of columns 0 and 2 to 5; column 1's -1 is never compared, as the loop skips
        // it. The remote grid's five columns use only 40, 100, 150 and 100.
        const QList<int> widths = {40, -1, 100, 150, 100, 50};
        for (QTableView* grid : {sgLocal, sgRemote}) {
            const QHeaderView* header = grid->horizontalHeader();
            int others = 0;
            for (int column = 0; column < header->count(); ++column) {
                if (column == 1)
                    continue;
                QCOMPARE(header->sectionSize(column), widths.at(column));
                others += widths.at(column);
            }
            // The rest of the width, but never less than a readable width.
            QCOMPARE(header->sectionSize(1),
                     std::max(grid->viewport()->width() - others, window.sgLocal->minimumNameWidth()));
        }
        // The remote grid starts right after the local grid and the splitter's handle.
        QCOMPARE(sgRemote->x(),
                 sgLocal->x() + localWidth + child<QSplitter>(window, "Splitter1")->handleWidth());
    }

    // The toolbar's refresh reloads only the focused grid, and nothing when the log list has
    // focus. Refresh2, from the remote menu, reloads the remote grid whatever has focus.
    void refreshReloadsTheGridThatHasTheFocus_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("localAdded");
        QTest::addColumn<int>("remoteAdded");
        QTest::newRow("toolbar, local grid") << "sgLocal"
                                             << "btnRefresh" << 1 << 0;
        QTest::newRow("toolbar, remote grid") << "sgRemote"
                                              << "btnRefresh" << 0 << 1;
        QTest::newRow("toolbar, log list") << "lstLog"
                                           << "btnRefresh" << 0 << 0;
        QTest::newRow("remote menu, log list") << "lstLog"
                                               << "Refresh2" << 0 << 1;
    }
    void refreshReloadsTheGridThatHasTheFocus() {
        QFETCH(QString, focused);
        QFETCH(QString, command);
        QFETCH(int, localAdded);
        QFETCH(int, remoteAdded);
        // A fresh fixture, since this test adds a file to both trees.
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        auto* sgLocal = child<QTableView>(window, "sgLocal");
        auto* sgRemote = child<QTableView>(window, "sgRemote");
        // added.txt is written on both sides after start, so only a reload brings it into a grid.
        writeFileBytes(bed->localPath(QStringLiteral("added.txt")), "a");
        writeFileBytes(remoteRoot() + QStringLiteral("added.txt"), "a");

        window.findChild<QWidget*>(focused)->setFocus();
        if (command == QLatin1String("btnRefresh"))
            QTest::mouseClick(child<QToolButton>(window, "btnRefresh"), Qt::LeftButton);
        else
            child<QAction>(window, "Refresh2")->trigger();

        QCOMPARE(sgLocal->model()->rowCount(), 5 + localAdded);
        QCOMPARE(sgRemote->model()->rowCount(), 4 + remoteAdded);
        QCOMPARE(gridRow(sgLocal, QStringLiteral("added.txt")) >= 0, localAdded == 1);
        QCOMPARE(gridRow(sgRemote, QStringLiteral("added.txt")) >= 0, remoteAdded == 1);
        QVERIFY(bed->boxes.isEmpty());
    }

    // Without a remote folder setting the base is the login folder. A session left elsewhere (a run
    // that failed half-way) or closed by the server (a restart) still gives the whole remote tree
    // from the base, with every verdict against it.
    void refreshListsTheRemoteBaseFolder_data() {
        QTest::addColumn<QString>("mishap");
        QTest::newRow("session left in a sub-folder") << "sub-folder";
        QTest::newRow("session closed by the server") << "closed";
    }
    void refreshListsTheRemoteBaseFolder() {
        QFETCH(QString, mishap);
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        // The client behind the session is reached directly, so the test can change its folder or
        // drop its connection without the window knowing.
        FtpClient& ftp = ftpClientOf(*bed->state().FTPSession);
        if (mishap == u"sub-folder")
            ftp.ChangeDir(QStringLiteral("sub"));
        else
            ftp.disconnectFromHost();

        // The refresh must reconnect after the drop and list from the base folder even after the
        // change into sub, so the same four rows come back with sub/changed.txt in place.
        child<QAction>(window, "Refresh2")->trigger();

        QVERIFY(bed->state().FTPSession->isConnected());
        QCOMPARE(window.sgRemote->model()->rowCount(), 4);
        QVERIFY(gridRow(window.sgRemote, QStringLiteral("changed.txt"), QStringLiteral("sub/")) >= 0);
        const int same = gridRow(window.sgLocal, QStringLiteral("same.txt"));
        QVERIFY(same >= 0);
        // The local verdicts are compared against the whole remote tree again, so same.txt stays
        // unchanged.
        QVERIFY(cellIcon(window.sgLocal, same, 5) == iconImage(imgListIcon(iconVerdictUnchanged)));
        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        const QStringList lines = logLines(window.lstLog);
        // No log line may say "not connected", so the reconnect happens without an error.
        QVERIFY2(lines.filter(QStringLiteral("not connected")).isEmpty(), qPrintable(lines.join(u'|')));
    }

    void failedConnectionLeavesTheRemoteGridWithItsHeaderOnly() {
        emptyFolder(server.rootPath());
        TFTPConnectionParams params = server.params();
        // Nothing listens on this port, so the start-up connection fails.
        params.Port = unusedLocalPort();
        MainWindowFixture bed(params);
        writeSampleTrees(bed.localPath(QString()), remoteRoot());
        QVERIFY(bed.start());
        auto* sgLocal = child<QTableView>(bed.window(), "sgLocal");
        auto* sgRemote = child<QTableView>(bed.window(), "sgRemote");

        // Exactly one error box reports the failure.
        QCOMPARE(bed.boxes.size(), 1);
        QCOMPARE(bed.boxes.first().kind, mtError);
        QVERIFY(!bed.boxes.first().text.isEmpty());
        QCOMPARE(sgRemote->model()->rowCount(), 0);
        // The remote grid keeps its header though it has no rows.
        QCOMPARE(sgRemote->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(sgLocal->model()->rowCount(), 5);
        // Without a remote list every local row shows the Undetermined verdict.
        for (int row = 0; row < 5; ++row)
            QVERIFY(cellIcon(sgLocal, row, 5) == iconImage(imgListIcon(iconVerdictUndetermined)));
    }

    // A check that leaves the server unused says why in the log list, also when no box was shown.
    void startUpLogsWhyTheServerIsNotUsed_data() {
        // The missing remote folder is logged without a box, the wrong password with one; %1 in
        // the expected line takes the user name.
        QTest::addColumn<QString>("mishap");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QString>("logged");
        QTest::newRow("remote folder missing")
            << "folder" << 0
            << "Connected to the FTP server. The remote folder /nowhere does not exist on it";
        QTest::newRow("wrong password") << "password" << 1
                                        << "Connection to FTP server failed. Wrong username or password (%1)";
    }
    void startUpLogsWhyTheServerIsNotUsed() {
        QFETCH(QString, mishap);
        QFETCH(int, boxes);
        QFETCH(QString, logged);
        emptyFolder(server.rootPath());
        TFTPConnectionParams params = server.params();
        if (mishap == u"folder")
            params.RemoteFolder = QStringLiteral("/nowhere");
        else
            params.Password = SealedSecret(server.password() + QStringLiteral("x"));
        MainWindowFixture bed(params);
        writeSampleTrees(bed.localPath(QString()), remoteRoot());
        QVERIFY(bed.start());
        QCOMPARE(bed.boxes.size(), boxes);
        const QStringList lines = logLines(bed.window().lstLog);
        QVERIFY2(lines.contains(logged.arg(params.Username)), qPrintable(lines.join(u'|')));
    }

    void noCommandStartsWhileTheConnectionCheckRuns() {
        emptyFolder(server.rootPath());
        MainWindowFixture bed(server.params());
        writeSampleTrees(bed.localPath(QString()), remoteRoot());
        bool tried = false;
        // Runs in the first round of events the check's progress dialog lets through.
        QTimer::singleShot(0, this, [&tried] {
            // The test spins no event loop of its own before checking tried, so a true tried means
            // this ran inside bed.start(), before it returned.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<TfMain*>(widget);
                if (window == nullptr)
                    continue;
                tried = true;
                window->sgLocal->setFocus();
                // Every command that lists, uploads, rolls back or filters is triggered; none of
                // them may take effect while the check runs.
                for (QAction* action : {window->Refresh2, window->actRefresh, window->actUpload,
                                        window->actUploadAll, window->actRollBack, window->MIShowItemsSel})
                    action->trigger();
            }
        });
        QVERIFY(bed.start());
        QVERIFY(tried);
        // A single FTP List line is the start-up listing alone. An empty Bck folder means no
        // upload wrote a backup, and five rows show the filter stayed off.
        QCOMPARE(logLines(bed.window().lstLog).count(QStringLiteral("FTP List")), 1);
        QVERIFY(bed.boxes.isEmpty());
        QVERIFY(QDir(bed.path(QStringLiteral("Bck"))).entryList(QDir::Files).isEmpty());
        QCOMPARE(bed.window().sgLocal->model()->rowCount(), 5);
    }

    // A name framed by underscores marks an archive that was already restored, and it is not
    // offered.
    void rollBackIsOfferedWhenAnUnusedArchiveExists_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("offered");
        QTest::newRow("no archive") << "" << false;
        QTest::newRow("archive") << "20240110_120000.7z" << true;
        QTest::newRow("archive already restored") << "_20240110_120000.7z_" << false;
    }
    void rollBackIsOfferedWhenAnUnusedArchiveExists() {
        QFETCH(QString, archive);
        QFETCH(bool, offered);
        MainWindowFixture bed(noServer());
        if (!archive.isEmpty())
            writeFileBytes(bed.path(QStringLiteral("Bck/")) + archive, "7z");
        QVERIFY(bed.start());
        QCOMPARE(bed.window().actRollBack->isEnabled(), offered);
        QCOMPARE(bed.window().btnRollback->isEnabled(), offered);
    }

    void languageFileTranslatesTitleHeadersAndFilterCaption() {
        // The fixture starts with language XX, and its file is written into trans/ before start.
        // Each line pairs an English text with its translation, split by ||.
        MainWindowFixture bed(noServer(), QStringLiteral("XX"));
        writeFileBytes(bed.path(QStringLiteral("trans/Trans_XX.txt")),
                       "Kestrune||Kestrune XX\r\nType||Typ\r\nName||Meno\r\n"
                       "Show only to be uploaded files||Len na nahratie\r\nUpload All||Nahrat vsetko\r\n"
                       "Exit||Koniec\r\nRefresh||Obnovit\r\n");
        writeFileBytes(bed.localPath(QStringLiteral("a.txt")), "a");
        QVERIFY(bed.start());
        TfMain& window = bed.window();
        // The program's name is no text to translate, even where a language file has the old title.
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune"));
        const QAbstractItemModel* local = window.sgLocal->model();
        QCOMPARE(local->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Typ"));
        QCOMPARE(local->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Meno"));
        // A text missing from the language file is shown with a leading asterisk.
        QCOMPARE(local->headerData(5, Qt::Horizontal).toString(), QStringLiteral("*Action"));
        QCOMPARE(window.sgRemote->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Typ"));
        // Without a host nothing is asked of a server and nothing is reported.
        QVERIFY(bed.boxes.isEmpty());
        QCOMPARE(local->rowCount(), 1);
        // With no server the single local row stays Undetermined.
        QVERIFY(cellIcon(window.sgLocal, 0, 5) == iconImage(imgListIcon(iconVerdictUndetermined)));

        // Actions, the menu items that follow them, and the toolbar's own hints speak the language too.
        QCOMPARE(window.actUploadAll->text(), QStringLiteral("Nahrat vsetko"));
        QCOMPARE(window.findChild<QAction*>(QStringLiteral("UploadALL1"))->text(),
                 QStringLiteral("Nahrat vsetko"));
        QCOMPARE(window.Refresh2->text(), QStringLiteral("Obnovit"));
        // The translated hint carries the exit action's shortcut in the platform's own notation.
        QCOMPARE(
            window.btnExit->toolTip(),
            QStringLiteral("Koniec (%1)").arg(window.actExit->shortcut().toString(QKeySequence::NativeText)));
        QCOMPARE(window.actUpload->text(), QStringLiteral("*Upload file"));

        QCOMPARE(window.MIShowItemsSel->text(), QStringLiteral("Len na nahratie"));
        window.MIShowItemsSel->trigger();
        // The caption for the other filter state is not in the file, so it gets the asterisk.
        QCOMPARE(window.MIShowItemsSel->text(), QStringLiteral("*Show ALL files"));
        // With the filter on and nothing to upload, the grid shows its header alone.
        QCOMPARE(local->rowCount(), 0);
    }

    void hundredThousandEntriesScrollWithoutAStall() {
        MainWindowFixture bed(noServer());
        QVERIFY(bed.start());
        AppState& state = bed.state();
        // The folder id for the empty path, the root of the local tree.
        const qint32 folder = state.FolderTable.getFolderID(QString());
        for (int i = 0; i < 100000; ++i) {
            TFldList entry;
            entry.FldID = folder;
            // Names padded to six digits, so their text order matches their numbers and
            // file099999.html is the last.
            entry.FName = QStringLiteral("file%1.html").arg(i, 6, 10, QLatin1Char('0'));
            entry.FSize = i;
            entry.FDate = 45000.5;
            entry.Action = kActionNew;
            // The entries are added after start, so the grid shows them only once something
            // rebuilds it; the filter's trigger below does.
            state.LocalFileList.append(std::move(entry));
        }
        QTableView* grid = bed.window().sgLocal;

        QElapsedTimer timer;
        timer.start();
        // The filter shows every entry to be uploaded: all 100 000 of them.
        bed.window().MIShowItemsSel->trigger();
        for (int step = 0; step < 20; ++step) {
            // Twenty positions from the top to the maximum, with step 19 at the maximum itself.
            // repaint paints at once, so the time includes painting.
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() * step / 19);
            grid->viewport()->repaint();
        }
        const qint64 elapsed = timer.elapsed();

        QCOMPARE(grid->model()->rowCount(), 100000);
        QCOMPARE(grid->model()->index(99999, 1).data().toString(), QStringLiteral("file099999.html"));
        // The last rows must be in view: the bottom row of the viewport within the last ten, or
        // the top row within the last hundred.
        QVERIFY(grid->rowAt(grid->viewport()->height() - 1) >= 99990 || grid->rowAt(0) >= 99900);
        qInfo("100 000 rows shown and scrolled through in %lld ms", elapsed);
        // The rebuild and all twenty scroll steps together must take under 3 seconds.
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
