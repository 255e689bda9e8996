#include "ui/SettingsDialog.h"
#include <QLabel>

#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "engine/InitApplication.h"
#include "engine/Reconnect.h"
#include "engine/Sites.h"
#include "settings/ByteString.h"
#include "settings/LanguageCodes.h"
#include "settings/SettingsFile.h"
#include "settings/TextHelpers.h"
#include "translation/THashDB.h"
#include "ui/BackgroundRunner.h"
#include "ui/ExcludedFoldersEditor.h"
#include "ui/FormTranslation.h"
#include "ui/ProgressPanel.h"
#include "ui/RemoteFolderPicker.h"
#include "ui/SitesDialog.h"
#include "ui/SlotGuard.h"
#include "ui/TranslationEditor.h"
#include "ui/WindowPlacement.h"
#include "util/Errors.h"
#include "util/SealedSecret.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 610;
// Tall enough for every field and choice of the FTP page above the check's progress panel and the
// buttons; at less the page squeezes its lowest choices to nothing.
constexpr int kClientHeight = 500;
constexpr int kFontPixelSize = 11;

const QStringList kWelcomeLines{
    QStringLiteral("Kestrune"),
    QString(),
    QStringLiteral("This configuration wizard allows you to configure Kestrune."),
    QString(),
    QString(),
    QString(),
};

// An empty or unreadable port stands for the standard port.
qint32 portOfText(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok ? port : -1;
}

} // namespace

TfConfig::TfConfig(AppState& appState, QWidget* parent) : QDialog(parent), state(appState) {
    setObjectName(QStringLiteral("fConfig"));
    QFont dialogFont = font();
    dialogFont.setFamily(QStringLiteral("Tahoma"));
    dialogFont.setPixelSize(kFontPixelSize);
    setFont(dialogFont);
    resize(kClientWidth, kClientHeight);

    pgcConfigurationWizard = new QStackedWidget(this);
    pgcConfigurationWizard->setObjectName(QStringLiteral("pgcConfigurationWizard"));
    createWelcomePage();
    createLocalFolderPage();
    createRemoteFolderPage();
    createMenuPanel();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The window keeps the size it is given; the pages need no minimum of their own.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addWidget(pgcConfigurationWizard, 1);
    pnlCheck = new ProgressPanel(state.translator, state.cancel, this);
    // The panel's room is kept while it is hidden, so that the form does not move when a test starts.
    QSizePolicy keepRoom = pnlCheck->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    pnlCheck->setSizePolicy(keepRoom);
    checkRunner = new BackgroundRunner(state, pnlCheck, this);
    column->addWidget(pnlCheck);
    column->addWidget(pnlMenu);

    connectHandlers();
    FormCreate();
    centreOnScreen(this);
}

// QLineEdit keeps its text only as a QString. The fields' copies of the password and the key's
// passphrase are taken back and wiped as the dialog goes, so that they live no longer than the dialog.
TfConfig::~TfConfig() {
    for (QLineEdit* secret : {edtFTPPassword, edtKeyPassphrase}) {
        const QSignalBlocker quiet(secret);
        QString held = secret->text();
        secret->clear();
        wipeText(held);
    }
}

void TfConfig::connectHandlers() {
    for (QLineEdit* edit : {edtFolder, edtExcludedFolders, edtFTPServer, edtFTPPort, edtFTPUser,
                            edtFTPPassword, edtKeyFile, edtKeyPassphrase})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { edtInputChange(edit); });
    for (QComboBox* choice : {cbbEncryption, cbbDataConnection})
        connect(choice, &QComboBox::currentIndexChanged, this, [this, choice] { edtInputChange(choice); });
    connect(cbbProtocol, &QComboBox::currentIndexChanged, this, &TfConfig::cbbProtocolChange);
    connect(spnConnections, &QSpinBox::valueChanged, this, [this] { edtInputChange(spnConnections); });
    connect(chkDeleteRemote, &QCheckBox::toggled, this, [this] { edtInputChange(chkDeleteRemote); });
    // The folder field is filled by the picker too; only what the user types makes the test stale.
    connect(edtFTPFolder, &QLineEdit::textEdited, this, [this] { edtInputChange(edtFTPFolder); });
    for (QPushButton* button : {btnPrevious, btnNext})
        connect(button, &QPushButton::clicked, this, [this, button] { btnPreviousNextClick(button); });
    connect(btnTestFTP, &QPushButton::clicked, this, &TfConfig::btnTestFTPClick);
    connect(btnRemoteFolder, &QPushButton::clicked, this, &TfConfig::btnRemoteFolderClick);
    connect(btnSelFolder, &QPushButton::clicked, this, &TfConfig::btnSelFolderClick);
    connect(btnKeyFile, &QPushButton::clicked, this, &TfConfig::btnKeyFileClick);
    connect(btnExclFolders, &QPushButton::clicked, this, &TfConfig::btnExclFoldersClick);
    connect(btnTranslate, &QPushButton::clicked, this, &TfConfig::btnTranslateClick);
    connect(btnSave, &QPushButton::clicked, this, &TfConfig::btnSaveClick);
    connect(btnCancel1, &QPushButton::clicked, this, &QDialog::reject);
}

void TfConfig::FormCreate() {
    savedFtpParams = state.settings.FTPParams;
    savedSuccessfulConnect = state.settings.lSucesfullFTPConnect;
    fillFields();
    excludeBelow = state.settings.lExcludeBelow;
    // Selecting the stored language is no change of language: the handler is connected afterwards.
    cbbLanguage->setCurrentIndex(indexOfText(LanguageCodes, 1, state.settings.lLanguage));
    connect(cbbLanguage, &QComboBox::currentIndexChanged, this, &TfConfig::cbbLanguageChange);
    enableTranslate();
    // The stored flag says the settings once worked; a session that failed since, or that the server
    // closed, needs a test all the same.
    const RemoteSession& session = *state.FTPSession;
    const bool connected = session.isConnected();
    const bool usable = connected && (session.FTPConnectionState() == FCOK ||
                                      session.FTPConnectionState() == FCInitDirNOTExists);
    btnTestFTP->setEnabled(!state.settings.lSucesfullFTPConnect || !usable);
    btnRemoteFolder->setEnabled(connected && session.FTPConnectionState() == FCOK);
    translateTexts();
    pgcConfigurationWizard->setCurrentIndex(0);
}

// The change rule runs as the fields fill; FormCreate sets the final states afterwards.
void TfConfig::fillFields() {
    const AppSettings& settings = state.settings;
    const TFTPConnectionParams& params = settings.FTPParams;
    edtFolder->setText(settings.lfolder);
    {
        // The port as stored belongs to the stored protocol: the rule for a change does not apply.
        const QSignalBlocker quiet(cbbProtocol);
        cbbProtocol->setCurrentIndex(static_cast<int>(params.Protocol));
    }
    showProtocolChoices();
    edtFTPServer->setText(params.Host);
    edtFTPPort->setText(params.Port > 0 ? QString::number(params.Port) : QString());
    edtFTPUser->setText(params.Username);
    {
        // The field holds the only open copy of the password, for as long as the dialog is open.
        const SecretBuffer opened = params.Password.open();
        edtFTPPassword->setText(QString::fromUtf8(opened.bytes()));
    }
    edtKeyFile->setText(params.KeyFile);
    {
        const SecretBuffer opened = params.KeyPassphrase.open();
        edtKeyPassphrase->setText(QString::fromUtf8(opened.bytes()));
    }
    edtFTPFolder->setText(params.RemoteFolder);
    edtExcludedFolders->setText(settings.lExcludedFolders);
    cbbEncryption->setCurrentIndex(static_cast<int>(params.Encryption));
    cbbDataConnection->setCurrentIndex(params.Passive ? 0 : 1);
    spnConnections->setValue(settings.FTPConnections);
    chkDeleteRemote->setChecked(settings.lDeleteRemote);
}

// Starts again from the designed English texts, so that a second language change translates them
// rather than the first language's words (and English shows English again).
void TfConfig::translateTexts() {
    setWindowTitle(QStringLiteral("Settings"));
    btnPrevious->setText(QStringLiteral("Previous"));
    btnNext->setText(QStringLiteral("Next"));
    btnSave->setText(QStringLiteral("Save"));
    btnCancel1->setText(QStringLiteral("Cancel"));
    translateForm(state.translator, this);
    translatePages();
    translateChoices();
    QStringList lines = kWelcomeLines;
    state.translator.translateStrings(lines);
    redtWelcomeMsg->setPlainText(lines.join(u'\n'));
    chkDeleteRemote->setText(
        state.translator.translateText(QStringLiteral("Upload All also removes files deleted locally")));
    showFilePlaces();
    showTestWait();
}

// The folders actually used: those of the settings, and the files of this kind of run.
void TfConfig::showFilePlaces() {
    const auto absolute = [](const QString& path) {
        return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    Translator& translator = state.translator;
    const QStringList lines{
        translator.formatTranslated(QStringLiteral("Settings file: %s"), {absolute(SiteStore(state.paths).fileOf(state.site))}),
        translator.formatTranslated(QStringLiteral("Backup folder: %s"), {absolute(state.settings.lFldBck)}),
        translator.formatTranslated(QStringLiteral("Temp folder: %s"), {absolute(state.settings.lFldTemp)}),
        translator.formatTranslated(QStringLiteral("Language files: %s"),
                                    {absolute(state.paths.languages.own)}),
    };
    lblFilePlaces->setText(lines.join(u'\n'));
}

// The form's translation does not enter the page control; the dialog translates the labels and
// buttons of its pages itself, always from their designed English texts, so that a Slovak user
// sees the whole dialog in Slovak.
void TfConfig::translatePages() {
    Translator& translator = state.translator;
    const auto designed = [](QWidget* control, const char* property, const QString& current) {
        if (!control->property(property).isValid())
            control->setProperty(property, current);
        return control->property(property).toString();
    };
    for (QLabel* label : pgcConfigurationWizard->findChildren<QLabel*>()) {
        if (label->property("tag").toInt() != kUntranslatedTag)
            label->setText(translator.translateText(designed(label, "designedText", label->text())));
    }
    for (QPushButton* button : pgcConfigurationWizard->findChildren<QPushButton*>()) {
        if (button->property("tag").toInt() == kUntranslatedTag)
            continue;
        button->setText(translator.translateText(designed(button, "designedText", button->text())));
        button->setToolTip(translator.translateText(designed(button, "designedToolTip", button->toolTip())));
    }
}

// The entries of the FTP page's choices, from their designed English texts; the selection stays.
void TfConfig::translateChoices() {
    for (QComboBox* choice : {cbbProtocol, cbbEncryption, cbbDataConnection}) {
        const QStringList designed = choice->property("designedItems").toStringList();
        for (int i = 0; i < designed.size(); ++i)
            choice->setItemText(i, state.translator.translateText(designed.at(i)));
    }
}

void TfConfig::edtInputChange(QWidget* changed) {
    if (changed->property("tag").toInt() == 1) {
        btnTestFTP->setEnabled(true);
        btnRemoteFolder->setEnabled(false);
        // What the last test found was about other settings.
        lblTestResult->clear();
    }
    btnSave->setEnabled(!btnTestFTP->isEnabled());
    showTestWait();
}

void TfConfig::showTestWait() {
    if (!btnTestFTP->isEnabled()) {
        lblTestWait->clear();
        return;
    }
    lblTestWait->setText(state.translator.translateText(
        QStringLiteral("Save and the remote folder picker wait for a passing \"Test FTP settings\".")));
}

void TfConfig::showTestResult() {
    const RemoteSession& session = *state.FTPSession;
    switch (session.FTPConnectionState()) {
    case FCOK:
        lblTestResult->setText(connectionCheckSummary(state));
        return;
    case FCInitDirNOTExists:
        lblTestResult->setText(state.translator.formatTranslated(
            QStringLiteral("The test logged in, but the remote folder %s does not exist on the FTP server."),
            {session.FTPConnectionParams().RemoteFolder}));
        return;
    default: {
        // A cancelled test has no message of its own; the failure's lines read as one here.
        QString why = session.FTErrorMessage();
        why.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        lblTestResult->setText(why.isEmpty()
                                   ? QString()
                                   : state.translator.formatTranslated(QStringLiteral("The test failed: %s"),
                                                                       {why.simplified()}));
    }
    }
}

bool TfConfig::offerToCreateFolder(const TFTPConnectionParams& params) {
    const QString folder = params.RemoteFolder;
    Translator& translator = state.translator;
    const int answer = state.ui.showQuestionDlg(
        translator.translateText(QStringLiteral("Test FTP settings")),
        translator.formatTranslated(QStringLiteral("The remote folder %s does not exist on the FTP server. "
                                                   "Create it now?"),
                                    {folder}),
        mtConfirmation, mbYes | mbNo, mbYes);
    if (answer != mrYes)
        return false;
    const RunOutcome made =
        checkRunner->run(translator.translateText(QStringLiteral("Creating the remote folder")),
                         [this] { createRemoteFolder(state); });
    if (!made.completed) {
        if (!made.cancelled)
            runGuarded(state.ui, [&made] { throw KestruneError(made.error); });
        return false;
    }
    // A new check lists the folder just made and leaves the session in it.
    return runCheck(params) && state.FTPSession->FTPConnectionState() == FCOK;
}

void TfConfig::applyDialogToSettings(bool ftpOnly) {
    AppSettings& settings = state.settings;
    TFTPConnectionParams& params = settings.FTPParams;
    params.Host = cutToByteString(edtFTPServer->text());
    params.Port = portOfText(edtFTPPort->text());
    params.Username = cutToByteString(edtFTPUser->text());
    params.Password = sealByteString(edtFTPPassword->text());
    params.RemoteFolder = cutToByteString(edtFTPFolder->text());
    params.Encryption = static_cast<FtpEncryption>(cbbEncryption->currentIndex());
    params.Passive = cbbDataConnection->currentIndex() == 0;
    params.Protocol = static_cast<RemoteProtocol>(cbbProtocol->currentIndex());
    params.KeyFile = edtKeyFile->text();
    // Not cut like the password: a passphrase cut short would never open the key.
    params.KeyPassphrase = SealedSecret(edtKeyPassphrase->text());
    if (ftpOnly)
        return;
    // An empty field names no folder; with "/" added it would name the whole file system.
    const QString folder = edtFolder->text();
    settings.lfolder = folder.isEmpty() ? QString() : ensureTrailingChar(folder, u'/');
    settings.lExcludedFolders = ensureLeadingChar(ensureTrailingChar(edtExcludedFolders->text(), u';'), u';');
    settings.lLanguage = languageCodeOfEntry(cbbLanguage->currentIndex(), settings.lLanguage);
    settings.lExcludeBelow = excludeBelow;
    // On the FTP page, but no connection test uses it: it goes with the fields a Cancel need not
    // give back.
    settings.FTPConnections = spnConnections->value();
    settings.lDeleteRemote = chkDeleteRemote->isChecked();
}

// The check lets events through while it works: the button is off meanwhile, and the handlers of
// the other controls do nothing (checkRunning), so that no second check or listing starts.
void TfConfig::btnTestFTPClick() {
    if (checkRunning())
        return;
    applyDialogToSettings(true);
    btnTestFTP->setEnabled(false);
    lblTestResult->clear();
    lblTestWait->clear();
    // Only a server whose remote folder is there passes: one without it would show "?" everywhere.
    bool ok = runCheck(state.settings.FTPParams) && state.FTPSession->FTPConnectionState() == FCOK;
    if (!ok && state.FTPSession->FTPConnectionState() == FCInitDirNOTExists)
        ok = offerToCreateFolder(state.settings.FTPParams);
    state.settings.lSucesfullFTPConnect = ok;
    btnTestFTP->setEnabled(!ok);
    btnSave->setEnabled(ok);
    btnRemoteFolder->setEnabled(ok);
    showTestResult();
    showTestWait();
}

bool TfConfig::checkRunning() const {
    return checkRunner->busy() || state.connectionCheckRunning;
}

bool TfConfig::runCheck(const TFTPConnectionParams& params) {
    bool usable = false;
    const RunOutcome outcome =
        checkRunner->run(state.translator.translateText(QStringLiteral("Testing connection to FTP server")),
                         [this, &params, &usable] { usable = runConnectionCheck(state, params); });
    if (!outcome.completed && !outcome.cancelled && !outcome.error.isEmpty())
        runGuarded(state.ui, [&outcome] { throw KestruneError(outcome.error); });
    return usable;
}

void TfConfig::btnRemoteFolderClick() {
    if (checkRunning())
        return;
    // The tested connection may have been closed by the server while the user filled the form; one
    // used a moment ago is taken as it is.
    if (commandWouldReconnect(state)) {
        const RunOutcome reconnected =
            checkRunner->run(state.translator.translateText(QStringLiteral("Connecting to the FTP server")),
                             [this] { reconnectBeforeCommand(state); });
        if (!reconnected.completed) {
            if (!reconnected.cancelled)
                runGuarded(state.ui, [&reconnected] { throw KestruneError(reconnected.error); });
            return;
        }
    }
    QString chosen;
    if (!runGuarded(state.ui, [this, &chosen] { chosen = selectRemoteFolder(state, edtFTPFolder->text()); }) ||
        chosen == edtFTPFolder->text())
        return;
    edtFTPFolder->setText(chosen);
    btnSave->setEnabled(true);
}

void TfConfig::btnSelFolderClick() {
    if (checkRunning())
        return;
    // With no local folder yet, the browser starts where the user's own files are.
    const QString start = edtFolder->text().isEmpty() ? QDir::homePath() : edtFolder->text();
    const QString chosen = folderBrowser(this, QStringLiteral("Select a directory"), start);
    if (!chosen.isEmpty())
        edtFolder->setText(chosen);
}

void TfConfig::cbbProtocolChange() {
    const bool sftp = static_cast<RemoteProtocol>(cbbProtocol->currentIndex()) == RemoteProtocol::sftp;
    const qint32 from = sftp ? kDefaultFtpPort : kDefaultSftpPort;
    const qint32 to = sftp ? kDefaultSftpPort : kDefaultFtpPort;
    // A port the user chose for this server stays; only the standard port of the protocol left, or
    // none, becomes the standard port of the protocol chosen.
    const qint32 port = portOfText(edtFTPPort->text());
    if (port <= 0 || port == from)
        edtFTPPort->setText(QString::number(to));
    showProtocolChoices();
    edtInputChange(cbbProtocol);
}

void TfConfig::showProtocolChoices() {
    const bool sftp = static_cast<RemoteProtocol>(cbbProtocol->currentIndex()) == RemoteProtocol::sftp;
    for (QWidget* ftpOnly :
         std::initializer_list<QWidget*>{lblEncryption, cbbEncryption, lblDataConnection, cbbDataConnection})
        ftpOnly->setVisible(!sftp);
    for (QWidget* sftpOnly : std::initializer_list<QWidget*>{lblKeyFile, edtKeyFile, btnKeyFile,
                                                             lblKeyPassphrase, edtKeyPassphrase})
        sftpOnly->setVisible(sftp);
}

// Keys live in ~/.ssh as a rule; a key already chosen opens its own folder.
void TfConfig::btnKeyFileClick() {
    if (checkRunning())
        return;
    const QString sshFolder = QDir::home().filePath(QStringLiteral(".ssh"));
    QString start = QDir(sshFolder).exists() ? sshFolder : QDir::homePath();
    if (!edtKeyFile->text().isEmpty())
        start = QFileInfo(edtKeyFile->text()).absolutePath();
    const QString chosen = keyFileBrowser(
        this, state.translator.translateText(QStringLiteral("Select the private key file")), start);
    if (!chosen.isEmpty())
        edtKeyFile->setText(chosen);
}

void TfConfig::btnExclFoldersClick() {
    if (checkRunning())
        return;
    const bool before = excludeBelow;
    runGuarded(state.ui, [this] {
        openExcludedFoldersEditor(state, *edtExcludedFolders, edtFolder->text(), excludeBelow, folderBrowser, this);
    });
    // A changed check box is a change like an edited field, which the list's edit reports itself.
    if (excludeBelow != before)
        edtInputChange(edtExcludedFolders);
}

void TfConfig::btnTranslateClick() {
    if (checkRunning())
        return;
    runGuarded(state.ui, [this] {
        editTranslations(state, languageCodeOfEntry(cbbLanguage->currentIndex(), state.settings.lLanguage), this);
    });
}

// English is the language the texts are written in: it has no language file to edit.
void TfConfig::enableTranslate() {
    const QString code = languageCodeOfEntry(cbbLanguage->currentIndex(), state.settings.lLanguage);
    btnTranslate->setEnabled(!THashDB::getLangFileName(code).isEmpty());
}

void TfConfig::cbbLanguageChange() {
    enableTranslate();
    runGuarded(state.ui, [this] {
        saveDialogSettings();
        translateTexts();
    });
}

void TfConfig::btnSaveClick() {
    if (checkRunning())
        return;
    bool saved = false;
    runGuarded(state.ui, [this, &saved] { saved = saveDialogSettings(); });
    if (saved)
        accept();
}

// Writes every field to the settings and the settings file. A file that cannot be written is
// reported, and the dialog does not count the settings as saved.
bool TfConfig::saveDialogSettings() {
    const QString previousLanguage = state.settings.lLanguage;
    applyDialogToSettings(false);
    bool saved = false;
    try {
        saveCurrentSite(state, state.settings, state.settings.lLanguage != previousLanguage);
        frmChangedDt = true;
        savedFtpParams = state.settings.FTPParams;
        savedSuccessfulConnect = state.settings.lSucesfullFTPConnect;
        saved = true;
    } catch (const SiteError& error) {
        state.ui.showMessageDlg(translatedSiteError(state.translator, error), mtError, mbOK, 0);
    } catch (const KestruneError& error) {
        state.ui.showMessageDlg(error.message(), mtError, mbOK, 0);
    }
    if (state.settings.lLanguage != previousLanguage)
        state.translator.loadLanguage(state.settings.lLanguage);
    return saved;
}

void TfConfig::btnPreviousNextClick(QPushButton* pressed) {
    const int newIndex = pgcConfigurationWizard->currentIndex() + pressed->property("tag").toInt();
    btnPrevious->setEnabled(newIndex > 0);
    btnNext->setEnabled(newIndex < pgcConfigurationWizard->count() - 1);
    pgcConfigurationWizard->setCurrentIndex(newIndex);
}

void TfConfig::done(int result) {
    // The check still works on the session and the lists from inside this dialog's handler.
    if (checkRunning())
        return;
    if (result == QDialog::Rejected && btnSave->isEnabled()) {
        const int answer = state.ui.showQuestionDlg(
            QStringLiteral("Closing form"),
            QStringLiteral("You have changed parameters. \r\n\r\nDo you want to close form without saving "
                           "changes?"),
            mtWarning, mbYes | mbNo, mbNo);
        if (answer != mrYes)
            return;
    }
    QDialog::done(result);
}

void TfConfig::restoreSavedSettings() {
    AppSettings& settings = state.settings;
    settings.FTPParams = savedFtpParams;
    // A test of the saved settings themselves holds for them: the session and its result stay.
    if (state.FTPSession->usesSettings(savedFtpParams))
        return;
    // A test of other fields left the session on them; what was saved is what the program works with.
    settings.lSucesfullFTPConnect = savedSuccessfulConnect;
    if (frmChangedDt)
        return;
    settings.lSucesfullFTPConnect = runCheck(savedFtpParams);
}

// Saved settings are reconnected by the caller; a dialog closed without saving gives back the
// settings and the session it found (or that a change of language saved).
bool openSettingsDialog(AppState& state, QWidget* parent) {
    TfConfig dialog(state, parent);
    dialog.btnSave->setEnabled(false);
    if (dialog.exec() != QDialog::Accepted)
        dialog.restoreSavedSettings();
    return dialog.settingsSaved();
}
