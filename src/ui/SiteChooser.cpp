/*
 * Builds the toolbar's site button and the window title for a site. showSites rebuilds the
 * button's menu from scratch on every call: one item per site other than the current one, each
 * reporting its name through siteChosen, a separator when there is more than one site, and a final
 * "Sites..." item that raises manageSitesRequested. The tooltip and the "Sites..." item are
 * translated on each call, so calling it again also picks up a changed language.
 */
#include "ui/SiteChooser.h"

#include "engine/Sites.h"
#include "translation/Translator.h"

#include <QMenu>

namespace {

const QString kProgramTitle = QStringLiteral("Kestrune");

} // namespace

QString siteWindowTitle(const QString& site, const QStringList& sites) {
    // With a single site, the default one, the title is the program name alone. Once a second site
    // exists, even the default site is named, so site "Lab" gives "Kestrune — Lab".
    if (site == kDefaultSite && sites.size() <= 1)
        return kProgramTitle;
    return kProgramTitle + QStringLiteral(" \u2014 ") + site;
}

SiteChooser::SiteChooser(Translator& translator, QWidget* parent)
    : QToolButton(parent), translator(translator), menu(new QMenu(this)) {
    setObjectName(QStringLiteral("btnSite"));
    menu->setObjectName(QStringLiteral("pmSites"));
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Toolbar buttons take no focus: the focus tells which grid a command is for.
    setFocusPolicy(Qt::NoFocus);
}

void SiteChooser::showSites(const QString& current, const QStringList& sites) {
    setText(current);
    setToolTip(translator.translateText(QStringLiteral("Site")));
    // Clearing drops the actions of the previous call, and their connections with them, so
    // repeated calls never pile up items.
    menu->clear();
    for (const QString& site : sites) {
        if (site == current)
            continue;
        // A name with "&" would otherwise lose it to a mnemonic.
        QAction* item = menu->addAction(QString(site).replace(u'&', QStringLiteral("&&")));
        // The object name keeps the raw name, without the doubled "&", so a test can find the item
        // by the site's real name.
        item->setObjectName(QStringLiteral("site:") + site);
        // The lambda captures the unescaped name by value, so the signal carries the site's real
        // name rather than the menu text.
        connect(item, &QAction::triggered, this, [this, site] { emit siteChosen(site); });
    }
    if (sites.size() > 1)
        menu->addSeparator();
    QAction* manage = menu->addAction(translator.translateText(QStringLiteral("Sites...")));
    manage->setObjectName(QStringLiteral("actSites"));
    connect(manage, &QAction::triggered, this, &SiteChooser::manageSitesRequested);
}
