/*
 * Tests the settings dialog's "Test FTP settings" check. initTestCase starts one server whose
 * replies come 200 ms late and holds four folders. It also starts two prompt servers, one plain
 * and one with explicit TLS, which freshPrompt resets to index.html and docs/ before each use.
 * testInDialog catches the dialog opened by openSettingsDialog through a ModalAction, pages to the
 * last wizard page, presses the test button and hands the dialog to a per-test check. The progress
 * test samples the dialog on GuiGapProbe ticks while the check runs; the folder test answers
 * message boxes by their kind and reads the MakeDir lines from the activity log.
 */
#include "FtpTestServer.h"
#include "GuiGapProbe.h"
#include "ModalAction.h"
#include "TestCertificateGate.h"
#include "TestFiles.h"

#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/ProgressPanel.h"
#include "ui/SettingsDialog.h"
#include "ui/WidgetUserInterface.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>

namespace {

// Shown while no test has passed, and again after a failing one.
const QString kWaitLine =
    QStringLiteral("Save and the remote folder picker wait for a passing \"Test FTP settings\".");

// Opens the settings dialog on its FTP page, presses "Test FTP settings" and hands the dialog, the
// test over, to the check.
void testInDialog(AppState& state, const std::function<void(TfConfig&)>& check) {
    // The action runs on the dialog once it opens; opened tells afterwards whether it ran at all.
    ModalAction action([&check](QWidget* window) {
        auto* dialog = qobject_cast<TfConfig*>(window);
        QVERIFY(dialog);
        // Next is clicked until the last wizard page, where the test button and its labels are.
        while (dialog->pgcConfigurationWizard->currentIndex() < dialog->pgcConfigurationWizard->count() - 1)
            QTest::mouseClick(dialog->btnNext, Qt::LeftButton);
        QCOMPARE(dialog->lblTestWait->text(), kWaitLine);
        // Save stays off until a test passes.
        QVERIFY(!dialog->btnSave->isEnabled());
        QTest::mouseClick(dialog->btnTestFTP, Qt::LeftButton);
        check(*dialog);
    });
    openSettingsDialog(state);
    QVERIFY(action.opened);
}

} // namespace

// "Test FTP settings" in the settings dialog: against a server that answers late the check runs on
// its worker, its progress and Cancel are in the dialog where the user can reach them, the dialog
// keeps answering its events and its form stays where it is; a test that passes says what it found,
// and one that finds no remote folder offers to make it.
class SettingsCheckTest : public QObject {
    Q_OBJECT

private:
    // The slow server: its late replies make the check last long enough for the probe to sample it
    // many times.
    std::unique_ptr<FtpTestServer> server;
    // Prompt, one plain and one requiring explicit TLS, each holding index.html and docs/.
    std::map<QString, std::unique_ptr<FtpTestServer>> prompt;
    // Each test's local folder is made under this temporary folder.
    QTemporaryDir workDir;

    // prompt.at throws for a name not in the map. The root is wiped and rebuilt each time, so
    // every test sees exactly one file and one folder there.
    FtpTestServer& freshPrompt(const QString& name) {
        FtpTestServer& chosen = *prompt.at(name);
        QDir(chosen.rootPath()).removeRecursively();
        QDir().mkpath(chosen.rootPath() + QStringLiteral("/docs"));
        writeFileBytes(chosen.rootPath() + QStringLiteral("/index.html"), "<p>index</p>");
        return chosen;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        FtpTestServer::Setup slow;
        // Every reply waits 200 ms, so each step of the check takes visible time.
        slow.replyDelayMs = 200;
        server = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, slow);
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        // a, a/inner, b and c make the four folders a full listing must find.
        for (const QString& folder : {QStringLiteral("a/inner"), QStringLiteral("b"), QStringLiteral("c")})
            QVERIFY(QDir().mkpath(server->rootPath() + u'/' + folder));
        FtpTestServer::Setup tls;
        tls.tls = FtpTestServer::Tls::Explicit;
        prompt["plain"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib);
        prompt["TLS"] = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, tls);
        // A start failure is reported with the server's name in front of the error.
        for (auto& [name, started] : prompt)
            QVERIFY2(started->start(&error), qPrintable(name + u": " + error));
    }

    void checkShowsItsProgressInTheDialog_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("runs to its end") << false;
        QTest::newRow("cancelled from the dialog") << true;
    }

    void checkShowsItsProgressInTheDialog() {
        QFETCH(bool, cancel);
        WidgetUserInterface widgets;
        // Every message box is answered Yes, closing the dialog without saving included.
        widgets.setMessageBoxResponder([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        AppState state(widgets, remoteSessionFactory());
        // The local folder path ends with '/', as the other tests also set it.
        state.settings.lfolder = workDir.filePath(QStringLiteral("local")) + u'/';
        QVERIFY(QDir().mkpath(state.settings.lfolder));
        state.settings.FTPParams = server->params();

        // Set only while the check is running inside the action; the probe ignores ticks while it
        // is null.
        TfConfig* dialog = nullptr;
        bool panelInDialog = true;
        bool testButtonOff = true;
        bool pressed = false;
        int shownTicks = 0;
        // Where the pages and the test button were before the check showed its progress.
        QRect pageBefore;
        QRect buttonBefore;
        bool layoutKept = true;
        // Runs on each probe tick. Each flag stays true only if every tick that saw the progress
        // panel found the condition held.
        GuiGapProbe probe([&] {
            if (!dialog || !dialog->pnlCheck->isVisible())
                return;
            ++shownTicks;
            // The Cancel button must sit inside the dialog and be visible on every tick the panel
            // shows.
            panelInDialog = panelInDialog && dialog->isAncestorOf(dialog->pnlCheck->btnRunCancel) &&
                            dialog->pnlCheck->btnRunCancel->isVisible();
            testButtonOff = testButtonOff && !dialog->btnTestFTP->isEnabled();
            // Pages and test button must keep the geometry they had before the check.
            layoutKept = layoutKept && dialog->pgcConfigurationWizard->geometry() == pageBefore &&
                         dialog->btnTestFTP->geometry() == buttonBefore;
            // Pressed once the listing shows: a press while the check connects or logs in ends it
            // within moments, before there is much progress to see.
            if (cancel && !pressed && dialog->pnlCheck->btnRunCancel->isEnabled() &&
                dialog->pnlCheck->shownProgress().phase == RunPhase::listing) {
                pressed = true;
                QTest::mouseClick(dialog->pnlCheck->btnRunCancel, Qt::LeftButton);
            }
        });
        ModalAction action([&](QWidget* window) {
            dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            while (dialog->pgcConfigurationWizard->currentIndex() < dialog->pgcConfigurationWizard->count() - 1)
                QTest::mouseClick(dialog->btnNext, Qt::LeftButton);
            pageBefore = dialog->pgcConfigurationWizard->geometry();
            buttonBefore = dialog->btnTestFTP->geometry();
            // The click returns only once the check is over: by then the panel is hidden again and
            // the dialog is still open.
            QTest::mouseClick(dialog->btnTestFTP, Qt::LeftButton);
            QVERIFY(!dialog->pnlCheck->isVisible());
            QVERIFY(dialog->isVisible());
            // Cleared so ticks after the check, while the dialog closes, are not counted.
            dialog = nullptr;
        });
        openSettingsDialog(state);
        // Stopped before its counters and worst gap are read.
        probe.stop();

        QVERIFY(action.opened);
        // More than 5 ticks with the panel shown proves the event loop ran while the check worked.
        QVERIFY2(shownTicks > 5, qPrintable(QString::number(shownTicks)));
        QVERIFY(panelInDialog);
        QVERIFY(testButtonOff);
        QVERIFY(layoutKept);
        QCOMPARE(pressed, cancel);
        // A worst gap under 1000 ms between ticks means the dialog kept answering events
        // throughout.
        QVERIFY2(probe.worstGapMs() < 1000, qPrintable(QString::number(probe.worstGapMs())));
        // Four folders on the server: a cancelled check did not list them all.
        QCOMPARE(state.RemoteFileList.count() == 4, !cancel);
        QVERIFY(!widgets.infoMessageDialog());
    }

    void passingTestSaysWhatItFound_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("encryption");
        // The encryption line is matched as a regular expression, so the TLS row accepts either
        // TLS 1.2 or TLS 1.3.
        QTest::newRow("plain") << "plain"
                               << "^Encryption: none \\(plain FTP\\)$";
        QTest::newRow("TLS") << "TLS"
                             << "^Encryption: TLS 1\\.[23]$";
    }
    void passingTestSaysWhatItFound() {
        QFETCH(QString, server);
        QFETCH(QString, encryption);
        FtpTestServer& tested = freshPrompt(server);
        WidgetUserInterface widgets;
        // Yes to closing the dialog without saving, once the test is over.
        widgets.setMessageBoxResponder(
            [](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        AppState state(widgets, remoteSessionFactory());
        TestCertificateGate gate;
        // Only this server's certificate is listed as trusted in the gate the state uses.
        gate.trusted = {tested.certificate()};
        state.certificateGate = &gate;
        state.settings.lfolder = workDir.filePath(QStringLiteral("local")) + u'/';
        state.settings.FTPParams = tested.params();

        testInDialog(state, [&](TfConfig& dialog) {
            const QStringList lines = dialog.lblTestResult->text().split(u'\n');
            // Four lines: the connection, the greeting, the encryption and what the remote folder
            // holds.
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines.at(0), QStringLiteral("The test succeeded: connected to 127.0.0.1:%1 as %2.")
                                      .arg(tested.port())
                                      .arg(tested.user()));
            // pyftpdlib greets with its name and version.
            QVERIFY2(lines.at(1).startsWith(QStringLiteral("The server says: pyftpdlib")),
                     qPrintable(lines.at(1)));
            QVERIFY2(QRegularExpression(encryption).match(lines.at(2)).hasMatch(), qPrintable(lines.at(2)));
            // The counts come from freshPrompt: index.html and docs.
            QCOMPARE(lines.at(3), QStringLiteral("The remote folder / holds 1 files and 1 folders."));
            QVERIFY(dialog.lblTestWait->text().isEmpty());
            QVERIFY(dialog.btnSave->isEnabled());
            QVERIFY(dialog.btnRemoteFolder->isEnabled());
        });
    }

    void missingFolderIsOfferedAndMade_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("passes");
        // The folders made, in order; and the error box, if any.
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QString>("error");
        // Neither level exists, so both are made, outer first.
        QTest::newRow("two levels made")
            << "/made/deeper" << true << true << QStringList{"/made", "/made/deeper"} << "";
        // docs already exists, so only the new inner level is made.
        QTest::newRow("existing level entered, not made")
            << "/docs/new" << true << true << QStringList{"/docs/new"} << "";
        QTest::newRow("declined") << "/declined" << false << false << QStringList{} << "";
        // The first level is an existing file, so nothing is made, an error box appears and the
        // test fails.
        QTest::newRow("a file stands in the way")
            << "/index.html/www" << true << false << QStringList{}
            << "The folder /index.html cannot be created: a file of that name is there";
    }
    void missingFolderIsOfferedAndMade() {
        QFETCH(QString, folder);
        QFETCH(bool, yes);
        QFETCH(bool, passes);
        QFETCH(QStringList, made);
        QFETCH(QString, error);
        FtpTestServer& tested = freshPrompt(QStringLiteral("plain"));
        QStringList questions;
        QStringList errors;
        WidgetUserInterface widgets;
        // Confirmations get the row's answer, warnings get Yes, and any other box is taken as an
        // error, recorded and answered Ok.
        widgets.setMessageBoxResponder([&](const QString& text, TMsgDlgType kind, TMsgDlgButtons) {
            if (kind == mtConfirmation) {
                questions.append(text);
                return int(yes ? mrYes : mrNo);
            }
            // Closing the dialog without saving, once the test is over.
            if (kind == mtWarning)
                return int(mrYes);
            errors.append(text);
            return int(mrOk);
        });
        AppState state(widgets, remoteSessionFactory());
        state.settings.lfolder = workDir.filePath(QStringLiteral("local")) + u'/';
        // params(folder) points the remote folder at the row's path on the plain prompt server.
        state.settings.FTPParams = tested.params(folder);

        testInDialog(state, [&](TfConfig& dialog) {
            QCOMPARE(dialog.btnSave->isEnabled(), passes);
            QCOMPARE(dialog.btnRemoteFolder->isEnabled(), passes);
            if (passes) {
                QVERIFY2(dialog.lblTestResult->text().startsWith(QStringLiteral("The test succeeded")),
                         qPrintable(dialog.lblTestResult->text()));
                QVERIFY(dialog.lblTestWait->text().isEmpty());
            } else {
                QCOMPARE(
                    dialog.lblTestResult->text(),
                    QStringLiteral("The test logged in, but the remote folder %1 does not exist on the FTP "
                                   "server.")
                        .arg(folder));
                QCOMPARE(dialog.lblTestWait->text(), kWaitLine);
            }
        });

        // Each row, the failing ones included, is asked exactly once whether to create the folder.
        QCOMPARE(questions,
                 QStringList{QStringLiteral("The remote folder %1 does not exist on the FTP server. "
                                            "Create it now?")
                                 .arg(folder)});
        QCOMPARE(errors, error.isEmpty() ? QStringList{} : QStringList{error});
        QStringList madeLogged;
        // The log lines are separated by CRLF. "FTP MakeDir " is 12 characters long, so mid(12)
        // leaves the folder's path.
        for (const QString& line : state.ActivityLog.pendingLogText().split(QStringLiteral("\r\n")))
            if (line.startsWith(QStringLiteral("FTP MakeDir ")))
                madeLogged.append(line.mid(12));
        QCOMPARE(madeLogged, made);
        // The folder exists afterwards only when the test passed.
        QCOMPARE(QFileInfo(tested.rootPath() + folder).isDir(), passes);
        // index.html keeps its bytes, even in the row where a folder was to be made beneath it.
        QCOMPARE(readFileBytes(tested.rootPath() + QStringLiteral("/index.html")),
                 QByteArray("<p>index</p>"));
        // The setting records a successful connection only when the test passed.
        QCOMPARE(state.settings.lSucesfullFTPConnect, passes);
    }
};

QTEST_MAIN(SettingsCheckTest)
#include "tst_settingscheck.moc"
