/*
 * Runs the Sites dialog. Each button asks for a name through askName, which a test can replace,
 * and passes the store change to runChange. On failure, runChange shows the error and leaves the
 * list as it was; on success, the list is filled again from a fresh SiteStore. shownSite starts as
 * the window's current site and follows renames and removals of it. Adding a site marks it as
 * added and closes the dialog at once.
 */
#include "ui/SitesDialog.h"

#include "engine/AppState.h"
#include "engine/InitApplication.h"
#include "engine/Sites.h"
#include "util/Errors.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

QString translatedSiteError(Translator& translator, const SiteError& error) {
    // formatTranslated takes variants, so the error's string arguments are wrapped one by one
    // before the translated format is filled with them.
    QVariantList arguments;
    for (const QString& argument : error.arguments())
        arguments.append(argument);
    return translator.formatTranslated(error.format(), arguments);
}

SiteNameQuestion dialogSiteNameQuestion(QWidget* parent) {
    // Only a cancel gives nothing. Confirming an empty field returns an empty string, which is
    // passed on to the store like any other name.
    return [parent](const QString& title, const QString& label,
                    const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString name = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
        if (!ok)
            return std::nullopt;
        return name;
    };
}

namespace {

// Buttons go into the column in call order. The button has no parent until the layout is installed
// on the dialog.
QPushButton* addButton(QVBoxLayout* column, const char* name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    column->addWidget(button);
    return button;
}

} // namespace

SitesDialog::SitesDialog(AppState& appState, QWidget* parent)
    : QDialog(parent), state(appState), askName(dialogSiteNameQuestion(this)), shownSite(appState.site) {
    setObjectName(QStringLiteral("fSites"));
    Translator& translator = state.translator;
    setWindowTitle(translator.translateText(QStringLiteral("Sites")));
    lstSites = new QListWidget;
    lstSites->setObjectName(QStringLiteral("lstSites"));
    auto* buttons = new QVBoxLayout;
    btnAddSite = addButton(buttons, "btnAddSite", translator.translateText(QStringLiteral("Add...")));
    btnDuplicateSite =
        addButton(buttons, "btnDuplicateSite", translator.translateText(QStringLiteral("Duplicate...")));
    btnRenameSite =
        addButton(buttons, "btnRenameSite", translator.translateText(QStringLiteral("Rename...")));
    btnRemoveSite = addButton(buttons, "btnRemoveSite", translator.translateText(QStringLiteral("Remove")));
    buttons->addStretch(1);
    btnCloseSites = addButton(buttons, "btnCloseSites", translator.translateText(QStringLiteral("Close")));
    auto* row = new QHBoxLayout(this);
    row->addWidget(lstSites, 1);
    row->addLayout(buttons);
    connect(btnAddSite, &QPushButton::clicked, this, &SitesDialog::addSite);
    connect(btnDuplicateSite, &QPushButton::clicked, this, &SitesDialog::duplicateSite);
    connect(btnRenameSite, &QPushButton::clicked, this, &SitesDialog::renameSite);
    connect(btnRemoveSite, &QPushButton::clicked, this, &SitesDialog::removeSite);
    connect(btnCloseSites, &QPushButton::clicked, this, &QDialog::accept);
    connect(lstSites, &QListWidget::currentRowChanged, this, &SitesDialog::enableButtons);
    fillList(state.site);
}

void SitesDialog::fillList(const QString& selected) {
    lstSites->clear();
    // The names are read from the store on every fill, so the list shows what each change actually
    // left behind.
    const QStringList names = SiteStore(state.paths).names();
    lstSites->addItems(names);
    // A name that is not in the list gives index -1, which is raised to row 0. With an empty list
    // no row is selected, and selectedSite returns an empty string.
    lstSites->setCurrentRow(std::max<int>(0, int(names.indexOf(selected))));
    enableButtons();
}

QString SitesDialog::selectedSite() const {
    const QListWidgetItem* item = lstSites->currentItem();
    return item ? item->text() : QString();
}

// Default is the program's own settings file: it is neither renamed nor removed.
void SitesDialog::enableButtons() {
    // With no selection every button but Add and Close is disabled.
    const QString site = selectedSite();
    btnDuplicateSite->setEnabled(!site.isEmpty());
    btnRenameSite->setEnabled(!site.isEmpty() && site != kDefaultSite);
    btnRemoveSite->setEnabled(!site.isEmpty() && site != kDefaultSite);
}

std::optional<QString> SitesDialog::askForName(const QString& title, const QString& initial) {
    // The title is translated here, so callers pass the English text.
    return askName(state.translator.translateText(title),
                   state.translator.translateText(QStringLiteral("Site name:")), initial);
}

bool SitesDialog::runChange(const std::function<void()>& change) {
    // SiteError is checked first so that its own format and arguments are translated. Any other
    // std::exception shows its raw what() text.
    try {
        change();
        return true;
    } catch (const SiteError& error) {
        state.ui.showMessageDlg(translatedSiteError(state.translator, error), mtError, mbOK, 0);
        return false;
    } catch (const std::exception& error) {
        state.ui.showMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK, 0);
        return false;
    }
}

// The new site starts from the defaults with folders of its own; the window opens it and the
// settings dialog for it, as at a first start.
void SitesDialog::addSite() {
    const auto name = askForName(QStringLiteral("Add site"), QString());
    if (!name)
        return;
    // The defaults are computed for the store's paths before the store is asked, so a refusal
    // leaves nothing half made.
    AppSettings settings;
    setDefaultSettings(settings, state.paths);
    if (!runChange([this, &name, &settings] { SiteStore(state.paths).add(*name, settings); }))
        return;
    shownSite = *name;
    added = true;
    // The dialog stays open after a refused add and closes only after a successful one.
    accept();
}

void SitesDialog::duplicateSite() {
    const QString from = selectedSite();
    const auto name = askForName(QStringLiteral("Duplicate site"), from);
    // The condition short-circuits: a cancel never calls the store, and a refusal leaves the list
    // unchanged.
    if (!name || !runChange([this, &from, &name] { SiteStore(state.paths).duplicate(from, *name); }))
        return;
    fillList(*name);
}

void SitesDialog::renameSite() {
    const QString from = selectedSite();
    const auto name = askForName(QStringLiteral("Rename site"), from);
    // Keeping the same name skips the store entirely.
    if (!name || *name == from ||
        !runChange([this, &from, &name] { SiteStore(state.paths).rename(from, *name); }))
        return;
    // Only a rename of the site the window shows changes where the window goes.
    if (shownSite == from)
        shownSite = *name;
    fillList(*name);
}

void SitesDialog::removeSite() {
    const QString site = selectedSite();
    QString backups;
    // The backup folder is looked up before asking, so the question can name it. A failure here
    // stops before the user is asked anything.
    if (!runChange([this, &site, &backups] { backups = SiteStore(state.paths).backupFolderOf(site); }))
        return;
    const int answer = state.ui.showQuestionDlg(
        state.translator.translateText(QStringLiteral("Remove site")),
        state.translator.formatTranslated(
            QStringLiteral("Remove the site \"%s\"? Its backups stay in %s; delete them yourself if you no "
                           "longer need them."),
            {site, backups}),
        mtConfirmation, mbYes | mbNo, mbNo);
    // Any answer other than Yes, including closing the box, keeps the site.
    if (answer != mrYes)
        return;
    // The folder that remove returns overwrites the earlier lookup, so the log names where the
    // backups actually stayed.
    if (!runChange([this, &site, &backups] { backups = SiteStore(state.paths).remove(site); }))
        return;
    state.ActivityLog.addLog(state.translator.formatTranslated(
        QStringLiteral("Site \"%s\" removed; its backups stay in %s"), {site, backups}));
    if (shownSite == site)
        shownSite = kDefaultSite;
    // After a removal the selection moves to the default site, since the removed one is gone.
    fillList(kDefaultSite);
}
