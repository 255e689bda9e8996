#include "FtpTestServer.h"
#include "GuiGapProbe.h"
#include "MainWindowFixture.h"
#include "SampleTrees.h"

#include "ui/ProgressPanel.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>

// The main window's long operations against a server that answers every command late: the window
// keeps answering its events while they run, shows their progress, and can cancel them or close.
class BackgroundRunTest : public QObject {
    Q_OBJECT

private:
    static constexpr int kBatchFiles = 30;

    std::unique_ptr<FtpTestServer> server;

    QString remotePath(const QString& relative) const { return server->rootPath() + u'/' + relative; }

    static QString batchName(int number) { return QStringLiteral("f%1.txt").arg(number, 2, 10, QLatin1Char('0')); }
    static QByteArray batchBytes(int number) { return "batch file " + QByteArray::number(number); }

    // The sample trees, and a folder "batch/" of new files only the local side has.
    std::unique_ptr<MainWindowFixture> startOnBatch() {
        emptyFolder(server->rootPath());
        auto bed = std::make_unique<MainWindowFixture>(server->params());
        writeSampleTrees(bed->localPath(QString()), remotePath(QString()));
        for (int number = 1; number <= kBatchFiles; ++number)
            writeSampleFile(bed->localPath(QStringLiteral("batch/") + batchName(number)), batchBytes(number),
                            sampleTime(9));
        if (!bed->start())
            return nullptr;
        return bed;
    }

    // The batch files the server holds whole; a file not there or cut short is not counted.
    int batchFilesOnServer() const {
        int whole = 0;
        for (int number = 1; number <= kBatchFiles; ++number) {
            const QString path = remotePath(QStringLiteral("batch/") + batchName(number));
            if (QFile::exists(path) && readFileBytes(path) == batchBytes(number))
                ++whole;
        }
        return whole;
    }

    int remoteFilesInBatch() const {
        return int(QDir(remotePath(QStringLiteral("batch"))).entryList(QDir::Files | QDir::Hidden).size());
    }

    static QStringList archives(const MainWindowFixture& bed) {
        return QDir(bed.path(QStringLiteral("Bck"))).entryList({QStringLiteral("*.7z")}, QDir::Files);
    }

    static int linesStarting(const QListWidget* log, const QString& start) {
        const QStringList lines = logLines(log);
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(start); }));
    }

    static QString lineStarting(const QListWidget* log, const QString& start) {
        for (const QString& line : logLines(log))
            if (line.startsWith(start))
                return line;
        return QString();
    }

    static void uploadAll(TfMain& window) {
        window.sgLocal->setFocus();
        QVERIFY(window.actUploadAll->isEnabled());
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
    }

    // Every command that changes the lists, the settings or the session may start again.
    static void verifyCommandsBack(TfMain& window) {
        QVERIFY(!window.operationRunning());
        QVERIFY(!window.pnlRun->isVisible());
        QVERIFY(window.actRefresh->isEnabled());
        QVERIFY(window.actConfig->isEnabled());
        QVERIFY(window.Refresh2->isEnabled());
        QVERIFY(window.MIShowItemsSel->isEnabled());
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A server of its own for each run: pyftpdlib's server of one thread per connection (the slow
    // one) has been seen to close a new session's connection after an earlier run's connections
    // ended, which no other server does.
    void init() {
        FtpTestServer::Setup slow;
        slow.replyDelayMs = 200;
        server = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, slow);
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
    }

    // The window thread answers its timer all through the run, the commands stay disabled until it
    // ends, the panel counts the files as they go, and the run ends as a run on a fast server does.
    void uploadAllKeepsTheWindowLive() {
        auto bed = startOnBatch();
        QVERIFY(bed);
        TfMain& window = bed->window();
        QList<qint64> filesDone;
        bool commandsHeld = true;
        bool panelShown = true;
        GuiGapProbe probe([&] {
            if (!window.operationRunning())
                return;
            const RunProgress shown = window.pnlRun->shownProgress();
            if (shown.phase == RunPhase::uploading && (filesDone.isEmpty() || filesDone.last() != shown.itemsDone))
                filesDone.append(shown.itemsDone);
            commandsHeld = commandsHeld && !window.actRefresh->isEnabled() && !window.actUploadAll->isEnabled() &&
                           !window.actConfig->isEnabled() && !window.MIShowItemsSel->isEnabled();
            panelShown = panelShown && window.pnlRun->isVisible();
        });

        uploadAll(window);
        probe.stop();

        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        qInfo("worst gap of the window thread: %lld ms over %d ticks", probe.worstGapMs(), probe.tickCount());
        QVERIFY2(probe.worstGapMs() < 1000, qPrintable(QString::number(probe.worstGapMs())));
        QVERIFY(commandsHeld);
        QVERIFY(panelShown);
        // Counts that only grow, and more than a few distinct ones: the panel followed the run.
        QVERIFY2(filesDone.size() > 5, qPrintable(QString::number(filesDone.size())));
        QVERIFY(std::is_sorted(filesDone.cbegin(), filesDone.cend()));
        QCOMPARE(batchFilesOnServer(), kBatchFiles);
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("new.txt"))), QByteArray("new"));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("changed here"));
        QCOMPARE(archives(*bed).size(), 1);
        const QString summary = lineStarting(window.lstLog, QStringLiteral("Upload All: "));
        QVERIFY2(QRegularExpression(QStringLiteral("^Upload All: 32 files uploaded, 1 folders created, 1 files "
                                                   "archived, \\d+\\.\\d s$"))
                     .match(summary)
                     .hasMatch(),
                 qPrintable(summary));
        QCOMPARE(linesStarting(window.lstLog, QStringLiteral("FTP PUT ")), 32);
        // Every row of the local grid is on the server now.
        for (int row = 0; row < window.sgLocal->model()->rowCount(); ++row)
            QVERIFY(cellIcon(window.sgLocal, row, 5) != iconImage(imgListIcon(iconVerdictNew)));
        verifyCommandsBack(window);
        QVERIFY(window.actRollBack->isEnabled());
    }

    // Cancel from the panel half-way: what was sent stays, the rest is not sent, the lists show the
    // server as it is now, and the log says how far the run got.
    void cancelFromThePanelStopsTheRun() {
        auto bed = startOnBatch();
        QVERIFY(bed);
        TfMain& window = bed->window();
        bool pressed = false;
        int wholeAtPress = 0;
        GuiGapProbe probe([&] {
            if (!pressed && window.operationRunning() && remoteFilesInBatch() >= kBatchFiles / 2) {
                pressed = true;
                // The file in flight may be cut off; the ones before it stay.
                wholeAtPress = batchFilesOnServer();
                QTest::mouseClick(window.pnlRun->btnRunCancel, Qt::LeftButton);
            }
        });

        uploadAll(window);
        probe.stop();

        QVERIFY2(pressed, qPrintable(logLines(window.lstLog).join(u'\n')));
        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        const int sent = batchFilesOnServer();
        QVERIFY2(sent >= wholeAtPress && wholeAtPress > 0 && sent < kBatchFiles, qPrintable(QString::number(sent)));
        QCOMPARE(remoteFilesInBatch(), sent);
        const QString summary = lineStarting(window.lstLog, QStringLiteral("Upload All cancelled: "));
        QVERIFY2(!summary.isEmpty(), qPrintable(logLines(window.lstLog).join(u'\n')));
        const int uploaded = summary.section(u' ', 3, 3).toInt();
        QCOMPARE(uploaded, linesStarting(window.lstLog, QStringLiteral("FTP PUT ")));
        // The grids were loaded again: a sent file is on both sides and unchanged, an unsent one new.
        for (int number = 1; number <= kBatchFiles; ++number) {
            const QString name = batchName(number);
            const bool onServer = QFile::exists(remotePath(QStringLiteral("batch/") + name));
            QCOMPARE(gridRow(window.sgRemote, name, QStringLiteral("batch/")) >= 0, onServer);
            const int row = gridRow(window.sgLocal, name, QStringLiteral("batch/"));
            QVERIFY(row >= 0);
            QCOMPARE(cellIcon(window.sgLocal, row, 5),
                     iconImage(imgListIcon(onServer ? iconVerdictUnchanged : iconVerdictNew)));
        }
        verifyCommandsBack(window);
        QVERIFY(probe.worstGapMs() < 1000);
    }

    void closingDuringARunAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("yes: cancels and closes") << int(mrYes) << true;
        QTest::newRow("no: the run goes on") << int(mrNo) << false;
    }

    void closingDuringARunAsks() {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        auto bed = startOnBatch();
        QVERIFY(bed);
        TfMain& window = bed->window();
        QStringList asked;
        dynamic_cast<WidgetUserInterface&>(bed->state().ui)
            .setMessageBoxResponder([&](const QString& text, TMsgDlgType, TMsgDlgButtons buttons) {
                asked.append(text);
                return (buttons & mbYes) ? answer : int(mrOk);
            });
        bool closed = false;
        GuiGapProbe probe([&] {
            if (!closed && window.operationRunning() && remoteFilesInBatch() >= 5) {
                closed = true;
                window.close();
                // The question is answered and the window stays until the worker has stopped.
                QVERIFY(window.isVisible());
            }
        });

        uploadAll(window);
        QTest::qWait(50);
        probe.stop();

        QVERIFY(closed);
        QCOMPARE(asked, QStringList{QStringLiteral("An operation is still running. Cancel it and close the window?")});
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(batchFilesOnServer() == kBatchFiles, !closes);
        QCOMPARE(lineStarting(window.lstLog, QStringLiteral("Upload All cancelled: ")).isEmpty(), !closes);
        QVERIFY(!window.operationRunning());
    }

    void refreshOfTheServerGridStopsSoon_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Cancel on the panel") << false;
        QTest::newRow("closing the window") << true;
    }

    // A Refresh of the server's grid runs like the other operations: the panel shows the folders as
    // they are listed, and Cancel (or closing the window) ends it within a second, not after the
    // whole tree.
    void refreshOfTheServerGridStopsSoon() {
        QFETCH(bool, byClosing);
        auto bed = startOnBatch();
        QVERIFY(bed);
        TfMain& window = bed->window();
        dynamic_cast<WidgetUserInterface&>(bed->state().ui)
            .setMessageBoxResponder([](const QString&, TMsgDlgType, TMsgDlgButtons buttons) {
                return (buttons & mbYes) ? int(mrYes) : int(mrOk);
            });
        // Folders enough that listing the rest of the tree after the press takes seconds.
        constexpr int kExtraFolders = 5;
        for (int number = 1; number <= kExtraFolders; ++number)
            writeSampleFile(remotePath(QStringLiteral("more%1/file.txt").arg(number)), "more", sampleTime(3));
        const int rowsOfWholeTree = window.sgRemote->model()->rowCount() + 2 * kExtraFolders;
        QElapsedTimer sincePress;
        GuiGapProbe probe([&] {
            const RunProgress shown = window.pnlRun->shownProgress();
            // Pressed while a folder below the top one is being listed.
            if (sincePress.isValid() || !window.operationRunning() || shown.phase != RunPhase::listing ||
                shown.item.isEmpty())
                return;
            sincePress.start();
            if (byClosing)
                window.close();
            else
                QTest::mouseClick(window.pnlRun->btnRunCancel, Qt::LeftButton);
        });

        window.Refresh2->trigger();
        const qint64 stoppedAfterMs = sincePress.isValid() ? sincePress.elapsed() : -1;
        probe.stop();

        QVERIFY2(stoppedAfterMs >= 0, "the listing ended before the press");
        QVERIFY2(stoppedAfterMs < 1000, qPrintable(QString::number(stoppedAfterMs)));
        QVERIFY(!window.operationRunning());
        QVERIFY2(bed->boxes.isEmpty(), qPrintable(bed->boxes.value(0).text));
        if (byClosing) {
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 1000);
            return;
        }
        // The grid shows what was listed before the press: not the whole tree.
        QVERIFY(window.sgRemote->model()->rowCount() < rowsOfWholeTree);
        verifyCommandsBack(window);
    }
};

QTEST_MAIN(BackgroundRunTest)
#include "tst_backgroundrun.moc"
