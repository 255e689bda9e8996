#include "FtpTestServer.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"

#include <QAction>
#include <QStandardPaths>
#include <QToolButton>

// The main window's commands that change the server, against a real FTP server: what reaches the
// server, what the grids show afterwards, and the state of Roll Back.
class MainWindowCommandsTest : public QObject {
    Q_OBJECT

private:
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};

    QString remotePath(const QString& relative) const { return server.rootPath() + u'/' + relative; }

    std::unique_ptr<MainWindowFixture> startOnSampleTrees() {
        emptyFolder(server.rootPath());
        auto bed = std::make_unique<MainWindowFixture>(server.params());
        writeSampleTrees(bed->localPath(QString()), remotePath(QString()));
        if (!bed->start())
            return nullptr;
        return bed;
    }

    static void selectRow(QTableView* grid, int row) {
        QVERIFY(row >= 0);
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    static bool showsVerdict(const QTableView* grid, const QString& name, const QString& folder, int icon) {
        const int row = gridRow(grid, name, folder);
        return row >= 0 && cellIcon(grid, row, 5) == iconImage(imgListIcon(icon));
    }

    static QStringList archives(const MainWindowFixture& bed) {
        return QDir(bed.path(QStringLiteral("Bck"))).entryList({QStringLiteral("*.7z")}, QDir::Files);
    }

    // Runs Upload All as the user does: the local grid has the focus, the toolbar button is pressed.
    static void uploadAll(TfMain& window) {
        window.sgLocal->setFocus();
        QVERIFY(window.actUploadAll->isEnabled());
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void uploadFileSendsTheSelectedNewerEntry() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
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
        QCOMPARE(window.sgRemote->model()->rowCount(), 4);
        QVERIFY(!QFile::exists(remotePath(QStringLiteral("new.txt"))));
    }

    void uploadFileOnAnUnchangedEntrySendsNothingButReloadsTheLocalList() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        selectRow(window.sgLocal, gridRow(window.sgLocal, QStringLiteral("same.txt")));
        QVERIFY(!window.actUpload->isEnabled());
        writeFileBytes(bed->localPath(QStringLiteral("late.txt")), "late");
        const int listings = logLines(window.lstLog).count(QStringLiteral("FTP List"));

        // The action is disabled for this entry; the command itself must still hold to the verdict.
        window.actUploadExecute();

        QVERIFY(bed->boxes.isEmpty());
        QCOMPARE(logLines(window.lstLog).count(QStringLiteral("FTP List")), listings);
        QCOMPARE(window.sgLocal->model()->rowCount(), 6);
        QVERIFY(gridRow(window.sgLocal, QStringLiteral("late.txt")) >= 0);
    }

    void uploadAllLeavesNothingToUploadAndOffersRollBack() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        window.MIShowItemsSel->trigger();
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
        for (int row = 0; row < 5; ++row) {
            const QImage verdict = cellIcon(window.sgLocal, row, 5);
            QVERIFY(verdict != iconImage(imgListIcon(iconVerdictNew)));
            QVERIFY(verdict != iconImage(imgListIcon(iconVerdictLocalNewer)));
        }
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
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("original"));
        // What the run added stays.
        QVERIFY(QFile::exists(remotePath(QStringLiteral("new.txt"))));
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
        QVERIFY(QFile::remove(bed->localPath(QStringLiteral("sub/changed.txt"))));

        window.actUpload->trigger();

        QCOMPARE(bed->boxes.size(), 1);
        QCOMPARE(bed->boxes.first().kind, mtError);
        QVERIFY(!bed->boxes.first().text.isEmpty());
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("original"));
        QCOMPARE(window.sgLocal->model()->rowCount(), 5);

        window.sgLocal->setFocus();
        window.actRefresh->trigger();
        QCOMPARE(window.sgLocal->model()->rowCount(), 4);
        window.Refresh2->trigger();
        QCOMPARE(window.sgRemote->model()->rowCount(), 4);
        QCOMPARE(bed->boxes.size(), 1);
    }

    void hiddenTestButtonShowsTheCipherRoundTrip() {
        MainWindowFixture bed{TFTPConnectionParams()};
        QVERIFY(bed.start());
        TfMain& window = bed.window();
        QVERIFY(!window.btn1->isVisible());
        // The button is hidden; its handler is what a click would run.
        window.btn1Click();
        QCOMPARE(bed.boxes.size(), 3);
        QCOMPARE(bed.boxes.at(0).text, QStringLiteral("success"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{128}$")).match(bed.boxes.at(1).text).hasMatch());
        QCOMPARE(bed.boxes.at(2).text, QStringLiteral("test"));
    }
};

QTEST_MAIN(MainWindowCommandsTest)
#include "tst_mainwindowcommands.moc"
