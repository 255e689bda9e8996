#include "FtpTestServer.h"
#include "ModalAction.h"
#include "ProcessMemory.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "protocols/RemoteSessionFactory.h"
#include "settings/ByteString.h"
#include "settings/SettingsFile.h"
#include "ui/SettingsDialog.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_ADDRESS_SANITIZER 1
#endif
#endif

// The password is in memory in plain text only while a login or the settings dialog uses it: after
// a run, this process's memory holds no copy of it, in UTF-8 or in UTF-16. The test itself never
// holds the password in plain (MaskedText), and the server is told it as hex digits.
class PasswordMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchFindsWhatIsThere();
    void loginAndListingLeaveNoPlainCopy();
    void settingsDialogKeepsItsCopyOnlyWhileOpen();

private:
    // Settings as a run finds them: the password written in its stored form, then read back.
    AppSettings storedAndLoadedSettings();
    std::unique_ptr<AppState> newState();
    QString settingsFile() const { return workDir.filePath(QStringLiteral("params.txt")); }
    QStringList remoteNames(const AppState& state) const;
    int logins();

    const MaskedText password = MaskedText::random(28);
    std::unique_ptr<FtpTestServer> server;
    QTemporaryDir workDir;
    RecordingUserInterface ui;
};

void PasswordMemoryTest::initTestCase() {
#ifdef KESTRUNE_ADDRESS_SANITIZER
    // AddressSanitizer maps terabytes of readable shadow memory: reading it all through
    // /proc/self/mem would take page tables the machine does not have. The normal build runs it.
    QSKIP("the process's memory cannot be searched whole under AddressSanitizer");
#endif
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(workDir.isValid());
    FtpTestServer::Setup setup;
    setup.passwordHex = password.hex();
    setup.logCommands = true;
    server = std::make_unique<FtpTestServer>(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    QVERIFY2(server->start(&error), qPrintable(error));
    // Folders below the top, so that a listing over several connections logs in the extra ones.
    for (const QString& folder :
         {QStringLiteral("/www/a"), QStringLiteral("/www/b"), QStringLiteral("/www/c")})
        QVERIFY(QDir().mkpath(server->rootPath() + folder));
    QVERIFY(QDir().mkpath(workDir.filePath(QStringLiteral("local"))));
}

void PasswordMemoryTest::cleanupTestCase() {
    server.reset();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).removeRecursively();
}

AppSettings PasswordMemoryTest::storedAndLoadedSettings() {
    AppSettings settings;
    setDefaultSettings(settings, workDir.path() + u'/');
    settings.lfolder = workDir.filePath(QStringLiteral("local")) + u'/';
    settings.FTPParams = server->params(QStringLiteral("/www"));
    settings.FTPParams.Password = password.sealed();
    settings.lSucesfullFTPConnect = true;
    settings.FTPConnections = 3;
    saveSettings(settings, settingsFile());
    AppSettings loaded;
    if (!loadSettings(loaded, settingsFile()))
        qFatal("the settings just written could not be read");
    return loaded;
}

std::unique_ptr<AppState> PasswordMemoryTest::newState() {
    auto state = std::make_unique<AppState>(ui, remoteSessionFactory());
    state->paths.settingsFile = settingsFile();
    state->settings = storedAndLoadedSettings();
    return state;
}

QStringList PasswordMemoryTest::remoteNames(const AppState& state) const {
    QStringList names;
    for (const TFldList& entry : state.RemoteFileList)
        names.append(entry.FName);
    names.sort();
    return names;
}

int PasswordMemoryTest::logins() {
    return static_cast<int>(
        server->receivedCommands().filter(QRegularExpression(QStringLiteral("^USER "))).size());
}

// Without this the searches below could not fail: a copy that is there is found, in both encodings
// and on the heap too, and a wiped one no longer. (A freed copy that was not wiped is found only
// until the allocator hands its memory out again, so the searches below catch for certain the
// copies that stay alive.)
void PasswordMemoryTest::searchFindsWhatIsThere() {
    {
        const PlantedText planted(password);
        const QStringList found = findInProcessMemory(password);
        QCOMPARE(found.size(), 3);
        QCOMPARE(found.filter(QStringLiteral("UTF-8 in ")).size(), 1);
        QCOMPARE(found.filter(QStringLiteral("UTF-16 in ")).size(), 2);
    }
    const QStringList found = findInProcessMemory(password);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; ")));
}

// Settings read from the file, a connection check that logs in and lists the tree over several
// connections (the pool's extra logins included), the connection closed: no plain copy stays.
void PasswordMemoryTest::loginAndListingLeaveNoPlainCopy() {
    const int loginsBefore = logins();
    auto state = newState();
    QVERIFY(state->settings.FTPParams.Password == password.sealed());
    QVERIFY(readFileBytes(settingsFile()).contains("\r\nFTP_Password={sodium}"));
    QVERIFY(runConnectionCheck(*state, state->settings.FTPParams));
    QCOMPARE(state->FTPSession->FTPConnectionState(), FCOK);
    QCOMPARE(remoteNames(*state),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QVERIFY2(logins() - loginsBefore > 1, "the listing logged in no extra connection");
    state.reset();

    const QStringList found = findInProcessMemory(password);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; ")));
}

// Qt's line edit holds the field's text as a QString: that one copy is there while the dialog is
// open (the check below shows it is found), and gone once the dialog closed, after a connection test
// from the field and a Cancel.
void PasswordMemoryTest::settingsDialogKeepsItsCopyOnlyWhileOpen() {
    auto state = newState();
    ui.messageBoxResult = mrYes;
    bool testSucceeded = false;
    ModalAction action([&](QWidget* window) {
        auto* dialog = qobject_cast<TfConfig*>(window);
        QVERIFY(dialog);
        QVERIFY(sealByteString(dialog->edtFTPPassword->text()) == password.sealed());
        QVERIFY(!findInProcessMemory(password).isEmpty());
        dialog->btnTestFTP->click();
        testSucceeded = state->FTPSession->FTPConnectionState() == FCOK;
        dialog->btnCancel1->click();
        QVERIFY(!dialog->isVisible());
    });
    QVERIFY(!openSettingsDialog(*state));
    QVERIFY(action.opened);
    QVERIFY(testSucceeded);
    QVERIFY(state->settings.FTPParams.Password == password.sealed());
    state.reset();

    const QStringList found = findInProcessMemory(password);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; ")));
}

QTEST_MAIN(PasswordMemoryTest)
#include "tst_PasswordMemory.moc"
