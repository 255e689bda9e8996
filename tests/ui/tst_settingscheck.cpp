#include "FtpTestServer.h"
#include "GuiGapProbe.h"
#include "ModalAction.h"

#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/ProgressPanel.h"
#include "ui/SettingsDialog.h"
#include "ui/WidgetUserInterface.h"

#include <QDir>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// "Test FTP settings" in the settings dialog against a server that answers late: the check runs on
// its worker, its progress and Cancel are in the dialog where the user can reach them, and the
// dialog keeps answering its events.
class SettingsCheckTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FtpTestServer> server;
    QTemporaryDir workDir;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        FtpTestServer::Setup slow;
        slow.replyDelayMs = 200;
        server = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, slow);
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        for (const QString& folder : {QStringLiteral("a/inner"), QStringLiteral("b"), QStringLiteral("c")})
            QVERIFY(QDir().mkpath(server->rootPath() + u'/' + folder));
    }

    void checkShowsItsProgressInTheDialog_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("runs to its end") << false;
        QTest::newRow("cancelled from the dialog") << true;
    }

    void checkShowsItsProgressInTheDialog() {
        QFETCH(bool, cancel);
        WidgetUserInterface widgets;
        widgets.setMessageBoxResponder([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        AppState state(widgets, remoteSessionFactory());
        state.settings.lfolder = workDir.filePath(QStringLiteral("local")) + u'/';
        QVERIFY(QDir().mkpath(state.settings.lfolder));
        state.settings.FTPParams = server->params();

        TfConfig* dialog = nullptr;
        bool panelInDialog = true;
        bool testButtonOff = true;
        bool pressed = false;
        int shownTicks = 0;
        GuiGapProbe probe([&] {
            if (!dialog || !dialog->pnlCheck->isVisible())
                return;
            ++shownTicks;
            panelInDialog = panelInDialog && dialog->isAncestorOf(dialog->pnlCheck->btnRunCancel) &&
                            dialog->pnlCheck->btnRunCancel->isVisible();
            testButtonOff = testButtonOff && !dialog->btnTestFTP->isEnabled();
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
            QTest::mouseClick(dialog->btnTestFTP, Qt::LeftButton);
            QVERIFY(!dialog->pnlCheck->isVisible());
            QVERIFY(dialog->isVisible());
            dialog = nullptr;
        });
        openSettingsDialog(state);
        probe.stop();

        QVERIFY(action.opened);
        QVERIFY2(shownTicks > 5, qPrintable(QString::number(shownTicks)));
        QVERIFY(panelInDialog);
        QVERIFY(testButtonOff);
        QCOMPARE(pressed, cancel);
        QVERIFY2(probe.worstGapMs() < 1000, qPrintable(QString::number(probe.worstGapMs())));
        // Four folders on the server: a cancelled check did not list them all.
        QCOMPARE(state.RemoteFileList.count() == 4, !cancel);
        QVERIFY(!widgets.infoMessageDialog());
    }
};

QTEST_MAIN(SettingsCheckTest)
#include "tst_settingscheck.moc"
