/*
 * Drives the main window against FTP servers whose root holds the sample trees plus old.txt and
 * gone/x.txt, which the local side lacks. Each test gets a fresh server from the shared bed,
 * builds a MainWindowFixture on it and checks four things: the status bar count, the remote grid's
 * icon and tooltip, the filter action, and removal from the server, through a stubbed confirmation
 * and through Upload All with the remote-deletion setting on. The bed starts once in initTestCase
 * and stops in cleanupTestCase. startWithLeftovers writes the server files before handOverRoot and
 * the setting before the window starts.
 */
#include "FtpTestBed.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"
#include "ui/FileGridModels.h"
#include "ui/MainStatusBar.h"

#include <QAction>
#include <QLabel>
#include <QStandardPaths>
#include <QToolButton>

// What the window shows of the entries only on the server, and how it removes them: the grid's mark,
// the count, the filter, "Remove from server" and Upload All with the setting, on real servers.
class RemoteOnlyWindowTest : public QObject {
    Q_OBJECT

private:
    // Started once for the whole test case; every test asks it for a fresh server.
    FtpTestBed bed;
    // The root folder of the server the test started on.
    QString serverRoot;

    // Beside the sample trees, the server has a file and a folder the local side does not.
    std::unique_ptr<MainWindowFixture> startWithLeftovers(bool deleteRemote = false) {
        FtpTestServer& server = bed.freshServer();
        serverRoot = server.rootPath();
        const QString remote = serverRoot + u'/';
        auto fixture = std::make_unique<MainWindowFixture>(server.params());
        // The sample trees go to both sides first, so the leftovers written next are the only
        // entries that differ only by being on the server.
        writeSampleTrees(fixture->localPath(QString()), remote);
        writeSampleFile(remote + QStringLiteral("old.txt"), "old", sampleTime(9));
        // Writing x.txt under gone also gives the server the folder gone, so there are three
        // leftovers: old.txt, gone and gone/x.txt.
        writeSampleFile(remote + QStringLiteral("gone/x.txt"), "x", sampleTime(9));
        server.handOverRoot();
        // The setting is read from params.txt, changed and written back before start, so the
        // window starts with remote deletion already on.
        if (deleteRemote) {
            AppSettings settings;
            loadSettings(settings, QStringLiteral("params.txt"));
            settings.lDeleteRemote = true;
            saveSettings(settings, QStringLiteral("params.txt"));
        }
        // A null result makes the caller's QVERIFY(fixture) fail instead of testing a window that
        // never started.
        if (!fixture->start())
            return nullptr;
        return fixture;
    }

    // Counts the .7z archives in the Bck folder; a confirmed removal is expected to leave one
    // there.
    static QStringList archives(const MainWindowFixture& fixture) {
        return QDir(fixture.path(QStringLiteral("Bck"))).entryList({QStringLiteral("*.7z")}, QDir::Files);
    }

    // QVERIFY returns early from this void helper when the row was not found (-1), so no click
    // lands on an invalid index; otherwise the centre of the row's column 1 cell is clicked, as a
    // user would.
    static void selectRow(QTableView* grid, int row) {
        QVERIFY(row >= 0);
        grid->setFocus();
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

private slots:
    void initTestCase() {
        // Test mode keeps standard paths away from the user's own folders while the tests run.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(bed.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { bed.stop(); }

    // One data row per server the bed knows, so each check runs on every server.
    void leftoversAreMarkedCountedAndFiltered_data() { FtpTestBed::addServerRows(); }
    void leftoversAreMarkedCountedAndFiltered() {
        auto fixture = startWithLeftovers();
        QVERIFY(fixture);
        TfMain& window = fixture->window();
        // Three: old.txt, the folder gone and gone/x.txt; same.txt and sub/changed.txt exist on
        // both sides and are not counted.
        QCOMPARE(window.sbMain->lblOnlyOnServerCount->text(), QStringLiteral("3"));
        const QImage mark = iconImage(imgListIcon(iconOnlyOnServer));
        for (const auto& [name, folder, only] : {std::tuple{"old.txt", "", true},
                                                 {"gone", "", true},
                                                 {"x.txt", "gone/", true},
                                                 {"same.txt", "", false},
                                                 {"changed.txt", "sub/", false}}) {
            const int row = gridRow(window.sgRemote, QLatin1String(name), QLatin1String(folder));
            QVERIFY2(row >= 0, name);
            // The mark is told apart by comparing the cell's icon image with the only-on-server
            // icon; rows on both sides must show a different icon and no tooltip.
            QCOMPARE(cellIcon(window.sgRemote, row, colName) == mark, only);
            QCOMPARE(window.sgRemote->model()->index(row, colName).data(Qt::ToolTipRole).toString(),
                     only ? QStringLiteral("Only on the server") : QString());
        }
        // Kept so the second trigger can be checked to bring back every row.
        const int allRows = window.sgRemote->model()->rowCount();

        // The first trigger filters the grid down to the three leftovers and relabels the action;
        // the second trigger undoes both.
        window.MIShowOnlyOnServer->trigger();
        QCOMPARE(window.sgRemote->model()->rowCount(), 3);
        QVERIFY(gridRow(window.sgRemote, QStringLiteral("same.txt")) < 0);
        QCOMPARE(window.MIShowOnlyOnServer->text(), QStringLiteral("Show ALL files"));

        window.MIShowOnlyOnServer->trigger();
        QCOMPARE(window.sgRemote->model()->rowCount(), allRows);
    }

    // Each server gets two rows, one where the removal is confirmed and one where it is declined.
    void removeFromServerAsksFirst_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("confirmed");
        for (const QString& server : FtpTestBed::serverNames()) {
            QTest::addRow("%s: confirmed", qPrintable(server)) << server << true;
            QTest::addRow("%s: declined", qPrintable(server)) << server << false;
        }
    }
    // The filter shows only the leftovers; the folder selected there goes with what is in it.
    void removeFromServerAsksFirst() {
        QFETCH(bool, confirmed);
        auto fixture = startWithLeftovers();
        QVERIFY(fixture);
        TfMain& window = fixture->window();
        QList<RunQuestion> questions;
        // The stub records every question and answers with the row's choice; no other confirmation
        // may be asked, as the size check below shows.
        window.setRunConfirmation([&](const RunQuestion& question) {
            questions.append(question);
            return RunAnswer{confirmed, false};
        });
        window.MIShowOnlyOnServer->trigger();
        // Selecting the folder gone in the filtered grid is enough to put its content up for
        // removal too.
        selectRow(window.sgRemote, gridRow(window.sgRemote, QStringLiteral("gone")));

        window.RemoveFromServer1->trigger();

        QCOMPARE(questions.size(), 1);
        // The file is listed before its folder, so the folder is empty by the time it is removed.
        QCOMPARE(questions.first().items, (QStringList{"gone/x.txt", "gone/"}));
        // The question names the count, 2 here, for the file and the folder.
        QVERIFY2(questions.first().question.contains(u'2'), qPrintable(questions.first().question));
        QVERIFY(!questions.first().offerDontAskAgain);
        QCOMPARE(QFile::exists(serverRoot + QStringLiteral("/gone/x.txt")), !confirmed);
        QCOMPARE(QFileInfo(serverRoot + QStringLiteral("/gone")).isDir(), !confirmed);
        // old.txt was not selected, so it stays on the server in both rows.
        QVERIFY(QFile::exists(serverRoot + QStringLiteral("/old.txt")));
        QVERIFY2(fixture->boxes.isEmpty(), qPrintable(fixture->boxes.value(0).text));
        // A confirmed removal leaves one backup archive; a declined one leaves none, and Roll Back
        // stays off without an archive.
        QCOMPARE(archives(*fixture).size(), confirmed ? 1 : 0);
        // After a confirmed removal only old.txt is left, so the count goes from 3 to 1.
        QCOMPARE(window.sbMain->lblOnlyOnServerCount->text(),
                 confirmed ? QStringLiteral("1") : QStringLiteral("3"));
        QCOMPARE(window.actRollBack->isEnabled(), confirmed);
    }

    void uploadAllWithTheSettingAlwaysAsks_data() { FtpTestBed::addServerRows(); }
    // "Don't ask again" was ticked for uploads; a removal is asked about all the same.
    void uploadAllWithTheSettingAlwaysAsks() {
        // true turns on lDeleteRemote in params.txt before the window starts.
        auto fixture = startWithLeftovers(true);
        QVERIFY(fixture);
        // Plays "Don't ask again" having been ticked for Upload All.
        setConfirmUploadAllEnabled(false);
        TfMain& window = fixture->window();
        QVERIFY(fixture->state().settings.lDeleteRemote);
        window.sgLocal->setFocus();
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);

        // The fixture records the questions itself here, since no stub is set on the window.
        QCOMPARE(fixture->questions.size(), 1);
        const RunQuestion& question = fixture->questions.first();
        QVERIFY(!question.offerDontAskAgain);
        // Removals appear in the question's items with a "-  " prefix, the folder after its file.
        for (const char* item : {"-  old.txt", "-  gone/x.txt", "-  gone/"})
            QVERIFY2(question.items.contains(QLatin1String(item)), qPrintable(question.items.join(u'|')));
        QVERIFY2(fixture->boxes.isEmpty(), qPrintable(fixture->boxes.value(0).text));
        // Every leftover is gone, so the count is 0 and one archive holds what was removed.
        QCOMPARE(window.sbMain->lblOnlyOnServerCount->text(), QStringLiteral("0"));
        QCOMPARE(archives(*fixture).size(), 1);
        for (const char* file : {"/old.txt", "/gone/x.txt"})
            QVERIFY2(!QFile::exists(serverRoot + QLatin1String(file)), file);
        QVERIFY(!QFileInfo(serverRoot + QStringLiteral("/gone")).exists());
    }
};

QTEST_MAIN(RemoteOnlyWindowTest)
#include "tst_remoteonlywindow.moc"
