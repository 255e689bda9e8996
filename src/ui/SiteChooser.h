#pragma once

#include <QString>
#include <QStringList>
#include <QToolButton>

class QMenu;
class Translator;

// The window's title for the site: just the program's name while Default is the only site, so that
// one-site use looks as it always did.
QString siteWindowTitle(const QString& site, const QStringList& sites);

// The site chooser of the toolbar: the current site's name, and a menu with the other sites and the
// Sites dialog. It only reports a choice; the window does the switching.
class SiteChooser : public QToolButton {
    Q_OBJECT
public:
    SiteChooser(Translator& translator, QWidget* parent = nullptr);

    // The current site and all sites, "Default" first.
    void showSites(const QString& current, const QStringList& sites);
    // The menu's items, for tests: one per other site, then "Sites...".
    QMenu* siteMenu() const { return menu; }

signals:
    void siteChosen(const QString& name);
    void manageSitesRequested();

private:
    Translator& translator;
    QMenu* menu;
};
