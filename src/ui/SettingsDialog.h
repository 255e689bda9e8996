#pragma once

#include "settings/AppSettings.h"
#include "ui/FolderBrowser.h"

#include <QDialog>
#include <QStringList>

class BackgroundRunner;
class ProgressPanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTextEdit;
struct AppState;

// The settings dialog: three pages walked through with Previous and Next (interface language, local
// folder and excluded folders, FTP server). A change of an FTP field makes the last connection test
// stale, and Save stays disabled until a test succeeds; a change of the language saves everything at
// once.
class TfConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfConfig(AppState& state, QWidget* parent = nullptr);
    ~TfConfig() override;

    void setFolderBrowser(FolderBrowser browser) { folderBrowser = std::move(browser); }
    void setKeyFileBrowser(FileBrowser browser) { keyFileBrowser = std::move(browser); }
    // True once the settings file was written while the dialog was open.
    bool settingsSaved() const { return frmChangedDt; }

    // Copies the FTP fields into the settings and, unless ftpOnly, the other fields as well.
    void applyDialogToSettings(bool ftpOnly);

    // After a close without Save: the FTP settings as they were last saved (or found). When a test
    // left the session on other settings, the flag of the last test as saved too and, unless a change
    // of language saved (the caller then reconnects), a new connection check with the saved ones.
    void restoreSavedSettings();

    // Closing without saving while Save is enabled asks first; No keeps the dialog open.
    void done(int result) override;

    QStackedWidget* pgcConfigurationWizard;
    QWidget* ts1Welcome;
    QLabel* lbl5;
    QComboBox* cbbLanguage;
    QPushButton* btnTranslate;
    QTextEdit* redtWelcomeMsg;
    QWidget* ts2LocalFolder;
    QLabel* Label1;
    QLineEdit* edtFolder;
    QPushButton* btnSelFolder;
    QLabel* lbl4;
    QLineEdit* edtExcludedFolders;
    QPushButton* btnExclFolders;
    // Where this run keeps the settings file, the backups, the temp files and the language files.
    QLabel* lblFilePlaces;
    QWidget* ts3RemoteFolder;
    // FTP or SFTP, in the order of RemoteProtocol. It decides which of the choices below show: the
    // encryption and the data connection over FTP, the key file and its passphrase over SFTP.
    QLabel* lblProtocol;
    QComboBox* cbbProtocol;
    QLabel* Label2;
    QLineEdit* edtFTPServer;
    QLabel* Label3;
    QLineEdit* edtFTPPort;
    QLabel* lbl1;
    QLineEdit* edtFTPUser;
    QLabel* lbl2;
    QLineEdit* edtFTPPassword;
    QLabel* lbl3;
    QLineEdit* edtFTPFolder;
    QLabel* lblEncryption;
    QComboBox* cbbEncryption;
    QLabel* lblDataConnection;
    QComboBox* cbbDataConnection;
    // An SSH private key to log in with; empty, the password or the user's SSH agent is used.
    QLabel* lblKeyFile;
    QLineEdit* edtKeyFile;
    QPushButton* btnKeyFile;
    QLabel* lblKeyPassphrase;
    QLineEdit* edtKeyPassphrase;
    // How many connections an operation may open at once. Like the local fields it is saved without
    // a new test: it does not change whether the server can be reached.
    QLabel* lblConnections;
    QSpinBox* spnConnections;
    // lDeleteRemote: Upload All also removes what is only on the server.
    QCheckBox* chkDeleteRemote;
    QPushButton* btnTestFTP;
    // What the last test found: what it connected to, or why it failed.
    QLabel* lblTestResult;
    // Why Save and the remote folder picker wait, while they wait for a passing test.
    QLabel* lblTestWait;
    // The connection check's progress and its Cancel, shown in the dialog while a check runs.
    ProgressPanel* pnlCheck;
    QPushButton* btnRemoteFolder;
    QWidget* pnlMenu;
    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnSave;
    QPushButton* btnCancel1;

public slots:
    // Also the rule of the encryption and data connection choices, which carry tag 1 as well.
    void edtInputChange(QWidget* changed);
    void btnTestFTPClick();
    void btnRemoteFolderClick();
    void btnSelFolderClick();
    void btnKeyFileClick();
    // The port follows the protocol while it is the other protocol's standard one (or none).
    void cbbProtocolChange();
    void btnExclFoldersClick();
    void btnTranslateClick();
    void cbbLanguageChange();
    void btnSaveClick();
    void btnPreviousNextClick(QPushButton* pressed);

private:
    void createWelcomePage();
    void createLocalFolderPage();
    void createRemoteFolderPage();
    void createMenuPanel();
    void connectHandlers();
    void FormCreate();
    void fillFields();
    void translateTexts();
    void translatePages();
    void showFilePlaces();
    void translateChoices();
    // Shows the choices that belong to the chosen protocol and hides the others.
    void showProtocolChoices();
    bool saveDialogSettings();
    void enableTranslate();
    // True while a connection check works; the dialog then starts nothing.
    bool checkRunning() const;
    // A connection check with these settings on the worker thread, the dialog staying live; an
    // error is shown. True when the server can be used.
    bool runCheck(const TFTPConnectionParams& params);
    // After a check that logged in but found no remote folder: asks whether to make it, makes it and
    // checks again. True when the check then got into the folder.
    bool offerToCreateFolder(const TFTPConnectionParams& params);
    // The result line of the test and the line about what waits for one, as the session and the
    // buttons now are.
    void showTestResult();
    void showTestWait();

    AppState& state;
    BackgroundRunner* checkRunner;
    FolderBrowser folderBrowser = defaultFolderBrowser();
    FileBrowser keyFileBrowser = defaultFileBrowser();
    bool frmChangedDt = false;
    // The excluded-folders editor's check box, kept until Save.
    bool excludeBelow = true;
    // The FTP settings and the flag of the last test as the settings file holds them.
    TFTPConnectionParams savedFtpParams;
    bool savedSuccessfulConnect = false;
};

// Shows the settings dialog modally, starting with Save disabled. True when the settings file was
// written while it was open, by Save or by a change of the language, whatever closed it.
bool openSettingsDialog(AppState& state, QWidget* parent = nullptr);
