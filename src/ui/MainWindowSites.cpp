// The main window's sites: the chooser on the toolbar, the switch from one site to another, the
// Sites dialog, and the site used last, opened again at start-up.

#include "ui/MainWindow.h"

#include "engine/AppState.h"
#include "engine/InitApplication.h"
#include "engine/Sites.h"
#include "ui/BackgroundRunner.h"
#include "ui/MainStatusBar.h"
#include "ui/SettingsDialog.h"
#include "ui/SiteChooser.h"
#include "ui/SitesDialog.h"
#include "ui/UserPreferences.h"
#include "util/Errors.h"

#include <QLabel>
#include <QSettings>
#include <QToolBar>

namespace {

// A setting of the program, kept with the window's layout: neither params.txt nor a site file is
// rewritten because the user looked at another site.
constexpr QSize kSiteChooserSize(72, 41);

const QString kLastSite = QStringLiteral("sites/lastUsed");

void rememberSite(const QString& name) {
    openUserPreferences()->setValue(kLastSite, name);
}

} // namespace

void TfMain::createSiteControls() {
    siteChooser = new SiteChooser(state.translator, tlb1);
    siteChooser->setMinimumSize(kSiteChooserSize);
    tlb1->insertWidget(tlb1->actions().value(0), siteChooser);
    connect(siteChooser, &SiteChooser::siteChosen, this, &TfMain::chooseSite);
    connect(siteChooser, &SiteChooser::manageSitesRequested, this, &TfMain::manageSites);
    connect(runner, &BackgroundRunner::runningChanged, siteChooser, &QWidget::setDisabled);
    lblSite = new QLabel(sbMain);
    lblSite->setObjectName(QStringLiteral("lblSite"));
    sbMain->addPermanentWidget(lblSite);
}

void TfMain::showSite() {
    const QStringList sites = SiteStore(state.paths).names();
    setWindowTitle(siteWindowTitle(state.site, sites));
    siteChooser->showSites(state.site, sites);
    lblSite->setText(state.translator.formatTranslated(QStringLiteral("Site: %s"), {state.site}));
}

bool TfMain::openLastSite() {
    const QString last = openUserPreferences()->value(kLastSite).toString();
    if (last.isEmpty() || last == kDefaultSite || !SiteStore(state.paths).contains(last))
        return false;
    return switchToSite(last);
}

bool TfMain::switchToSite(const QString& name) {
    QStringList notes;
    try {
        notes = openSite(state, name);
    } catch (const SiteError& error) {
        state.ui.showMessageDlg(translatedSiteError(state.translator, error), mtError, mbOK, 0);
        return false;
    } catch (const KestruneError& error) {
        state.ui.showMessageDlg(error.message(), mtError, mbOK, 0);
        return false;
    }
    for (const QString& note : std::as_const(notes))
        state.ActivityLog.addLog(note);
    rememberSite(name);
    showSite();
    return true;
}

// The connection check replaces the session, which closes the old site's connection, and loads
// both lists; a site whose settings never passed a test gets the settings dialog first, as a first
// start does.
void TfMain::chooseSite(const QString& name) {
    if (!commandMayStart() || name == state.site || !switchToSite(name))
        return;
    if (!state.settings.lSucesfullFTPConnect)
        runEngineStep([this] { openSettingsDialog(state, this); });
    runStartupCheck();
    showAllLocalEntries();
    updateRemoteGrid();
    checkRollBackAvailable();
}

void TfMain::manageSites() {
    if (!commandMayStart())
        return;
    SitesDialog dialog(state, this);
    dialog.exec();
    const QString shown = dialog.siteToShow();
    // A rename keeps the site's settings and folders: only its name changes.
    if (!dialog.siteAdded() && !SiteStore(state.paths).contains(state.site) && shown != kDefaultSite) {
        state.site = shown;
        rememberSite(shown);
    }
    if (shown != state.site)
        chooseSite(shown);
    showSite();
}
