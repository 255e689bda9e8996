/*
 * Checks how the main window works with the settings dialog at start-up and from its settings
 * button. One FtpTestServer, started in initTestCase, serves every test. Each test builds a
 * MainWindowFixture around that server's parameters and adjusts params.txt before start() where
 * the case needs it. A ModalAction answers the dialog the window opens. The test then reads the
 * session's connection state and the log to tell whether, and when, the connection check ran.
 */
#include "FtpTestServer.h"
#include "MainWindowFixture.h"
#include "ModalAction.h"
#include "settings/SettingsFile.h"
#include "ui/SettingsDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>

// The main window's ties to the settings dialog: the first-start step and the settings button.
class MainWindowSettingsTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and shared by all tests; each fixture takes its connection
    // parameters from it.
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};

    // Called after the fixture has written params.txt and before start(), so the window reads the
    // failed flag when it starts.
    static void markLastTestFailed() {
        AppSettings settings;
        // A failing QVERIFY here returns from this helper only, not from the calling test, but Qt
        // Test still records the failure.
        QVERIFY(loadSettings(settings, QStringLiteral("params.txt")));
        settings.lSucesfullFTPConnect = false;
        saveSettings(settings, QStringLiteral("params.txt"));
    }

private slots:
    void initTestCase() {
        // Test mode sends QStandardPaths to test locations, so preferences the window writes stay
        // out of the user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void settingsWithAFailedLastTestOpenTheDialogBeforeTheCheck() {
        MainWindowFixture bed(server.params());
        markLastTestFailed();
        // Starts at FCOK so the comparison with FCUnnknown below fails if the callback never read
        // the state.
        TFTPConnectionState stateWhileOpen = FCOK;
        ModalAction cancel([&](QWidget* dialog) {
            QVERIFY(qobject_cast<TfConfig*>(dialog));
            stateWhileOpen = bed.state().FTPSession->FTPConnectionState();
        });
        QVERIFY(bed.start());
        QVERIFY(cancel.opened);
        // Nothing was connected while the dialog was open; the check ran after it all the same.
        QCOMPARE(stateWhileOpen, FCUnnknown);
        QCOMPARE(bed.state().FTPSession->FTPConnectionState(), FCOK);
    }

    void firstStartWithoutSettingsFileOpensTheDialog() {
        MainWindowFixture bed{TFTPConnectionParams()};
        // The fixture has written params.txt, so the removal must succeed; without the file, this
        // is a first start.
        QVERIFY(QFile::remove(QStringLiteral("params.txt")));
        ModalAction cancel([](QWidget* dialog) { QVERIFY(qobject_cast<TfConfig*>(dialog)); });
        QVERIFY(bed.start());
        QVERIFY(cancel.opened);
        // The parameters are empty, so the check need not succeed; any known state shows that it
        // ran after the dialog closed.
        QVERIFY(bed.state().FTPSession->FTPConnectionState() != FCUnnknown);
    }

    void successfulLastTestStartsWithoutTheDialog() {
        MainWindowFixture bed(server.params());
        // Any dialog at all fails the test, and its objectName is reported.
        ModalAction unexpected([](QWidget* dialog) { QFAIL(qPrintable(dialog->objectName())); });
        QVERIFY(bed.start());
        QVERIFY(!unexpected.opened);
        QCOMPARE(bed.state().FTPSession->FTPConnectionState(), FCOK);
    }

    void settingsButtonChecksTheConnectionOnlyAfterASave() {
        MainWindowFixture bed(server.params());
        QVERIFY(bed.start());
        TfMain& window = bed.window();
        // Each connection check lists the server once: its "FTP List" line tells that it ran.
        const int linesAtStart = window.lstLog->count();

        ModalAction cancel([](QWidget* dialog) { QVERIFY(qobject_cast<TfConfig*>(dialog)); });
        window.btnConfig->click();
        QVERIFY(cancel.opened);
        // Cancel left the log as it was, so no check ran.
        QCOMPARE(window.lstLog->count(), linesAtStart);

        ModalAction save([](QWidget* dialog) {
            auto* config = qobject_cast<TfConfig*>(dialog);
            QVERIFY(config);
            // An edit outside the connection fields makes Save available; the connection was tested.
            config->pgcConfigurationWizard->setCurrentWidget(config->edtFolder->parentWidget());
            QTest::keyClicks(config->edtFolder, QStringLiteral("x"));
            QTest::keyClick(config->edtFolder, Qt::Key_Backspace);
            QVERIFY(config->btnSave->isEnabled());
            config->btnSave->click();
        });
        window.btnConfig->click();
        QVERIFY(save.opened);
        // Exactly one line was added. Row 0 holds the newest line.
        QCOMPARE(window.lstLog->count(), linesAtStart + 1);
        QCOMPARE(window.lstLog->item(0)->text(), QStringLiteral("FTP List"));
        QCOMPARE(bed.state().FTPSession->FTPConnectionState(), FCOK);
        // The check after Save raised no message box.
        QVERIFY(bed.boxes.isEmpty());
    }
};

// QTEST_MAIN creates the application and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MainWindowSettingsTest)
#include "tst_mainwindowsettings.moc"
