/*
 * Builds the about dialog with fixed pixel geometry, fills its labels and opens the help page from
 * its Help button. The constructor first creates every widget with untranslated captions.
 * FormCreate then translates the form, and only after that are the version, product name, note and
 * comments set, so these later texts are what the labels finally show. showAboutBox runs one
 * dialog modally on the stack.
 */
#include "ui/AboutBox.h"

#include "engine/AppState.h"
#include "translation/THashDB.h"
#include "ui/FormTranslation.h"
#include "ui/HelpViewer.h"
#include "ui/Icons.h"
#include "ui/SlotGuard.h"
#include "util/Version.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// Creates a label owned by parent, so it is deleted with it, and places it by absolute geometry;
// no Qt layout is used, so every position is in pixels of the parent.
QLabel* addLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

TAboutBox::TAboutBox(AppState& appState, QWidget* parent) : QDialog(parent), state(appState) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // Fixed size, because every child is placed by absolute coordinates and would not follow a
    // resize.
    setFixedSize(298, 218);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 281, 161);

    ProgramIcon = addLabel(Panel1, "ProgramIcon", QString(), QRect(8, 8, 32, 32));
    // The icon is drawn at 32×32 to fill the 32×32 label placed just above.
    ProgramIcon->setPixmap(imgListIcon(iconUploadAll).pixmap(32, 32));
    ProductName = addLabel(Panel1, "ProductName", QStringLiteral("Kestrune"), QRect(56, 12, 217, 22));
    QFont productFont = ProductName->font();
    productFont.setPixelSize(16);
    ProductName->setFont(productFont);
    ProductName->setStyleSheet(QStringLiteral("color: gray"));
    Version = addLabel(Panel1, "Version", QStringLiteral("Version"), QRect(56, 44, 80, 16));
    // A placeholder until the constructor writes the version text below.
    lblVerNo = addLabel(Panel1, "lblVerNo", QStringLiteral("*"), QRect(140, 44, 133, 16));
    lblNote = addLabel(Panel1, "lblNote", QString(), QRect(8, 70, 265, 16));
    Comments = addLabel(Panel1, "Comments", QStringLiteral("Comments"), QRect(8, 96, 257, 49));
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 180, 75, 27);
    // Default button, so Enter accepts and closes the dialog.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setGeometry(214, 180, 75, 27);
    btnHelp->setFlat(true);
    connect(btnHelp, &QPushButton::clicked, this, &TAboutBox::btnHelpClick);

    // Must run after all widgets exist, since it translates the captions created above.
    FormCreate();
    Translator& translator = state.translator;
    lblVerNo->setText(getVersionText());
    // Set after FormCreate, so these translated texts replace whatever the form translation wrote
    // into the same labels.
    ProductName->setText(translator.translateText(QStringLiteral("Kestrune")));
    lblNote->setText(translator.translateText(QStringLiteral("Freeware")));
    Comments->setText(translator.translateText(
        QStringLiteral("Feel free to contact me with suggestions to improve application.")));
}

void TAboutBox::FormCreate() {
    translateForm(state.translator, this);
}

void TAboutBox::btnHelpClick() {
    // The help display runs inside runGuarded with the ui seam; the help file is chosen by the
    // current language setting, and the viewer's close caption is translated.
    runGuarded(state.ui, [this] {
        showHelpPage(state.translator.folders().helpFile(state.settings.lLanguage),
                     state.translator.translateText(QStringLiteral("Close")), this);
    });
}

void showAboutBox(AppState& state, QWidget* parent) {
    // Stack-allocated: exec blocks until the dialog closes, and the dialog is destroyed on return.
    TAboutBox box(state, parent);
    box.exec();
}
