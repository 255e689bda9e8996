// The controls of the settings dialog and their places; what they do is in SettingsDialog.cpp.
#include "ui/SettingsDialog.h"

#include "ui/FormTranslation.h"
#include "ui/Icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Fixed height of the strip that holds Previous, Next, Save and Cancel, which stays the same
// whichever page shows.
constexpr int kMenuHeight = 41;
// Minimum width of each button made by addButton; the icon-only folder buttons are made without
// addButton and stay narrow.
constexpr int kButtonWidth = 110;
// Used all round each page's grid, and only left and right in the menu row, so the buttons keep
// the whole height of the menu strip.
constexpr int kPageMargin = 16;

// Returns the same pointer with its own type, so a control can be made, named and stored in one
// expression without a cast.
template <typename Control> Control* named(Control* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

// With a buddy, the & in the text gives a shortcut that focuses the field: "&Local folder" makes
// Alt+L focus edtFolder. The buddy must already exist, which is why each field is made before its
// label.
QLabel* addLabel(QWidget* page, const char* name, const QString& text, QWidget* buddy = nullptr) {
    auto* label = named(new QLabel(text, page), name);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

// The tag sorts fields for the change handler: 1 marks the FTP fields whose change makes the last
// connection test stale, 0 those saved without a new test.
QLineEdit* addEdit(QWidget* page, const char* name, int tag) {
    auto* edit = named(new QLineEdit(page), name);
    edit->setProperty("tag", tag);
    return edit;
}

// A QPushButton in a QDialog is by default auto-default, so Enter in a field could press whichever
// button had focus last; turning that off leaves Enter to the dialog.
QPushButton* addButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = named(new QPushButton(text, parent), name);
    button->setAutoDefault(false);
    button->setMinimumWidth(kButtonWidth);
    return button;
}

// A drop-down list of fixed entries; what an entry means is its index.
QComboBox* addChoice(QWidget* page, const char* name, const QStringList& entries, int tag) {
    auto* choice = named(new QComboBox(page), name);
    choice->addItems(entries);
    choice->setProperty("tag", tag);
    // The designed English texts, from which every translation starts.
    choice->setProperty("designedItems", entries);
    return choice;
}

// Pages get their index in the stack in the order they are added, so the order of the create*Page
// calls decides where Previous and Next lead.
QWidget* addPage(QStackedWidget* pages, const char* name) {
    auto* page = named(new QWidget(pages), name);
    pages->addWidget(page);
    return page;
}

// Labels above their fields, the way the pages read from top to bottom.
QGridLayout* pageGrid(QWidget* page) {
    // Column 0, the fields, takes all spare width; column 1 keeps the buttons at their own size.
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    grid->setColumnStretch(0, 1);
    return grid;
}

} // namespace

void TfConfig::createWelcomePage() {
    ts1Welcome = addPage(pgcConfigurationWizard, "ts1Welcome");
    auto* grid = pageGrid(ts1Welcome);
    redtWelcomeMsg = named(new QTextEdit(ts1Welcome), "redtWelcomeMsg");
    // Frameless, read-only and with no background of its own, the welcome text reads as part of
    // the page rather than as an editor.
    redtWelcomeMsg->setFrameShape(QFrame::NoFrame);
    redtWelcomeMsg->setReadOnly(true);
    redtWelcomeMsg->viewport()->setAutoFillBackground(false);
    cbbLanguage = named(new QComboBox(ts1Welcome), "cbbLanguage");
    // Unlike the addChoice lists, this one gets no tag and no designedItems property.
    cbbLanguage->addItems({QStringLiteral("English"), QStringLiteral("Slovensky")});
    lbl5 = addLabel(ts1Welcome, "lbl5", QStringLiteral("&Interface language"), cbbLanguage);
    btnTranslate = addButton(ts1Welcome, "btnTranslate", QStringLiteral("Translate"));

    // The message spans both columns, and row 0 alone stretches, so the language row sits at the
    // bottom of the page.
    grid->addWidget(redtWelcomeMsg, 0, 0, 1, 2);
    grid->addWidget(lbl5, 1, 0, 1, 2);
    grid->addWidget(cbbLanguage, 2, 0);
    grid->addWidget(btnTranslate, 2, 1);
    grid->setRowStretch(0, 1);
}

void TfConfig::createLocalFolderPage() {
    ts2LocalFolder = addPage(pgcConfigurationWizard, "ts2LocalFolder");
    auto* grid = pageGrid(ts2LocalFolder);
    edtFolder = addEdit(ts2LocalFolder, "edtFolder", 0);
    Label1 = addLabel(ts2LocalFolder, "Label1", QStringLiteral("&Local folder"), edtFolder);
    // Icon-only, so it is made directly rather than by addButton and gets no minimum width.
    btnSelFolder = named(new QPushButton(ts2LocalFolder), "btnSelFolder");
    btnSelFolder->setIcon(imgListIcon(iconFolder));
    btnSelFolder->setAutoDefault(false);
    edtExcludedFolders = addEdit(ts2LocalFolder, "edtExcludedFolders", 0);
    // Shown only: the list is edited in its own editor.
    edtExcludedFolders->setEnabled(false);
    lbl4 = addLabel(ts2LocalFolder, "lbl4", QStringLiteral("Excluded folders"));
    btnExclFolders = addButton(ts2LocalFolder, "btnExclFolders", QStringLiteral("Excluded Folders"));
    // Filled with paths by the dialog, from translated formats.
    lblFilePlaces = addLabel(ts2LocalFolder, "lblFilePlaces", QString());
    // kUntranslatedTag marks labels whose text the dialog sets itself, like the test result lines
    // below.
    lblFilePlaces->setProperty("tag", kUntranslatedTag);
    lblFilePlaces->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFilePlaces->setWordWrap(true);
    chkDeleteRemote = named(new QCheckBox(ts2LocalFolder), "chkDeleteRemote");
    // Needs no new connection test: tag 0.
    chkDeleteRemote->setProperty("tag", 0);

    // Rows 0 to 4 hold the fields, row 5 is empty and takes all spare height, and row 6 puts the
    // file places at the bottom of the page.
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(edtFolder, 1, 0);
    grid->addWidget(btnSelFolder, 1, 1, Qt::AlignLeft);
    grid->addWidget(lbl4, 2, 0, 1, 2);
    grid->addWidget(edtExcludedFolders, 3, 0);
    grid->addWidget(btnExclFolders, 3, 1);
    grid->addWidget(chkDeleteRemote, 4, 0, 1, 2);
    grid->addWidget(lblFilePlaces, 6, 0, 1, 2);
    grid->setRowStretch(5, 1);
}

void TfConfig::createRemoteFolderPage() {
    ts3RemoteFolder = addPage(pgcConfigurationWizard, "ts3RemoteFolder");
    auto* grid = pageGrid(ts3RemoteFolder);
    // In the order of RemoteProtocol.
    cbbProtocol =
        addChoice(ts3RemoteFolder, "cbbProtocol", {QStringLiteral("FTP"), QStringLiteral("SFTP (SSH)")}, 1);
    lblProtocol = addLabel(ts3RemoteFolder, "lblProtocol", QStringLiteral("Protocol"), cbbProtocol);
    edtFTPServer = addEdit(ts3RemoteFolder, "edtFTPServer", 1);
    Label2 = addLabel(ts3RemoteFolder, "Label2", QStringLiteral("FTP server"), edtFTPServer);
    edtFTPPort = addEdit(ts3RemoteFolder, "edtFTPPort", 1);
    Label3 = addLabel(ts3RemoteFolder, "Label3", QStringLiteral("FTP port"), edtFTPPort);
    edtFTPUser = addEdit(ts3RemoteFolder, "edtFTPUser", 1);
    lbl1 = addLabel(ts3RemoteFolder, "lbl1", QStringLiteral("FTP user"), edtFTPUser);
    edtFTPPassword = addEdit(ts3RemoteFolder, "edtFTPPassword", 1);
    // The password and the key passphrase are shown masked.
    edtFTPPassword->setEchoMode(QLineEdit::Password);
    lbl2 = addLabel(ts3RemoteFolder, "lbl2", QStringLiteral("FTP password"), edtFTPPassword);
    edtFTPFolder = addEdit(ts3RemoteFolder, "edtFTPFolder", 1);
    lbl3 = addLabel(ts3RemoteFolder, "lbl3", QStringLiteral("FTP folder"), edtFTPFolder);
    // In the order of FtpEncryption.
    cbbEncryption = addChoice(ts3RemoteFolder, "cbbEncryption",
                              {QStringLiteral("Require explicit FTP over TLS"),
                               QStringLiteral("Use explicit FTP over TLS if available"),
                               QStringLiteral("Require implicit FTP over TLS"),
                               QStringLiteral("Only use plain FTP (insecure)")},
                              1);
    lblEncryption = addLabel(ts3RemoteFolder, "lblEncryption", QStringLiteral("Encryption"), cbbEncryption);
    cbbDataConnection = addChoice(ts3RemoteFolder, "cbbDataConnection",
                                  {QStringLiteral("Passive"), QStringLiteral("Active")}, 1);
    lblDataConnection =
        addLabel(ts3RemoteFolder, "lblDataConnection", QStringLiteral("Data connection"), cbbDataConnection);
    edtKeyFile = addEdit(ts3RemoteFolder, "edtKeyFile", 1);
    lblKeyFile = addLabel(ts3RemoteFolder, "lblKeyFile", QStringLiteral("Private key file"), edtKeyFile);
    btnKeyFile = named(new QPushButton(ts3RemoteFolder), "btnKeyFile");
    btnKeyFile->setIcon(imgListIcon(iconFolder));
    btnKeyFile->setAutoDefault(false);
    btnKeyFile->setToolTip(QStringLiteral("Select the private key file"));
    edtKeyPassphrase = addEdit(ts3RemoteFolder, "edtKeyPassphrase", 1);
    edtKeyPassphrase->setEchoMode(QLineEdit::Password);
    lblKeyPassphrase =
        addLabel(ts3RemoteFolder, "lblKeyPassphrase", QStringLiteral("Key passphrase"), edtKeyPassphrase);
    spnConnections = named(new QSpinBox(ts3RemoteFolder), "spnConnections");
    // The spin box keeps the number within these limits, so no other range check is needed while
    // it is edited.
    spnConnections->setRange(kMinFtpConnections, kMaxFtpConnections);
    spnConnections->setProperty("tag", 0);
    lblConnections = addLabel(ts3RemoteFolder, "lblConnections", QStringLiteral("Simultaneous connections"),
                              spnConnections);
    btnTestFTP = addButton(ts3RemoteFolder, "btnTestFTP", QStringLiteral("Test FTP settings"));
    // Disabled at first; the test button and the remote folder picker wait for the dialog to
    // enable them.
    btnTestFTP->setEnabled(false);
    btnRemoteFolder = addButton(ts3RemoteFolder, "btnRemoteFolder", QStringLiteral("Remote folder"));
    btnRemoteFolder->setEnabled(false);
    // Their texts come from the dialog, already in the user's language.
    lblTestResult = named(new QLabel(ts3RemoteFolder), "lblTestResult");
    lblTestResult->setProperty("tag", kUntranslatedTag);
    lblTestResult->setWordWrap(true);
    lblTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblTestWait = named(new QLabel(ts3RemoteFolder), "lblTestWait");
    lblTestWait->setProperty("tag", kUntranslatedTag);
    lblTestWait->setWordWrap(true);

    const std::pair<QLabel*, QLineEdit*> rows[] = {
        {Label3, edtFTPPort}, {lbl1, edtFTPUser}, {lbl2, edtFTPPassword}, {lbl3, edtFTPFolder}};
    // The protocol comes first, left of the server it is spoken with: on a row of its own it would
    // push the choices below off the page.
    auto* server = new QGridLayout;
    server->addWidget(lblProtocol, 0, 0);
    server->addWidget(Label2, 0, 1);
    server->addWidget(cbbProtocol, 1, 0);
    server->addWidget(edtFTPServer, 1, 1);
    server->setColumnStretch(1, 1);
    // Traced: the server row is row 0; the four label and field pairs take rows 1 to 8, with the
    // folder field on row 8; row then ends at 9.
    int row = 0;
    grid->addLayout(server, row++, 0);
    for (const auto& [label, edit] : rows) {
        grid->addWidget(label, row++, 0, 1, 2);
        grid->addWidget(edit, row++, 0);
    }
    // row - 1 is 8, the folder field's row, so the picker sits beside the field it fills.
    grid->addWidget(btnRemoteFolder, row - 1, 1);
    // The connection's protection and data mode side by side, below the fields, and the number of
    // connections under them: beside them it would cut the long encryption entries short. Over SFTP
    // the key file and its passphrase take their place; only one pair shows at a time.
    auto* choices = new QGridLayout;
    choices->addWidget(lblEncryption, 0, 0);
    choices->addWidget(lblDataConnection, 0, 1);
    choices->addWidget(cbbEncryption, 1, 0);
    choices->addWidget(cbbDataConnection, 1, 1);
    auto* keyFileRow = new QHBoxLayout;
    keyFileRow->addWidget(edtKeyFile, 1);
    keyFileRow->addWidget(btnKeyFile);
    // The key file widgets take the same cells as the encryption and data connection widgets. They
    // do not overlap on screen only because showProtocolChoices keeps one pair hidden.
    choices->addWidget(lblKeyFile, 0, 0);
    choices->addWidget(lblKeyPassphrase, 0, 1);
    choices->addLayout(keyFileRow, 1, 0);
    choices->addWidget(edtKeyPassphrase, 1, 1);
    choices->addWidget(lblConnections, 2, 0, 1, 2);
    choices->addWidget(spnConnections, 3, 0, Qt::AlignLeft);
    choices->setColumnStretch(0, 1);
    // The choices take row 9. The test button and the wait line share row 10, the result takes row
    // 11, and row 12 takes the spare height so these stay under the fields.
    grid->addLayout(choices, row++, 0);
    grid->addWidget(btnTestFTP, row, 1);
    grid->addWidget(lblTestWait, row++, 0);
    grid->addWidget(lblTestResult, row++, 0, 1, 2, Qt::AlignTop);
    grid->setRowStretch(row, 1);
}

void TfConfig::createMenuPanel() {
    // The panel's parent is the dialog, not the stack, so the menu stays visible on every page.
    pnlMenu = named(new QWidget(this), "pnlMenu");
    pnlMenu->setFixedHeight(kMenuHeight);
    btnPrevious = addButton(pnlMenu, "btnPrevious", QStringLiteral("Previous"));
    // Previous carries tag -1 and Next tag 1, giving the two buttons that share
    // btnPreviousNextClick opposite signs.
    btnPrevious->setProperty("tag", -1);
    // A QStackedWidget first shows the first page added, and there is nothing before it.
    btnPrevious->setEnabled(false);
    btnNext = addButton(pnlMenu, "btnNext", QStringLiteral("Next"));
    btnNext->setProperty("tag", 1);
    btnSave = addButton(pnlMenu, "btnSave", QStringLiteral("Save"));
    btnCancel1 = addButton(pnlMenu, "btnCancel1", QStringLiteral("Cancel"));

    auto* row = new QHBoxLayout(pnlMenu);
    row->setContentsMargins(kPageMargin, 0, kPageMargin, 0);
    row->addWidget(btnPrevious);
    row->addWidget(btnNext);
    // The stretch keeps Previous and Next on the left and pushes Save and Cancel to the right
    // edge.
    row->addStretch(1);
    row->addWidget(btnSave);
    row->addWidget(btnCancel1);
}
