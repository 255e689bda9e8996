/*
 * Drives the settings dialog TfConfig through Qt Test as a user would, against a pyftpdlib test
 * server, and checks its button states, what it writes to params.txt and what it leaves in
 * AppState and its session. Each test builds an AppState with newState, arms a ModalAction whose
 * callback runs inside the dialog once it is shown modally, and then calls openSettingsDialog,
 * whose result tells whether the dialog ended saved. The callbacks act through helpers that first
 * walk to the control's page with Previous and Next. One server serves the whole run, while init
 * gives every test a fresh temporary directory as current directory, so params.txt and trans/
 * files land there. RecordingUserInterface records message boxes and info calls and answers each
 * question with messageBoxResult.
 */
#include "FtpTestServer.h"
#include "ModalAction.h"
#include "RecordingUserInterface.h"
#include "SettingsPrinting.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "protocols/RemoteSessionFactory.h"
#include "settings/SettingsFile.h"
#include "ui/ExcludedFoldersEditor.h"
#include "ui/InfoMessageDialog.h"
#include "ui/ProgressPanel.h"
#include "ui/RemoteFolderPicker.h"
#include "ui/SettingsDialog.h"
#include "ui/TranslationEditor.h"
#include "ui/WidgetUserInterface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

namespace {

// What a site over FTP, with no SSH key, has after its connection lines.
const QByteArray kLinesAfterConnections("FTP_Protocol=ftp\r\nSFTP_KeyFile=\r\nSFTP_KeyPassphrase=\r\nlDeleteRemote=0\r\n");

// The question as the recording seam receives it, with \r\n line breaks; closingQuestionOnScreen
// expects the box drawn on screen to show \n instead.
const QString kQuestion =
    QStringLiteral("You have changed parameters. \r\n\r\nDo you want to close form without saving changes?");

// The page a control stands on is reached the way the user reaches it, with Previous and Next. The
// buttons below the pages are always there.
void showPageOf(TfConfig& dialog, QWidget* control) {
    // The dialog's pages are the children of this stacked widget, so a control's page is the one
    // whose widget is its ancestor.
    QStackedWidget* pages = dialog.pgcConfigurationWizard;
    int target = -1;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->isAncestorOf(control))
            target = i;
    // A control on no page, such as Save or Cancel below the pages, needs no walking.
    if (target < 0)
        return;
    // Each click must move exactly one page: the loops end only when the current index reaches the
    // target.
    while (pages->currentIndex() < target)
        QTest::mouseClick(dialog.btnNext, Qt::LeftButton);
    while (pages->currentIndex() > target)
        QTest::mouseClick(dialog.btnPrevious, Qt::LeftButton);
}

// The button is brought onto the current page first, so the click lands where a user could press
// it.
void click(TfConfig& dialog, QPushButton* button) {
    showPageOf(dialog, button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// keyClicks types at the cursor, which sits at the end of the text, so the text is appended. For
// example, "type edtFTPServer x" turns the host into the server's host followed by "x", as
// languageChangeSavesAtOnceAndCountsAsSaved expects.
void typeInto(TfConfig& dialog, QLineEdit* edit, const QString& text) {
    showPageOf(dialog, edit);
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

// Select all and Delete empty the field first, so an empty text leaves it empty, as the "field
// emptied" port row needs.
void replaceText(TfConfig& dialog, QLineEdit* edit, const QString& text) {
    showPageOf(dialog, edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Picks an entry the way a user does with the keyboard on the closed list.
void chooseEntry(TfConfig& dialog, QComboBox* list, int index) {
    // Each arrow key moves the closed list by one entry and fires its change handlers as a user's
    // choice does. The index must be a valid entry; nothing here handles -1.
    showPageOf(dialog, list);
    list->setFocus();
    while (list->currentIndex() < index)
        QTest::keyClick(list, Qt::Key_Down);
    while (list->currentIndex() > index)
        QTest::keyClick(list, Qt::Key_Up);
}

// Arrow keys on the focused spin box: up for a positive count, down for a negative one.
void stepSpin(TfConfig& dialog, QSpinBox* spin, int steps) {
    // Zero steps press nothing; the spin box stops at its own range, so the connections rows
    // expect 4 and -6 to end on 1, and 7 and 6 on 10.
    showPageOf(dialog, spin);
    spin->setFocus();
    for (int i = 0; i < std::abs(steps); ++i)
        QTest::keyClick(spin, steps > 0 ? Qt::Key_Up : Qt::Key_Down);
}

// Entry 0 is English and entry 1 Slovak, as opensWithTheStoredSettings_data shows; choosing an
// entry makes the dialog save at once.
void chooseLanguage(TfConfig& dialog, int index) {
    chooseEntry(dialog, dialog.cbbLanguage, index);
}

// The enabled state of the three buttons the state table compares: Test FTP settings, the remote
// folder picker and Save.
struct ButtonStates {
    bool test;
    bool remote;
    bool save;
};

ButtonStates statesOf(const TfConfig& dialog) {
    // Reads btnTestFTP, btnRemoteFolder and btnSave in that order into test, remote and save.
    return {dialog.btnTestFTP->isEnabled(), dialog.btnRemoteFolder->isEnabled(), dialog.btnSave->isEnabled()};
}

QString welcomeFirstLine(const TfConfig& dialog) {
    // Only the text up to the first newline; a text without one is returned whole.
    return dialog.redtWelcomeMsg->toPlainText().section(u'\n', 0, 0);
}

// Which protocol's choices the FTP page shows: "ftp" (encryption, data connection), "sftp" (key file,
// passphrase), or "mixed" when neither set is whole and alone.
QString protocolChoicesShown(const TfConfig& dialog) {
    // Controls that belong to the FTP choices only.
    const QList<const QWidget*> ftpOnly{dialog.lblEncryption, dialog.cbbEncryption, dialog.lblDataConnection,
                                        dialog.cbbDataConnection};
    // Controls that belong to the SFTP key only.
    const QList<const QWidget*> sftpOnly{dialog.lblKeyFile, dialog.edtKeyFile, dialog.btnKeyFile,
                                         dialog.lblKeyPassphrase, dialog.edtKeyPassphrase};
    // True when every widget's own hidden flag equals the given value; isHidden does not depend on
    // which page is current.
    const auto allHidden = [](const QList<const QWidget*>& widgets, bool hidden) {
        return std::all_of(widgets.begin(), widgets.end(),
                           [hidden](const QWidget* w) { return w->isHidden() == hidden; });
    };
    // The FTP set wholly visible and the SFTP set wholly hidden; any other mix, such as both
    // shown, is "mixed".
    if (allHidden(ftpOnly, false) && allHidden(sftpOnly, true))
        return QStringLiteral("ftp");
    if (allHidden(ftpOnly, true) && allHidden(sftpOnly, false))
        return QStringLiteral("sftp");
    return QStringLiteral("mixed");
}

AppSettings savedSettings() {
    // Reads params.txt from the current directory, the test's temporary one. A failed read only
    // warns and returns defaults, so the comparisons that follow fail rather than abort the run.
    AppSettings saved;
    if (!loadSettings(saved, QStringLiteral("params.txt")))
        qWarning("params.txt was not written");
    return saved;
}

} // namespace

// A Qt Test case: the private slots run in declaration order, each test slot between init and
// cleanup, and each _data slot feeds the rows of the slot named like it.
class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and stopped in cleanupTestCase; every newState row except
    // BlankFtp connects to it.
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};
    // Shared by every AppState the tests build; init clears its records and sets the default
    // answer.
    RecordingUserInterface ui;
    // Recreated in init and deleted in cleanup, which removes everything a test wrote.
    std::unique_ptr<QTemporaryDir> workDir;
    // The working directory before the run, restored in cleanup before the temporary one is
    // deleted.
    QString oldCurrent;

    // BlankFtp: no connection settings. Untested: the server's settings, last test failed.
    // Connected: last test succeeded and a check has logged in. ClosedSinceTested: as Connected,
    // then the session is closed.
    enum class Start { BlankFtp, Untested, Connected, ClosedSinceTested };

    // Settings as a user who configured the test server has them. Connected: the last test
    // succeeded and the session is logged in, as after a start of the program.
    std::unique_ptr<AppState> newState(Start start) {
        // The state talks to the shared recording interface and gets real sessions from
        // remoteSessionFactory.
        auto state = std::make_unique<AppState>(ui, remoteSessionFactory());
        AppSettings& settings = state->settings;
        // Folders are stored with a trailing slash, the form Save also writes.
        settings.lfolder = workDir->filePath(QStringLiteral("local")) + u'/';
        settings.lFldTemp = workDir->filePath(QStringLiteral("temp")) + u'/';
        settings.lFldBck = workDir->filePath(QStringLiteral("Bck")) + u'/';
        // Only the local folder is created on disk; the temp and backup folders are just named.
        QDir().mkpath(settings.lfolder);
        if (start != Start::BlankFtp)
            settings.FTPParams = server.params();
        else
            settings.FTPParams = TFTPConnectionParams{};
        // The flag is set before the check runs, so for Connected and ClosedSinceTested the check
        // starts from settings that count as tested.
        settings.lSucesfullFTPConnect = start == Start::Connected || start == Start::ClosedSinceTested;
        // qFatal ends the whole run, since every later row would rest on this connection.
        if (settings.lSucesfullFTPConnect && !runConnectionCheck(*state, settings.FTPParams))
            qFatal("the test server refused the connection check");
        // As after a restart of the server: the session is closed, its state is still FCOK.
        if (start == Start::ClosedSinceTested)
            state->FTPSession->close();
        // Drops the progress calls of the check above, so tests see only what the dialog itself
        // shows.
        ui.infoCalls.clear();
        return state;
    }

    // A Slovak language file in the temporary directory, one "English||Slovak" pair per line with
    // CRLF, in UTF-8. Its last pair changes the welcome text's first line to "Kestrune SK".
    void writeSlovakFile() {
        writeFileBytes(workDir->filePath(QStringLiteral("trans/Trans_SK.txt")),
                       QStringLiteral("Settings||Nastavenia\r\nSave||Uložiť\r\nCancel||Zrušiť\r\n"
                                      "Next||Ďalej\r\nPrevious||Späť\r\nKestrune||Kestrune SK\r\n")
                           .toUtf8());
    }

    // Acts on the dialog as the user would, one step of a state-table row.
    void perform(TfConfig& dialog, const QString& step) {
        // Words are split on single spaces: the verb, then a control's object name, then an
        // argument, so a typed text cannot hold a space.
        const QStringList words = step.split(u' ');
        const QString& verb = words.first();
        if (verb == u"type") {
            // Controls are found by object name, so each row names the control as the dialog's
            // objectName.
            auto* edit = dialog.findChild<QLineEdit*>(words.at(1));
            // A failed QVERIFY2 returns only from perform; stateTable checks for a failure after
            // each step.
            QVERIFY2(edit, qPrintable(step));
            typeInto(dialog, edit, words.at(2));
        } else if (verb == u"choose") {
            auto* list = dialog.findChild<QComboBox*>(words.at(1));
            QVERIFY2(list, qPrintable(step));
            // The argument is the entry's index, passed to chooseEntry.
            chooseEntry(dialog, list, words.at(2).toInt());
        } else if (verb == u"step") {
            auto* spin = dialog.findChild<QSpinBox*>(words.at(1));
            QVERIFY2(spin, qPrintable(step));
            // A negative count steps down, as in "step spnConnections -1".
            stepSpin(dialog, spin, words.at(2).toInt());
        } else if (verb == u"test") {
            click(dialog, dialog.btnTestFTP);
        } else if (verb == u"pickLocal") {
            // Replaces the native folder dialog with one that always returns a fixed folder.
            dialog.setFolderBrowser(
                [](QWidget*, const QString&, const QString&) { return QStringLiteral("/srv/elsewhere"); });
            click(dialog, dialog.btnSelFolder);
            QCOMPARE(dialog.edtFolder->text(), QStringLiteral("/srv/elsewhere"));
        } else if (verb == u"editExcluded") {
            // The callback runs in the excluded-folders editor once it opens; the two Add clicks
            // around the typed name must leave the field reading ";cache;".
            ModalAction editor([](QWidget* window) {
                auto* excluded = qobject_cast<TfSelectExcludedfolders*>(window);
                QVERIFY(excluded);
                QTest::mouseClick(excluded->btnAdd, Qt::LeftButton);
                QTest::keyClicks(excluded->edtExcludedfolder, QStringLiteral("cache"));
                QTest::mouseClick(excluded->btnAdd, Qt::LeftButton);
            });
            click(dialog, dialog.btnExclFolders);
            QVERIFY(editor.opened);
            QCOMPARE(dialog.edtExcludedFolders->text(), QStringLiteral(";cache;"));
        } else if (verb == u"pickRemote" || verb == u"closeRemotePicker") {
            // Both verbs open the picker; only pickRemote selects an entry, while
            // closeRemotePicker returns at once and chooses nothing.
            const bool choose = verb == u"pickRemote";
            ModalAction picker([choose](QWidget* window) {
                auto* folders = qobject_cast<TfSelectFTPFolder*>(window);
                QVERIFY(folders);
                if (!choose)
                    return;
                // The last listed entry, which must be the www folder made in initTestCase;
                // count() is cast because it returns qsizetype.
                const int row = static_cast<int>(folders->entries().count()) - 1;
                QCOMPARE(folders->entries().at(row).FName, QStringLiteral("www"));
                // Makes the row current through column 1 of the folder table before Select is
                // pressed.
                folders->sgFTPFolders->setCurrentIndex(folders->sgFTPFolders->model()->index(row, 1));
                QTest::mouseClick(folders->btnSelect, Qt::LeftButton);
            });
            click(dialog, dialog.btnRemoteFolder);
            QVERIFY(picker.opened);
            // A chosen folder shows as "/www"; with no choice the field keeps its empty value from
            // the server's settings.
            QCOMPARE(dialog.edtFTPFolder->text(), choose ? QStringLiteral("/www") : QString());
        } else {
            // An unknown verb fails the row instead of passing silently.
            QFAIL(qPrintable(u"unknown step " + step));
        }
    }

private slots:
    void initTestCase() {
        // Points QStandardPaths at test locations, so the run leaves the user's own folders alone.
        QStandardPaths::setTestModeEnabled(true);
        oldCurrent = QDir::currentPath();
        QString error;
        // Without the server no test can run, so a start failure fails the whole case with the
        // server's error.
        QVERIFY2(server.start(&error), qPrintable(error));
        // The folder the remote picker and the listing after Cancel expect on the server.
        QVERIFY(QDir().mkpath(server.rootPath() + QStringLiteral("/www")));
    }
    void cleanupTestCase() { server.stop(); }

    void init() {
        workDir = std::make_unique<QTemporaryDir>();
        // params.txt and trans/ are read and written relative to the current directory, so each
        // test gets an empty one.
        QVERIFY(QDir::setCurrent(workDir->path()));
        ui.messageBoxes.clear();
        ui.infoCalls.clear();
        // Yes answers every question by default, so a dialog asking before it closes does close.
        ui.messageBoxResult = mrYes;
    }
    void cleanup() {
        // Leaves the temporary directory before it is deleted.
        QDir::setCurrent(oldCurrent);
        workDir.reset();
    }

    void opensWithTheStoredSettings_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("entry");
        // Stored code and the language entry the dialog must show for it.
        QTest::newRow("English") << "EN" << 0;
        QTest::newRow("Slovak") << "SK" << 1;
        // A code with no entry in the list leaves the list with no current entry.
        QTest::newRow("another code") << "DE" << -1;
    }
    void opensWithTheStoredSettings() {
        QFETCH(QString, language);
        QFETCH(int, entry);
        auto state = newState(Start::Untested);
        // Values set after newState are what the dialog must show; none of them comes from a file.
        state->settings.lLanguage = language;
        state->settings.lExcludedFolders = QStringLiteral(";cache;");
        state->settings.FTPParams.RemoteFolder = QStringLiteral("/www");
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            const TFTPConnectionParams& params = state->settings.FTPParams;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
            QCOMPARE(dialog->edtFolder->text(), state->settings.lfolder);
            QCOMPARE(dialog->edtExcludedFolders->text(), QStringLiteral(";cache;"));
            QVERIFY(!dialog->edtExcludedFolders->isEnabled());
            QCOMPARE(dialog->edtFTPServer->text(), params.Host);
            QCOMPARE(dialog->edtFTPPort->text(), QString::number(params.Port));
            QCOMPARE(dialog->edtFTPUser->text(), params.Username);
            // The password field holds the unsealed password, but the echo mode keeps it from the
            // screen.
            QCOMPARE(dialog->edtFTPPassword->text(), openedText(params.Password));
            QCOMPARE(dialog->edtFTPPassword->echoMode(), QLineEdit::Password);
            // displayText is what is drawn, so the password must not appear in it.
            QVERIFY(!dialog->edtFTPPassword->displayText().contains(openedText(params.Password)));
            QCOMPARE(dialog->edtFTPFolder->text(), QStringLiteral("/www"));
            // The remote folder field is editable, unlike the excluded-folders field, which only
            // the editor fills.
            QVERIFY(dialog->edtFTPFolder->isEnabled());
            QCOMPARE(dialog->cbbLanguage->currentIndex(), entry);
            // English has no language file to edit; every other code has one.
            QCOMPARE(dialog->btnTranslate->isEnabled(), language != u"EN");
            // The dialog opens on the welcome page, with Previous disabled.
            QCOMPARE(dialog->pgcConfigurationWizard->currentWidget(), dialog->ts1Welcome);
            QVERIFY(!dialog->btnPrevious->isEnabled());
            QVERIFY(dialog->btnNext->isEnabled());
            QCOMPARE(welcomeFirstLine(*dialog), QStringLiteral("Kestrune"));
        });
        // The callback closes nothing itself; the dialog ends without Save, so the result is false
        // and no file is written.
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(action.opened);
        QVERIFY(!QFile::exists(QStringLiteral("params.txt")));
    }

    void stateTable_data() {
        // Start is stored as an int and cast back in stateTable, with the steps to perform and the
        // three expected button states.
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("testEnabled");
        QTest::addColumn<bool>("remoteEnabled");
        QTest::addColumn<bool>("saveEnabled");
        const int blank = int(Start::BlankFtp);
        const int untested = int(Start::Untested);
        const int connected = int(Start::Connected);
        // Rows read: start, steps, then Test, remote picker and Save enabled.
        QTest::newRow("just opened, last test failed") << untested << QStringList() << true << false << false;
        QTest::newRow("just opened, last test succeeded, connected")
            << connected << QStringList() << false << true << false;
        QTest::newRow("just opened, last test succeeded, session closed since")
            << int(Start::ClosedSinceTested) << QStringList() << true << false << false;
        QTest::newRow("session closed since, test again")
            << int(Start::ClosedSinceTested) << QStringList{"test"} << false << true << true;
        // Filling the local folder runs the change rule with no test pending.
        QTest::newRow("just opened with no FTP settings") << blank << QStringList() << true << false << false;
        // Four rows, each appending "1" to one connection field of a connected start, which makes
        // a new test pending.
        for (const char* field : {"edtFTPServer", "edtFTPPort", "edtFTPUser", "edtFTPPassword"})
            QTest::addRow("%s changed", field)
                << connected << QStringList{QStringLiteral("type %1 1").arg(QLatin1String(field))} << true
                << false << false;
        // Entry 3 of the encryption list, a choice other than the one stored, counts as a change
        // to the connection.
        QTest::newRow("encryption chosen") << connected << QStringList{"choose cbbEncryption 3"} << true << false
                                           << false;
        QTest::newRow("data connection chosen")
            << connected << QStringList{"choose cbbDataConnection 1"} << true << false << false;
        // A test after the change gives the usual success: Test off, picker and Save on.
        QTest::newRow("data connection chosen, then tested")
            << connected << QStringList{"choose cbbDataConnection 1", "test"} << false << true << true;
        // The number of connections does not decide whether the server can be reached.
        QTest::newRow("connections changed, no test pending")
            << connected << QStringList{"step spnConnections 2"} << false << true << true;
        QTest::newRow("connections changed, test pending")
            << untested << QStringList{"step spnConnections -1"} << true << false << false;
        // Typing into the remote folder field counts as a connection change, unlike picking the
        // same folder through the picker.
        QTest::newRow("remote folder typed") << connected << QStringList{"type edtFTPFolder /www"} << true
                                             << false << false;
        // A local change with a test already passed enables Save and keeps the picker.
        QTest::newRow("local folder typed, no test pending")
            << connected << QStringList{"type edtFolder x"} << false << true << true;
        QTest::newRow("local folder picked, no test pending")
            << connected << QStringList{"pickLocal"} << false << true << true;
        QTest::newRow("excluded folders changed, no test pending")
            << connected << QStringList{"editExcluded"} << false << true << true;
        // With the last test failed, a local change still leaves Save disabled.
        QTest::newRow("local folder typed, test pending")
            << untested << QStringList{"type edtFolder x"} << true << false << false;
        // A connection change earlier in the row keeps Save disabled after the local change.
        QTest::newRow("excluded folders changed, test pending")
            << connected << QStringList{"type edtFTPUser x", "editExcluded"} << true << false << false;
        QTest::newRow("test succeeded") << untested << QStringList{"test"} << false << true << true;
        // Appending to the password makes the test fail, leaving Test enabled.
        QTest::newRow("test failed") << untested << QStringList{"type edtFTPPassword x", "test"} << true
                                     << false << false;
        // A connection change after a good test takes the success back.
        QTest::newRow("FTP field changed after a successful test")
            << untested << QStringList{"test", "type edtFTPPort 1"} << true << false << false;
        QTest::newRow("local folder changed after a successful test")
            << untested << QStringList{"test", "type edtFolder x"} << false << true << true;
        // The picked folder differs from the stored empty one, so Save is enabled without a new
        // test.
        QTest::newRow("remote folder picked that differs")
            << connected << QStringList{"pickRemote"} << false << true << true;
        // Without a choice nothing changed, so Save stays disabled while the picker stays enabled.
        QTest::newRow("remote folder picker closed without a choice")
            << connected << QStringList{"closeRemotePicker"} << false << true << false;
    }
    void stateTable() {
        QFETCH(int, start);
        QFETCH(QStringList, steps);
        QFETCH(bool, testEnabled);
        QFETCH(bool, remoteEnabled);
        QFETCH(bool, saveEnabled);
        // Each row starts from fresh settings and a fresh temporary directory.
        auto state = newState(Start(start));
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            for (const QString& step : steps) {
                // Steps run in row order; a later step sees the buttons the earlier ones left.
                perform(*dialog, step);
                // A failed check inside perform returns only from perform, so the loop stops here.
                if (QTest::currentTestFailed())
                    return;
            }
            // The buttons are read once, after every step.
            const ButtonStates states = statesOf(*dialog);
            QCOMPARE(states.test, testEnabled);
            QCOMPARE(states.remote, remoteEnabled);
            QCOMPARE(states.save, saveEnabled);
        });
        // The result does not matter here; only the button states are checked.
        openSettingsDialog(*state);
        QVERIFY(action.opened);
    }

    // Save starts disabled at every showing, also after a successful test, and a successful test
    // alone is reason enough to ask before closing.
    void saveIsDisabledAtEveryOpening() {
        // The last test failed, so the first opening starts with Save disabled.
        auto state = newState(Start::Untested);
        ModalAction first([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // A successful test alone enables Save.
            click(*dialog, dialog->btnTestFTP);
            QVERIFY(dialog->btnSave->isEnabled());
            // Cancel while Save is enabled asks; the default Yes from init closes.
            click(*dialog, dialog->btnCancel1);
            QVERIFY(!dialog->isVisible());
        });
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(first.opened);
        // Exactly one question was asked, the closing question.
        QCOMPARE(ui.messageBoxes.size(), 1);
        QCOMPARE(ui.messageBoxes.at(0).text, kQuestion);
        // The test's success stays in the settings after Cancel.
        QVERIFY(state->settings.lSucesfullFTPConnect);

        // The second opening sees a passed test: Test off, picker on, Save off again.
        ModalAction second([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            const ButtonStates states = statesOf(*dialog);
            QVERIFY(!states.test);
            QVERIFY(states.remote);
            QVERIFY(!states.save);
        });
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(second.opened);
        // Still one question: the second dialog closed without asking.
        QCOMPARE(ui.messageBoxes.size(), 1);
    }

    void closingAsksOnlyWhileSaveIsEnabled_data() {
        // Rows: whether the local folder is changed, how closing is attempted, the answer to the
        // question, whether it was asked and whether the dialog closed.
        QTest::addColumn<bool>("changeFolder");
        QTest::addColumn<QString>("closedBy");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        // Nothing changed means Save is off, so Cancel closes without asking.
        QTest::newRow("nothing changed, Cancel") << false << "cancel" << int(mrNo) << false << true;
        QTest::newRow("folder changed, Cancel, No") << true << "cancel" << int(mrNo) << true << false;
        QTest::newRow("folder changed, Cancel, Yes") << true << "cancel" << int(mrYes) << true << true;
        // The window's close box goes through the same question.
        QTest::newRow("folder changed, close box, No") << true << "close box" << int(mrNo) << true << false;
        QTest::newRow("folder changed, Escape, Yes") << true << "escape" << int(mrYes) << true << true;
    }
    void closingAsksOnlyWhileSaveIsEnabled() {
        QFETCH(bool, changeFolder);
        QFETCH(QString, closedBy);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        auto state = newState(Start::Connected);
        // The answer given to the first question.
        ui.messageBoxResult = answer;
        bool closedByTheAttempt = false;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            if (changeFolder)
                typeInto(*dialog, dialog->edtFolder, QStringLiteral("x"));
            if (closedBy == u"cancel")
                click(*dialog, dialog->btnCancel1);
            else if (closedBy == u"escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            // Visibility right after the attempt tells whether the answer closed the dialog.
            closedByTheAttempt = !dialog->isVisible();
            // Later questions answer Yes, so a dialog kept open by No can still be closed.
            ui.messageBoxResult = mrYes;
        });
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(action.opened);
        QCOMPARE(closedByTheAttempt, closed);
        // A question was asked exactly in the rows that expect one.
        QCOMPARE(ui.messageBoxes.isEmpty(), !asked);
        if (!asked)
            return;
        // The first question is the one the attempt raised.
        const RecordingUserInterface::MessageBox& question = ui.messageBoxes.first();
        QCOMPARE(question.caption, QStringLiteral("Closing form"));
        QCOMPARE(question.text, kQuestion);
        QCOMPARE(question.kind, mtWarning);
        QCOMPARE(question.buttons, TMsgDlgButtons(mbYes | mbNo));
        QCOMPARE(question.defaultButton, mbNo);
    }

    // The question as the widget seam draws it: a warning box with its own caption, No as default.
    void closingQuestionOnScreen() {
        // WidgetUserInterface draws real message boxes, so the question is caught by a nested
        // ModalAction.
        WidgetUserInterface screen;
        AppState state(screen, remoteSessionFactory());
        state.settings.lfolder = workDir->filePath(QStringLiteral("local")) + u'/';
        QVERIFY(QDir().mkpath(state.settings.lfolder));
        // Connected with settings whose last test succeeded: no test is pending.
        state.settings.FTPParams = server.params();
        state.settings.lSucesfullFTPConnect = true;
        // A real check against the server, so the dialog opens with the test passed.
        QVERIFY(runConnectionCheck(state, state.settings.FTPParams));
        QString caption;
        QString text;
        bool noIsDefault = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // Changes the local folder so Save is enabled and Cancel asks.
            typeInto(*dialog, dialog->edtFolder, QStringLiteral("x"));
            ModalAction question([&](QWidget* box) {
                auto* messageBox = qobject_cast<QMessageBox*>(box);
                QVERIFY(messageBox);
                caption = messageBox->windowTitle();
                text = messageBox->text();
                icon = messageBox->icon();
                // No must be the default button, so Enter would keep the dialog open.
                noIsDefault = messageBox->defaultButton() == messageBox->button(QMessageBox::No);
                // Yes lets the dialog close, ending the outer callback's Cancel.
                QTest::mouseClick(messageBox->button(QMessageBox::Yes), Qt::LeftButton);
            });
            click(*dialog, dialog->btnCancel1);
            QVERIFY(question.opened);
        });
        QVERIFY(!openSettingsDialog(state));
        QVERIFY(action.opened);
        QCOMPARE(caption, QStringLiteral("Closing form"));
        // The box shows \n line breaks where the recorded question has \r\n.
        QCOMPARE(text,
                 QStringLiteral("You have changed parameters. \n\nDo you want to close form without saving "
                                "changes?"));
        QCOMPARE(icon, QMessageBox::Warning);
        QVERIFY(noIsDefault);
    }

    void previousAndNextWalkThePages() {
        auto state = newState(Start::Untested);
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            QStackedWidget* pages = dialog->pgcConfigurationWizard;
            // The walk relies on three pages: welcome, local folder, remote folder.
            QCOMPARE(pages->count(), 3);
            QTest::mouseClick(dialog->btnNext, Qt::LeftButton);
            QCOMPARE(pages->currentWidget(), dialog->ts2LocalFolder);
            QVERIFY(dialog->btnPrevious->isEnabled());
            QVERIFY(dialog->btnNext->isEnabled());
            QTest::mouseClick(dialog->btnNext, Qt::LeftButton);
            QCOMPARE(pages->currentWidget(), dialog->ts3RemoteFolder);
            // On the last page Next is disabled, the mirror of Previous on the first.
            QVERIFY(!dialog->btnNext->isEnabled());
            QTest::mouseClick(dialog->btnPrevious, Qt::LeftButton);
            QTest::mouseClick(dialog->btnPrevious, Qt::LeftButton);
            QCOMPARE(pages->currentWidget(), dialog->ts1Welcome);
            QVERIFY(!dialog->btnPrevious->isEnabled());
            QVERIFY(dialog->btnNext->isEnabled());
        });
        openSettingsDialog(*state);
        QVERIFY(action.opened);
    }

    void saveStoresNormalisedFolders_data() {
        // Rows: the local folder and excluded list put in, then the forms Save must store.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<QString>("storedFolder");
        QTest::addColumn<QString>("storedExcluded");
        // An empty list is stored as a single ";".
        QTest::newRow("no excluded folders") << "/srv/site/"
                                             << ""
                                             << "/srv/site/"
                                             << ";";
        // A missing trailing slash is added, and the list gains ";" at both ends.
        QTest::newRow("two folders joined by ;") << "/srv/site"
                                                 << "img;docs/old"
                                                 << "/srv/site/"
                                                 << ";img;docs/old;";
        // A list already closed by ";" is stored as it is.
        QTest::newRow("list already closed") << "/srv/site"
                                             << ";img;"
                                             << "/srv/site/"
                                             << ";img;";
        // "/" alone would make the whole file system the local folder.
        QTest::newRow("empty local folder") << ""
                                            << ";img;"
                                            << ""
                                            << ";img;";
    }
    void saveStoresNormalisedFolders() {
        QFETCH(QString, folder);
        QFETCH(QString, excluded);
        QFETCH(QString, storedFolder);
        QFETCH(QString, storedExcluded);
        auto state = newState(Start::Connected);
        // Differs from every row's list, so each row changes the excluded folders.
        state->settings.lExcludedFolders = QStringLiteral(";old;");
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // Replacing the stored folder is a change, which with a passed test enables Save.
            replaceText(*dialog, dialog->edtFolder, folder);
            // What the excluded-folders editor writes back.
            dialog->edtExcludedFolders->setText(excluded);
            QVERIFY(dialog->btnSave->isEnabled());
            click(*dialog, dialog->btnSave);
            QVERIFY(!dialog->isVisible());
        });
        // Save ends the dialog with true.
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        // State and file must agree on the normalised forms.
        QCOMPARE(state->settings.lfolder, storedFolder);
        QCOMPARE(state->settings.lExcludedFolders, storedExcluded);
        const AppSettings saved = savedSettings();
        QCOMPARE(saved.lfolder, storedFolder);
        QCOMPARE(saved.lExcludedFolders, storedExcluded);
        // Saving a local change keeps the tested connection as it was.
        QVERIFY(saved.lSucesfullFTPConnect);
        QCOMPARE(saved.FTPParams, server.params());
    }

    void excludeBelowGoesFromTheEditorToTheFile_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("toggle");
        // Rows: the stored check box value and whether it is clicked in the editor.
        QTest::newRow("on, turned off") << true << true;
        QTest::newRow("off, turned on") << false << true;
        QTest::newRow("on, left alone") << true << false;
    }
    // The editor's check box is a setting of its own: changing only it makes Save possible, and Save
    // writes it.
    void excludeBelowGoesFromTheEditorToTheFile() {
        QFETCH(bool, stored);
        QFETCH(bool, toggle);
        auto state = newState(Start::Connected);
        // What the editor's check box must show when it opens.
        state->settings.lExcludeBelow = stored;
        // A list the editor gives back unchanged, so that only the check box can change anything.
        state->settings.lExcludedFolders = QStringLiteral(";old;");
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            ModalAction editor([&](QWidget* editorWindow) {
                auto* excluded = qobject_cast<TfSelectExcludedfolders*>(editorWindow);
                QVERIFY(excluded);
                QCOMPARE(excluded->chkExcludeBelow->isChecked(), stored);
                // One click flips the check box.
                if (toggle)
                    excluded->chkExcludeBelow->click();
            });
            click(*dialog, dialog->btnExclFolders);
            QVERIFY(editor.opened);
            // Only a flipped check box enables Save; leaving it alone changes nothing.
            QCOMPARE(dialog->btnSave->isEnabled(), toggle);
            if (toggle)
                click(*dialog, dialog->btnSave);
        });
        // The dialog ends saved exactly when the box was flipped and Save pressed.
        QCOMPARE(openSettingsDialog(*state), toggle);
        QVERIFY(action.opened);
        // Stored flipped when toggled: true with a toggle gives false, true without one stays
        // true.
        QCOMPARE(state->settings.lExcludeBelow, stored != toggle);
        if (toggle)
            QCOMPARE(savedSettings().lExcludeBelow, !stored);
    }

    void portIsShownAndStored_data() {
        // Rows: the stored port, what the field shows, what is typed, and the port saved with its
        // line in the file.
        QTest::addColumn<int>("storedPort");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("savedPort");
        QTest::addColumn<QByteArray>("line");
        // -1 and 0 both show an empty field.
        QTest::newRow("-1 shown empty, stored -1") << -1 << ""
                                                   << "" << -1 << QByteArray("FTP_Port=-1\r\n");
        QTest::newRow("0 shown empty, stored -1") << 0 << ""
                                                  << "" << -1 << QByteArray("FTP_Port=-1\r\n");
        // An empty field or text that is no number is saved as -1.
        QTest::newRow("field emptied") << 2121 << "2121"
                                       << "" << -1 << QByteArray("FTP_Port=-1\r\n");
        QTest::newRow("not a number") << 2121 << "2121"
                                      << "21a" << -1 << QByteArray("FTP_Port=-1\r\n");
        QTest::newRow("a port") << -1 << ""
                                << "2121" << 2121 << QByteArray("FTP_Port=2121\r\n");
    }
    // Saved by a change of language, which saves whatever the fields hold, tested or not.
    void portIsShownAndStored() {
        QFETCH(int, storedPort);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(int, savedPort);
        QFETCH(QByteArray, line);
        auto state = newState(Start::Connected);
        // Set after newState, so the dialog shows this port, not the server's.
        state->settings.FTPParams.Port = storedPort;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            QCOMPARE(dialog->edtFTPPort->text(), shown);
            // Replaces whatever the field shows, an empty text leaving it empty.
            replaceText(*dialog, dialog->edtFTPPort, typed);
            // Slovak saves at once; no language file is needed for that.
            chooseLanguage(*dialog, 1);
        });
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        // The loaded port and the line in the file must agree.
        QCOMPARE(savedSettings().FTPParams.Port, savedPort);
        QVERIFY2(readFileBytes(QStringLiteral("params.txt")).contains(line), line.constData());
    }

    void ftpChoicesAreShownAndStored_data() {
        // Rows: the stored encryption and mode, the texts shown for them, the list indexes chosen,
        // and the lines the file must end with before kLinesAfterConnections.
        QTest::addColumn<int>("storedEncryption");
        QTest::addColumn<bool>("storedPassive");
        QTest::addColumn<QString>("shownEncryption");
        QTest::addColumn<QString>("shownMode");
        QTest::addColumn<int>("chosenEncryption");
        QTest::addColumn<int>("chosenMode");
        QTest::addColumn<QByteArray>("lines");
        // Index 3 is saved as plain and mode index 1 as active.
        QTest::newRow("defaults, plain and active chosen")
            << int(FtpEncryption::explicitIfAvailable) << true << "Use explicit FTP over TLS if available"
            << "Passive" << 3 << 1
            << QByteArray("\r\nFTP_Encryption=plain\r\nFTP_Passive=0\r\nFTP_SafeUpload=1\r\nFTP_Connections="
                          "4\r\n");
        // Index 0 is saved as explicit and mode index 0 as passive.
        QTest::newRow("implicit and active, explicit and passive chosen")
            << int(FtpEncryption::implicitTls) << false << "Require implicit FTP over TLS"
            << "Active" << 0 << 0
            << QByteArray("\r\nFTP_Encryption=explicit\r\nFTP_Passive=1\r\nFTP_SafeUpload=1\r\nFTP_"
                          "Connections=4\r\n");
        // Index 2 is saved as implicit.
        QTest::newRow("plain, implicit chosen")
            << int(FtpEncryption::plain) << true << "Only use plain FTP (insecure)"
            << "Passive" << 2 << 0
            << QByteArray("\r\nFTP_Encryption=implicit\r\nFTP_Passive=1\r\nFTP_SafeUpload=1\r\nFTP_"
                          "Connections=4\r\n");
    }
    // Saved by a change of language, which saves whatever the fields hold, tested or not.
    void ftpChoicesAreShownAndStored() {
        QFETCH(int, storedEncryption);
        QFETCH(bool, storedPassive);
        QFETCH(int, chosenEncryption);
        QFETCH(int, chosenMode);
        QFETCH(QByteArray, lines);
        auto state = newState(Start::Connected);
        state->settings.FTPParams.Encryption = FtpEncryption(storedEncryption);
        state->settings.FTPParams.Passive = storedPassive;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // QTEST compares with the row's column by name, so shownEncryption and shownMode need
            // no QFETCH.
            QTEST(dialog->cbbEncryption->currentText(), "shownEncryption");
            QTEST(dialog->cbbDataConnection->currentText(), "shownMode");
            // Both lists must carry a tag property of 1.
            QCOMPARE(dialog->cbbEncryption->property("tag").toInt(), 1);
            QCOMPARE(dialog->cbbDataConnection->property("tag").toInt(), 1);
            // Chosen through the keyboard, so the lists' change handlers run.
            chooseEntry(*dialog, dialog->cbbEncryption, chosenEncryption);
            chooseEntry(*dialog, dialog->cbbDataConnection, chosenMode);
            chooseLanguage(*dialog, 1);
        });
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        // The saved enum value equals the chosen index, so the list order is the enum order.
        QCOMPARE(int(savedSettings().FTPParams.Encryption), chosenEncryption);
        // Mode index 0 means passive.
        QCOMPARE(savedSettings().FTPParams.Passive, chosenMode == 0);
        // The chosen lines, followed by the lines a site over FTP without a key has, must end the
        // file.
        QVERIFY2(readFileBytes(QStringLiteral("params.txt")).endsWith(QByteArray(lines + kLinesAfterConnections)),
                 lines.constData());
    }

    void protocolChoiceSetsPortAndChoices_data() {
        // Rows: the stored protocol, the port before the choice, the protocol chosen, the port
        // after it and which protocol's choices are shown.
        QTest::addColumn<int>("stored");
        // What the port field holds before the choice, typed in when it is no number.
        QTest::addColumn<QString>("portBefore");
        // -1: the dialog is only opened.
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("portAfter");
        QTest::addColumn<QString>("choicesShown");
        const int ftp = int(RemoteProtocol::ftp);
        const int sftp = int(RemoteProtocol::sftp);
        // A port of 21 moves to 22 with SFTP.
        QTest::newRow("FTP on 21, SFTP chosen") << ftp << "21" << sftp << "22"
                                                << "sftp";
        // An empty or unreadable port also becomes SFTP's 22.
        QTest::newRow("FTP on no port, SFTP chosen") << ftp << "" << sftp << "22"
                                                     << "sftp";
        QTest::newRow("FTP on no readable port, SFTP chosen") << ftp << "2x" << sftp << "22"
                                                              << "sftp";
        // A port that is neither protocol's standard one is kept.
        QTest::newRow("FTP on its own port, SFTP chosen") << ftp << "2121" << sftp << "2121"
                                                          << "sftp";
        QTest::newRow("FTP on 22 already, SFTP chosen") << ftp << "22" << sftp << "22"
                                                        << "sftp";
        // The reverse: 22 becomes 21, an empty port 21, and 2222 is kept.
        QTest::newRow("SFTP on 22, FTP chosen") << sftp << "22" << ftp << "21"
                                                << "ftp";
        QTest::newRow("SFTP on no port, FTP chosen") << sftp << "" << ftp << "21"
                                                     << "ftp";
        QTest::newRow("SFTP on its own port, FTP chosen") << sftp << "2222" << ftp << "2222"
                                                          << "ftp";
        // What was stored is shown as it is: the rule is for a choice the user makes.
        QTest::newRow("SFTP on 21, opened") << sftp << "21" << -1 << "21"
                                            << "sftp";
        QTest::newRow("FTP on 22, opened") << ftp << "22" << -1 << "22"
                                           << "ftp";
    }
    void protocolChoiceSetsPortAndChoices() {
        QFETCH(int, stored);
        QFETCH(QString, portBefore);
        QFETCH(int, chosen);
        QFETCH(QString, portAfter);
        QFETCH(QString, choicesShown);
        auto state = newState(Start::Connected);
        state->settings.FTPParams.Protocol = RemoteProtocol(stored);
        bool numeric = false;
        // A numeric port is stored; otherwise -1, which the dialog shows empty, and the text is
        // typed in below.
        const int port = portBefore.toInt(&numeric);
        state->settings.FTPParams.Port = numeric ? port : -1;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // The list index equals the stored enum value.
            QCOMPARE(dialog->cbbProtocol->currentIndex(), stored);
            // Only an unreadable port like "2x" differs from what is shown and needs typing.
            if (dialog->edtFTPPort->text() != portBefore)
                replaceText(*dialog, dialog->edtFTPPort, portBefore);
            if (chosen >= 0)
                chooseEntry(*dialog, dialog->cbbProtocol, chosen);
            QCOMPARE(dialog->edtFTPPort->text(), portAfter);
            // The shown set follows the protocol in the list, whether stored or chosen.
            QCOMPARE(protocolChoicesShown(*dialog), choicesShown);
            // Another protocol is another server to test.
            if (chosen >= 0) {
                QVERIFY(dialog->btnTestFTP->isEnabled());
                QVERIFY(!dialog->btnSave->isEnabled());
            }
        });
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(action.opened);
    }

    void ftpPageShowsProtocolFirstAndEveryControlWhole_data() {
        QTest::addColumn<int>("protocol");
        QTest::newRow("FTP") << int(RemoteProtocol::ftp);
        QTest::newRow("SFTP") << int(RemoteProtocol::sftp);
    }
    void ftpPageShowsProtocolFirstAndEveryControlWhole() {
        QFETCH(int, protocol);
        auto state = newState(Start::Untested);
        state->settings.FTPParams.Protocol = RemoteProtocol(protocol);
        // Built directly rather than through openSettingsDialog, so it can be shown and measured
        // here.
        TfConfig dialog(*state);
        QCOMPARE(dialog.lblProtocol->text(), QStringLiteral("Protocol"));
        QCOMPARE(dialog.lblProtocol->buddy(), dialog.cbbProtocol);
        // Entry 0 is FTP and entry 1 SFTP, the same order as the enum.
        QCOMPARE(dialog.cbbProtocol->count(), 2);
        QCOMPARE(dialog.cbbProtocol->itemText(0), QStringLiteral("FTP"));
        QCOMPARE(dialog.cbbProtocol->itemText(1), QStringLiteral("SFTP (SSH)"));
        dialog.show();
        // Waits until the window is on screen, so layouts have given every control its geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        showPageOf(dialog, dialog.cbbProtocol);
        const auto place = [&dialog](const QWidget* control) {
            // The pair puts y first, so comparing pairs orders top to bottom, then left to right:
            // a control at y 40, x 0 comes after the label at y 10, x 200.
            const QPoint topLeft = control->mapTo(dialog.ts3RemoteFolder, QPoint(0, 0));
            return std::pair(topLeft.y(), topLeft.x());
        };
        for (const QWidget* control : dialog.ts3RemoteFolder->findChildren<QWidget*>()) {
            // Only visible direct children of the page; controls inside grouping widgets are
            // skipped.
            if (!control->isVisible() || control->parentWidget() != dialog.ts3RemoteFolder)
                continue;
            // The protocol before every other control, as the user reads: above it, or left of it.
            if (control != dialog.cbbProtocol && control != dialog.lblProtocol)
                QVERIFY2(place(control) > place(dialog.lblProtocol), qPrintable(control->objectName()));
            // A page too full for the form squeezes its lowest controls to a sliver.
            QVERIFY2(control->height() >= control->minimumSizeHint().height(),
                     qPrintable(control->objectName()));
        }
    }

    void sftpSettingsSurviveSaveAndLoad() {
        auto state = newState(Start::Connected);
        // The path need not exist: the key browser is replaced and returns it.
        const QString keyFile = workDir->filePath(QStringLiteral("keys/id_ed25519"));
        const QString passphrase = QStringLiteral("Key-Phrase-4711");
        // On FTP's standard port, which the choice of SFTP moves to SSH's.
        state->settings.FTPParams.Port = kDefaultFtpPort;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            chooseEntry(*dialog, dialog->cbbProtocol, int(RemoteProtocol::sftp));
            // Replaces the native file dialog with one returning the key path.
            dialog->setKeyFileBrowser([&](QWidget*, const QString&, const QString&) { return keyFile; });
            click(*dialog, dialog->btnKeyFile);
            QCOMPARE(dialog->edtKeyFile->text(), keyFile);
            typeInto(*dialog, dialog->edtKeyPassphrase, passphrase);
            QCOMPARE(dialog->edtKeyPassphrase->echoMode(), QLineEdit::Password);
            QVERIFY(!dialog->edtKeyPassphrase->displayText().contains(passphrase));
            // A change of language saves whatever the fields hold, tested or not.
            chooseLanguage(*dialog, 1);
        });
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        const QByteArray file = readFileBytes(QStringLiteral("params.txt"));
        // The passphrase never appears in plain text in the file.
        QVERIFY(!file.contains(passphrase.toUtf8()));
        // The protocol and key lines, followed by the key passphrase key, appear in that order.
        QVERIFY2(file.contains(QByteArray("\r\nFTP_Protocol=sftp\r\nSFTP_KeyFile=" + keyFile.toUtf8() +
                                          "\r\nSFTP_KeyPassphrase=")),
                 file.constData());
        const AppSettings saved = savedSettings();
        QCOMPARE(saved.FTPParams.Protocol, RemoteProtocol::sftp);
        QCOMPARE(saved.FTPParams.KeyFile, keyFile);
        // The loaded passphrase unseals back to what was typed.
        QCOMPARE(openedText(saved.FTPParams.KeyPassphrase), passphrase);
        QCOMPARE(saved.FTPParams.Port, 22);

        // Opened again on what was saved, the dialog shows it all, and saves it unchanged.
        state->settings = saved;
        ModalAction again([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            QCOMPARE(dialog->cbbProtocol->currentIndex(), int(RemoteProtocol::sftp));
            QCOMPARE(protocolChoicesShown(*dialog), QStringLiteral("sftp"));
            QCOMPARE(dialog->edtFTPPort->text(), QStringLiteral("22"));
            QCOMPARE(dialog->edtKeyFile->text(), keyFile);
            QCOMPARE(dialog->edtKeyPassphrase->text(), passphrase);
            // English saves again, with the SFTP values unchanged.
            chooseLanguage(*dialog, 0);
        });
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(again.opened);
        const AppSettings resaved = savedSettings();
        QCOMPARE(resaved.FTPParams.Protocol, RemoteProtocol::sftp);
        QCOMPARE(resaved.FTPParams.KeyFile, keyFile);
        QCOMPARE(openedText(resaved.FTPParams.KeyPassphrase), passphrase);
    }

    void keyFileBrowserStartsInTheSshFolder_data() {
        // Rows: whether ~/.ssh exists, the key before, the file the browser returns, the folder it
        // must open in, and the key after.
        QTest::addColumn<bool>("sshFolder");
        QTest::addColumn<QString>("keyBefore");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("keyAfter");
        // Paths below the test's own home folder, written with "~".
        QTest::newRow("no key yet") << true << ""
                                    << "~/.ssh/id_rsa"
                                    << "~/.ssh"
                                    << "~/.ssh/id_rsa";
        QTest::newRow("no key yet, no .ssh folder") << false << ""
                                                    << "~/id_rsa"
                                                    << "~"
                                                    << "~/id_rsa";
        // With a key, it opens in the key's own folder.
        QTest::newRow("a key chosen before") << true << "~/keys/site"
                                             << "~/keys/other"
                                             << "~/keys"
                                             << "~/keys/other";
        // An empty return means cancelled, and the old key stays.
        QTest::newRow("cancelled") << true << "~/keys/site"
                                   << ""
                                   << "~/keys"
                                   << "~/keys/site";
    }
    void keyFileBrowserStartsInTheSshFolder() {
        QFETCH(bool, sshFolder);
        QFETCH(QString, keyBefore);
        QFETCH(QString, chosen);
        QFETCH(QString, start);
        QFETCH(QString, keyAfter);
        const QString home = workDir->filePath(QStringLiteral("home"));
        // Takes the path by value, so replacing each "~" changes a copy.
        const auto inHome = [&home](QString path) { return path.replace(u'~', home); };
        QVERIFY(QDir().mkpath(home));
        if (sshFolder)
            QVERIFY(QDir().mkpath(home + QStringLiteral("/.ssh")));
        const QByteArray oldHome = qgetenv("HOME");
        // HOME is where QDir::homePath looks on Unix, so the dialog sees the test's home folder.
        qputenv("HOME", home.toUtf8());
        // The guard restores HOME even when a check returns early.
        const auto restoreHome = qScopeGuard([&oldHome] { qputenv("HOME", oldHome); });
        auto state = newState(Start::Connected);
        state->settings.FTPParams.Protocol = RemoteProtocol::sftp;
        state->settings.FTPParams.KeyFile = inHome(keyBefore);
        QStringList calls;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // Records each call as caption|folder and flags any parent other than the dialog.
            dialog->setKeyFileBrowser([&](QWidget* parent, const QString& caption, const QString& folder) {
                calls.append(caption + u'|' + folder);
                if (parent != dialog)
                    calls.append(QStringLiteral("wrong parent"));
                return inHome(chosen);
            });
            click(*dialog, dialog->btnKeyFile);
            QCOMPARE(dialog->edtKeyFile->text(), inHome(keyAfter));
        });
        openSettingsDialog(*state);
        QVERIFY(action.opened);
        // Exactly one call, with the caption and the expected start folder.
        QCOMPARE(calls, QStringList{QStringLiteral("Select the private key file|") + inHome(start)});
    }

    void deleteRemoteIsShownAndStored_data() {
        // Rows: the stored flag, how the dialog ends, and the flag the program keeps.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("closedBy");
        QTest::addColumn<bool>("kept");
        QTest::newRow("off, ticked, saved") << false << "save" << true;
        QTest::newRow("on, unticked, saved") << true << "save" << false;
        // Closed without saving, the tick is dropped and the stored false remains.
        QTest::newRow("off, ticked, closed without saving") << false << "cancel" << false;
    }
    // Upload All's removal is a choice of the local page, saved without a new connection test.
    void deleteRemoteIsShownAndStored() {
        QFETCH(bool, stored);
        QFETCH(QString, closedBy);
        QFETCH(bool, kept);
        auto state = newState(Start::Connected);
        state->settings.lDeleteRemote = stored;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            QCheckBox* box = dialog->chkDeleteRemote;
            QCOMPARE(box->isChecked(), stored);
            QCOMPARE(box->text(), QStringLiteral("Upload All also removes files deleted locally"));
            QVERIFY(dialog->ts2LocalFolder->isAncestorOf(box));
            // One click flips the box; with the test passed, that alone enables Save.
            box->click();
            QVERIFY(dialog->btnSave->isEnabled());
            // Cancel with Save enabled asks, and the default Yes closes.
            click(*dialog, closedBy == u"save" ? dialog->btnSave : dialog->btnCancel1);
        });
        QCOMPARE(openSettingsDialog(*state), closedBy == u"save");
        QVERIFY(action.opened);
        QCOMPARE(state->settings.lDeleteRemote, kept);
        if (closedBy == u"save") {
            // lDeleteRemote is the file's last line.
            const QByteArray line = QByteArray("\r\nlDeleteRemote=") + (kept ? "1" : "0") + "\r\n";
            QVERIFY(readFileBytes(QStringLiteral("params.txt")).endsWith(line));
        }
    }

    void connectionsAreShownAndStored_data() {
        // Rows: the stored count, arrow steps, typed text, how the dialog ends, and the count
        // kept.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("closedBy");
        QTest::addColumn<int>("kept");
        QTest::newRow("down past the lowest, saved") << 4 << -6 << "" << "save" << 1;
        QTest::newRow("up past the highest, saved") << 7 << 6 << "" << "save" << 10;
        // selectAll then typing replaces the value.
        QTest::newRow("typed, saved") << 10 << 0 << "6" << "save" << 6;
        // After "1" the spin box refuses the "2" that would make 12, above its highest value, so 1
        // is kept.
        QTest::newRow("typed past the highest, saved") << 4 << 0 << "12" << "save" << 1;
        QTest::newRow("changed, closed without saving") << 3 << 2 << "" << "cancel" << 3;
    }
    // Saved with the other settings and without a new test; a dialog closed without saving leaves
    // the number the program works with as it was.
    void connectionsAreShownAndStored() {
        QFETCH(int, stored);
        QFETCH(int, steps);
        QFETCH(QString, typed);
        QFETCH(QString, closedBy);
        QFETCH(int, kept);
        auto state = newState(Start::Connected);
        state->settings.FTPConnections = stored;
        // Every connection check replaces the session.
        const RemoteSession* session = state->FTPSession.get();
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            QSpinBox* spin = dialog->spnConnections;
            QCOMPARE(spin->value(), stored);
            QCOMPARE(dialog->lblConnections->text(), QStringLiteral("Simultaneous connections"));
            // The spin box is on the remote page, beside the connection settings.
            QVERIFY(dialog->ts3RemoteFolder->isAncestorOf(spin));
            stepSpin(*dialog, spin, steps);
            if (!typed.isEmpty()) {
                // Selecting first makes the typed digits replace the value instead of adding to
                // it.
                spin->selectAll();
                QTest::keyClicks(spin, typed);
            }
            QVERIFY(dialog->btnSave->isEnabled());
            // A change of the count alone does not ask for a new test.
            QVERIFY(!dialog->btnTestFTP->isEnabled());
            click(*dialog, closedBy == u"save" ? dialog->btnSave : dialog->btnCancel1);
            QVERIFY(!dialog->isVisible());
        });
        QCOMPARE(openSettingsDialog(*state), closedBy == u"save");
        QVERIFY(action.opened);
        QCOMPARE(state->settings.FTPConnections, kept);
        // No check ran, neither in the dialog nor after it.
        QCOMPARE(state->FTPSession.get(), session);
        QCOMPARE(state->FTPSession->FTPConnectionState(), FCOK);
        if (closedBy != u"save") {
            // Cancel writes nothing.
            QVERIFY(!QFile::exists(QStringLiteral("params.txt")));
            return;
        }
        QCOMPARE(savedSettings().FTPConnections, kept);
        // The connections line follows FTP_SafeUpload=1 and comes before the lines that close the
        // file.
        const QByteArray lines = "\r\nFTP_SafeUpload=1\r\nFTP_Connections=" + QByteArray::number(kept) + "\r\n";
        QVERIFY(readFileBytes(QStringLiteral("params.txt")).endsWith(QByteArray(lines + kLinesAfterConnections)));
    }

    void languageChangeSavesAtOnceAndCountsAsSaved() {
        writeSlovakFile();
        auto state = newState(Start::Connected);
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // A changed host makes a test pending, so Save stays disabled.
            typeInto(*dialog, dialog->edtFTPServer, QStringLiteral("x"));
            // Appended to ".../local/", giving ".../local/sub", which is saved as
            // ".../local/sub/".
            typeInto(*dialog, dialog->edtFolder, QStringLiteral("sub"));
            QVERIFY(!dialog->btnSave->isEnabled());

            // Choosing Slovak saves every field at once, while the dialog stays open.
            chooseLanguage(*dialog, 1);
            QVERIFY(QFile::exists(QStringLiteral("params.txt")));
            const AppSettings saved = savedSettings();
            QCOMPARE(saved.lLanguage, QStringLiteral("SK"));
            QCOMPARE(saved.FTPParams.Host, server.host() + u'x');
            // The settings in memory carry the same normalised folder as the file.
            QCOMPARE(saved.lfolder, state->settings.lfolder);
            QVERIFY(saved.lfolder.endsWith(QStringLiteral("/local/sub/")));
            // The Slovak dictionary is loaded into the program's translator.
            QVERIFY(state->translator.languageDictionary());
            QVERIFY(dialog->btnTranslate->isEnabled());
            // Title, buttons and welcome text come from the Slovak file.
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Nastavenia"));
            QCOMPARE(dialog->btnSave->text(), QStringLiteral("Uložiť"));
            QCOMPARE(welcomeFirstLine(*dialog), QStringLiteral("Kestrune SK"));
            // The pages' controls are translated as well (this one has no translation yet).
            QCOMPARE(dialog->btnTestFTP->text(), QStringLiteral("*Test FTP settings"));
            // Saving changes none of the buttons: the untested server still blocks Save.
            QVERIFY(!dialog->btnSave->isEnabled());

            // Back to English saves again and unloads the dictionary.
            chooseLanguage(*dialog, 0);
            QVERIFY(!dialog->btnTranslate->isEnabled());
            QCOMPARE(savedSettings().lLanguage, QStringLiteral("EN"));
            QVERIFY(!state->translator.languageDictionary());
            QCOMPARE(dialog->btnTestFTP->text(), QStringLiteral("Test FTP settings"));
            // Cancel closes without asking, so the language changes count as saved.
            click(*dialog, dialog->btnCancel1);
        });
        // The saves make the dialog end with true even after Cancel.
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        QVERIFY(ui.messageBoxes.isEmpty());
    }

    // Switching back and forth shows each language's own texts: a second translation must start
    // from the English texts, not translate the Slovak ones into the Slovak file as new words.
    void languageChangesTranslateTheDesignedTexts() {
        writeSlovakFile();
        auto state = newState(Start::Connected);
        state->settings.lLanguage = QStringLiteral("SK");
        // Loaded before opening, so the dialog opens in Slovak.
        state->translator.loadLanguage(QStringLiteral("SK"));
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Nastavenia"));
            // English restores the designed texts.
            chooseLanguage(*dialog, 0);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
            QCOMPARE(dialog->btnNext->text(), QStringLiteral("Next"));
            QCOMPARE(welcomeFirstLine(*dialog), QStringLiteral("Kestrune"));
            // A second Slovak pass must find the English texts in its file.
            chooseLanguage(*dialog, 1);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Nastavenia"));
            QCOMPARE(dialog->btnNext->text(), QStringLiteral("Ďalej"));
            QCOMPARE(welcomeFirstLine(*dialog), QStringLiteral("Kestrune SK"));
        });
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        // Unloaded before the file is read back.
        state->translator.unloadLanguage();
        const QString file = QString::fromUtf8(readFileBytes(QStringLiteral("trans/Trans_SK.txt")));
        // No line of the file may start with a Slovak word as an English text.
        QVERIFY2(!file.contains(QStringLiteral("\nNastavenia|")), qPrintable(file));
        QVERIFY2(!file.contains(QStringLiteral("\nĎalej|")), qPrintable(file));
    }

    void aCodeWithoutAnEntryIsKept_data() {
        // Rows: the code is kept through Save or through the language handler.
        QTest::addColumn<bool>("byLanguageHandler");
        QTest::newRow("Save") << false;
        QTest::newRow("language change with no entry chosen") << true;
    }
    void aCodeWithoutAnEntryIsKept() {
        QFETCH(bool, byLanguageHandler);
        auto state = newState(Start::Connected);
        // A code with no entry in the list.
        state->settings.lLanguage = QStringLiteral("DE");
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // With no entry for the code, the list has none current.
            QCOMPARE(dialog->cbbLanguage->currentIndex(), -1);
            // Changes the local folder, so Save is possible with the test passed.
            typeInto(*dialog, dialog->edtFolder, QStringLiteral("x"));
            if (byLanguageHandler) {
                // Called directly: no keyboard choice can leave the list at -1.
                dialog->cbbLanguageChange();
                // The kept code is no English: its file can be edited.
                QVERIFY(dialog->btnTranslate->isEnabled());
            } else {
                click(*dialog, dialog->btnSave);
            }
        });
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        // The stored code stays DE, in memory and in the file, and no dictionary is loaded.
        QCOMPARE(state->settings.lLanguage, QStringLiteral("DE"));
        QCOMPARE(savedSettings().lLanguage, QStringLiteral("DE"));
        QVERIFY(!state->translator.languageDictionary());
    }

    void translateOpensTheEditorOfTheChosenLanguage_data() {
        // Rows: the stored code, the entry chosen or -1 for none, and a line the editor must show.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("line");
        QTest::newRow("Slovak chosen") << "EN" << 1 << "Settings||Nastavenia";
        // With no entry chosen, the editor opens the stored code's file.
        QTest::newRow("no entry for the stored code") << "DE" << -1 << "Settings||Einstellungen";
    }
    // Each language file translates "Settings" its own way, which tells which file the editor opened.
    void translateOpensTheEditorOfTheChosenLanguage() {
        QFETCH(QString, stored);
        QFETCH(int, chosen);
        QFETCH(QString, line);
        writeSlovakFile();
        // A German file whose "Settings" differs from the Slovak one.
        writeFileBytes(workDir->filePath(QStringLiteral("trans/Trans_DE.txt")),
                       "Settings||Einstellungen\r\nSave||Speichern\r\n");
        auto state = newState(Start::Connected);
        state->settings.lLanguage = stored;
        QStringList shownLines;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // -1 chooses nothing, keeping the stored code.
            if (chosen >= 0)
                chooseLanguage(*dialog, chosen);
            // The callback collects every line the translations editor lists.
            ModalAction editor([&](QWidget* editorWindow) {
                auto* translations = qobject_cast<TfTranslations*>(editorWindow);
                QVERIFY(translations);
                for (int i = 0; i < translations->lstTranslate->count(); ++i)
                    shownLines.append(translations->lstTranslate->item(i)->text());
            });
            click(*dialog, dialog->btnTranslate);
            QVERIFY(editor.opened);
        });
        openSettingsDialog(*state);
        QVERIFY(action.opened);
        // The editor listed the chosen or stored language's line; on failure the message lists
        // every line shown.
        QVERIFY2(shownLines.contains(line), qPrintable(shownLines.join(u'/')));
        // Opening the editor raised no message box.
        QVERIFY(ui.messageBoxes.isEmpty());
    }

    void testFtpSettingsUsesTheFieldsAgainstTheServer_data() {
        // Rows: what is appended to the right password, and whether the test passes.
        QTest::addColumn<QString>("passwordSuffix");
        QTest::addColumn<bool>("ok");
        QTest::newRow("right password") << "" << true;
        QTest::newRow("wrong password") << "x" << false;
    }
    void testFtpSettingsUsesTheFieldsAgainstTheServer() {
        QFETCH(QString, passwordSuffix);
        QFETCH(bool, ok);
        // Settings without a host: giving them back after Cancel sends nothing and shows nothing.
        auto state = newState(Start::BlankFtp);
        state->settings.FTPParams.RemoteFolder = QStringLiteral("/www");
        // What the settings hold before the dialog, expected back after Cancel.
        const TFTPConnectionParams stale = state->settings.FTPParams;
        // The server's settings with the remote folder set above, which the dialog keeps.
        TFTPConnectionParams expected = server.params(QStringLiteral("/www"));
        const QString typedPassword = server.password() + passwordSuffix;
        // Sealed from the typed password, the form the settings hold it in.
        expected.Password = SealedSecret(typedPassword);
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            replaceText(*dialog, dialog->edtFTPServer, expected.Host);
            replaceText(*dialog, dialog->edtFTPPort, QString::number(expected.Port));
            replaceText(*dialog, dialog->edtFTPUser, expected.Username);
            replaceText(*dialog, dialog->edtFTPPassword, typedPassword);
            // Test writes the fields into the program's settings and runs a check with them.
            click(*dialog, dialog->btnTestFTP);

            // The settings follow the fields as soon as the test runs, while nothing is saved.
            QCOMPARE(state->settings.FTPParams, expected);
            QCOMPARE(state->settings.lSucesfullFTPConnect, ok);
            QCOMPARE(state->FTPSession->FTPConnectionState() == FCOK, ok);
            // Success turns Test off and the picker and Save on; failure the reverse.
            const ButtonStates states = statesOf(*dialog);
            QCOMPARE(states.test, !ok);
            QCOMPARE(states.remote, ok);
            QCOMPARE(states.save, ok);
            QVERIFY(!QFile::exists(QStringLiteral("params.txt")));
        });
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(action.opened);
        // The first info call shows the progress panel with its caption, status and Abort button.
        QCOMPARE(ui.infoCalls.value(0),
                 QStringLiteral("show|Testing connection to FTP server|Wait please|Abort"));
        // A failed test shows the session's error; closing after a success asks the question.
        QCOMPARE(ui.messageBoxes.size(), 1);
        // The warning is the closing question after a success; the error is the failed test.
        QCOMPARE(ui.messageBoxes.at(0).kind, ok ? mtWarning : mtError);
        // Cancel gives back the settings the dialog found, and the session follows them.
        QCOMPARE(state->settings.FTPParams, stale);
        // The session uses the given-back settings too, which have no host, so its state is
        // FCParamsError.
        QCOMPARE(state->FTPSession->FTPConnectionParams(), stale);
        QCOMPARE(state->FTPSession->FTPConnectionState(), FCParamsError);
        QVERIFY(!state->settings.lSucesfullFTPConnect);
    }

    // The progress update lets clicks through while the check logs in. A second Test from there would
    // free the session that is logging in, and Cancel would close the dialog under the check: while
    // a check runs, the dialog starts nothing and stays open.
    void controlsDoNothingWhileATestRuns_data() {
        // Rows: the button clicked while the check logs in.
        QTest::addColumn<QString>("control");
        QTest::newRow("Test FTP settings again") << "btnTestFTP";
        QTest::newRow("Cancel") << "btnCancel1";
    }
    void controlsDoNothingWhileATestRuns() {
        QFETCH(QString, control);
        auto state = newState(Start::Untested);
        bool clicked = false;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            auto* button = dialog->findChild<QPushButton*>(control);
            QVERIFY(button);
            // The remote page, where Test is, so the click lands on a visible button.
            showPageOf(*dialog, dialog->btnTestFTP);
            // Called with each status of the check; it clicks only once, at "Logging in".
            ui.onStatusUpdate = [&](const QString& status) {
                if (clicked || status != u"Logging in")
                    return;
                clicked = true; // The check runs on its worker: the click is the window thread's.
                // BlockingQueuedConnection runs the click on the window thread and holds the
                // worker until it is handled, so the click arrives while the check is still
                // logging in.
                QMetaObject::invokeMethod(button, [button] { QTest::mouseClick(button, Qt::LeftButton); }, Qt::BlockingQueuedConnection);
            };
            QTest::mouseClick(dialog->btnTestFTP, Qt::LeftButton);
            // The hook is removed as soon as the check ends.
            ui.onStatusUpdate = nullptr;
            QVERIFY(clicked);
            QVERIFY(dialog->isVisible());
            // Neither click moved the dialog or closed it.
            QCOMPARE(dialog->pgcConfigurationWizard->currentWidget(), dialog->ts3RemoteFolder);
            // The check that was logging in finished and succeeded.
            QCOMPARE(state->FTPSession->FTPConnectionState(), FCOK);
            QVERIFY(state->settings.lSucesfullFTPConnect);
            const ButtonStates states = statesOf(*dialog);
            QVERIFY(!states.test);
            QVERIFY(states.save);
        });
        openSettingsDialog(*state);
        // Cleared again in case the callback returned early before clearing it.
        ui.onStatusUpdate = nullptr;
        QVERIFY(action.opened);
        // One progress panel shown and one closed: the second Test started no second check. The
        // filter for close matches any call containing it.
        QCOMPARE(ui.infoCalls.filter(QRegularExpression(QStringLiteral("^show\\|"))).size(), 1);
        QCOMPARE(ui.infoCalls.filter(QStringLiteral("close")).size(), 1);
    }

    // The settings dialog is modal, and a modal dialog blocks input to every window but its own. The
    // click goes through the window system's delivery, which respects that: Cancel pressed on the
    // progress panel of a test started here stops the listing at its first folder.
    void abortWorksOnATestStartedInTheSettingsDialog() {
        // Slow replies keep the listing going until the click arrives: the check runs beside the
        // dialog, and on a fast server it would be done first.
        FtpTestServer::Setup slow;
        // 300 ms per reply, so the listing lasts until the timer's click.
        slow.replyDelayMs = 300;
        FtpTestServer tree{FtpTestServer::Kind::Pyftpdlib, slow};
        QString error;
        QVERIFY2(tree.start(&error), qPrintable(error));
        // More than one folder, so stopping at the first leaves the listing unfinished.
        for (const QString& folder : {QStringLiteral("a/inner"), QStringLiteral("b"), QStringLiteral("c")})
            QVERIFY(QDir().mkpath(tree.rootPath() + u'/' + folder));
        WidgetUserInterface widgets;
        // Every message box is answered Yes.
        widgets.setMessageBoxResponder([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        AppState state(widgets, remoteSessionFactory());
        state.settings.lfolder = workDir->filePath(QStringLiteral("local")) + u'/';
        QVERIFY(QDir().mkpath(state.settings.lfolder));
        state.settings.FTPParams = tree.params();

        bool pressed = false;
        bool buttonDisabled = false;
        QTimer presser;
        // An interval of 0 fires at each pass of the event loop while the check runs.
        presser.setInterval(0);
        // Set in the callback before the timer starts, so the timer never sees null.
        TfConfig* dialog = nullptr;
        connect(&presser, &QTimer::timeout, [&] {
            QPushButton* cancel = dialog->pnlCheck->btnRunCancel;
            // A press while the check connects or logs in stops the check itself; this one is for
            // the listing.
            if (pressed || !cancel->isVisible() ||
                dialog->pnlCheck->shownProgress().phase != RunPhase::listing)
                return;
            pressed = true;
            // Clicks the dialog's window at the button's center, so the press is delivered as a
            // real window event, under the dialog's modality.
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(dialog, cancel->rect().center()));
            // A pressed Cancel disables itself.
            buttonDisabled = !cancel->isEnabled();
        });
        ModalAction action([&](QWidget* window) {
            dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            showPageOf(*dialog, dialog->btnTestFTP);
            // Started before the Test click, which returns only when the check ends.
            presser.start();
            QTest::mouseClick(dialog->btnTestFTP, Qt::LeftButton);
            presser.stop();
        });
        openSettingsDialog(state);
        QVERIFY(action.opened);
        QVERIFY(pressed);
        QVERIFY(buttonDisabled);
        // The aborted listing leaves the connection counted as successful and in FCOK.
        QVERIFY(state.settings.lSucesfullFTPConnect);
        QCOMPARE(state.FTPSession->FTPConnectionState(), FCOK);
        // Nothing was listed, and no info dialog is left open.
        QVERIFY(state.RemoteFileList.isEmpty());
        QVERIFY(!widgets.infoMessageDialog());
    }

    // Whatever a test in the dialog tried, Cancel leaves the program on the saved settings, connected
    // with them, and not on the session of the test.
    void cancelGivesBackTheSavedSettingsAndSession_data() {
        // Rows: the field typed into, the text appended, and whether the test passes.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("testOk");
        // A wrong password fails the test.
        QTest::newRow("wrong password") << "edtFTPPassword" << "x" << false;
        // Typing "/www" into the empty folder field changes the settings while the test still
        // passes.
        QTest::newRow("remote folder typed") << "edtFTPFolder" << "/www" << true;
    }
    void cancelGivesBackTheSavedSettingsAndSession() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, testOk);
        auto state = newState(Start::Connected);
        // The settings as saved, expected back after Cancel.
        const TFTPConnectionParams saved = state->settings.FTPParams;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            auto* edit = dialog->findChild<QLineEdit*>(field);
            QVERIFY(edit);
            typeInto(*dialog, edit, typed);
            click(*dialog, dialog->btnTestFTP);
            QCOMPARE(state->FTPSession->FTPConnectionState() == FCOK, testOk);
            // Either way the session now follows the fields, not the saved settings.
            QVERIFY(!state->FTPSession->usesSettings(saved));
            // Save is enabled after a passed test and disabled after a failed one; either way the
            // default Yes closes.
            click(*dialog, dialog->btnCancel1);
            QVERIFY(!dialog->isVisible());
        });
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(action.opened);
        // Cancel restores the settings and the tested flag.
        QCOMPARE(state->settings.FTPParams, saved);
        QVERIFY(state->settings.lSucesfullFTPConnect);
        // The session is back on the saved settings and logged in.
        QVERIFY(state->FTPSession->usesSettings(saved));
        QCOMPARE(state->FTPSession->FTPConnectionState(), FCOK);
        QVERIFY(state->FTPSession->isConnected());
        // The listing of the restored session includes the www folder made in initTestCase.
        bool wwwListed = false;
        for (const TFldList& entry : state->RemoteFileList)
            wwwListed = wwwListed || entry.FName == u"www";
        QVERIFY(wwwListed);
        // Cancel wrote nothing.
        QVERIFY(!QFile::exists(QStringLiteral("params.txt")));
    }

    void passwordIsNeverStoredInTheClear() {
        auto state = newState(Start::Untested);
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // The test passes, enabling Save.
            click(*dialog, dialog->btnTestFTP);
            click(*dialog, dialog->btnSave);
            QVERIFY(!dialog->isVisible());
        });
        QVERIFY(openSettingsDialog(*state));
        QVERIFY(action.opened);
        const QByteArray file = readFileBytes(QStringLiteral("params.txt"));
        // The server's password never appears as plain text in the file.
        QVERIFY(!file.contains(server.password().toUtf8()));
        // The password key is still written, sealed.
        QVERIFY(file.contains("FTP_Password="));
        const AppSettings saved = savedSettings();
        // Loading gives back the plain password.
        QCOMPARE(openedText(saved.FTPParams.Password), server.password());
        QVERIFY(saved.lSucesfullFTPConnect);
    }

    void aSettingsFileThatCannotBeWrittenIsReported() {
        auto state = newState(Start::Connected);
        // A directory named params.txt makes the write fail.
        QVERIFY(QDir().mkdir(QStringLiteral("params.txt")));
        bool stayedOpen = false;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // A local change, so Save is enabled.
            typeInto(*dialog, dialog->edtFolder, QStringLiteral("x"));
            click(*dialog, dialog->btnSave);
            // A failed save keeps the dialog open.
            stayedOpen = dialog->isVisible();
            // One error box reports the failed write.
            QCOMPARE(ui.messageBoxes.size(), 1);
            QCOMPARE(ui.messageBoxes.at(0).kind, mtError);
            // Cancel asks, and the default Yes closes.
            click(*dialog, dialog->btnCancel1);
        });
        // The failed save does not count: the dialog ends with false.
        QVERIFY(!openSettingsDialog(*state));
        QVERIFY(action.opened);
        QVERIFY(stayedOpen);
    }

    void localFolderComesFromTheFolderBrowser_data() {
        // Rows: the folder the browser returns, whether the field changes, and whether a local
        // folder was stored before.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("changed");
        // No local folder yet (a first start): the browser opens in the home folder.
        QTest::addColumn<bool>("folderSet");
        QTest::newRow("a folder chosen") << "/srv/new site" << true << true;
        // An empty return means cancelled.
        QTest::newRow("cancelled") << "" << false << true;
        QTest::newRow("first folder chosen") << "/srv/new site" << true << false;
        QTest::newRow("first choice cancelled") << "" << false << false;
    }
    void localFolderComesFromTheFolderBrowser() {
        QFETCH(QString, chosen);
        QFETCH(bool, changed);
        QFETCH(bool, folderSet);
        auto state = newState(Start::Connected);
        // A first start with no local folder stored.
        if (!folderSet)
            state->settings.lfolder.clear();
        const QString stored = state->settings.lfolder;
        // The browser must open in the stored folder, or in home when there is none.
        const QString start = folderSet ? stored : QDir::homePath();
        QStringList calls;
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfConfig*>(window);
            QVERIFY(dialog);
            // Records each call as caption|folder and flags any parent other than the dialog; the
            // start parameter hides the outer start.
            dialog->setFolderBrowser([&](QWidget* parent, const QString& caption, const QString& start) {
                calls.append(caption + u'|' + start);
                if (parent != dialog)
                    calls.append(QStringLiteral("wrong parent"));
                return chosen;
            });
            click(*dialog, dialog->btnSelFolder);
            // A cancelled choice leaves the stored folder.
            QCOMPARE(dialog->edtFolder->text(), changed ? chosen : stored);
            // Only a new folder enables Save.
            QCOMPARE(dialog->btnSave->isEnabled(), changed);
            if (changed)
                click(*dialog, dialog->btnSave);
        });
        QCOMPARE(openSettingsDialog(*state), changed);
        QVERIFY(action.opened);
        // Exactly one call, in the expected start folder.
        QCOMPARE(calls, QStringList{QStringLiteral("Select a directory|") + start});
        if (changed)
            QCOMPARE(savedSettings().lfolder, chosen + u'/');
    }
};

// Creates the application object, runs every slot of the test class and returns the result.
QTEST_MAIN(SettingsDialogTest)
#include "tst_SettingsDialog.moc"
