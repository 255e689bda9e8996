#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;
class SiteError;
class Translator;
struct AppState;

// A site error in the user's language.
QString translatedSiteError(Translator& translator, const SiteError& error);

// Asks for a site's name: a title, a label and the text to start from; nothing when the user
// cancelled. A dialog unless a test answers.
using SiteNameQuestion =
    std::function<std::optional<QString>(const QString& title, const QString& label, const QString& initial)>;
SiteNameQuestion dialogSiteNameQuestion(QWidget* parent);

// The Sites dialog: adds, duplicates, renames and removes sites. It changes only the site files; the
// window then follows: to a site just added (with the settings dialog), to the new name of the
// current site, or to "Default" when the current site was removed. Removing asks first and keeps the
// site's backups, saying where.
class SitesDialog : public QDialog {
    Q_OBJECT
public:
    SitesDialog(AppState& state, QWidget* parent = nullptr);

    void setNameQuestion(SiteNameQuestion question) { askName = std::move(question); }
    // The site the window should show when the dialog is closed (the current one unless it was
    // renamed or removed, or a site was added), and whether it is a new one.
    QString siteToShow() const { return shownSite; }
    bool siteAdded() const { return added; }

    QListWidget* lstSites;
    QPushButton* btnAddSite;
    QPushButton* btnDuplicateSite;
    QPushButton* btnRenameSite;
    QPushButton* btnRemoveSite;
    QPushButton* btnCloseSites;

public slots:
    void addSite();
    void duplicateSite();
    void renameSite();
    void removeSite();

private:
    void fillList(const QString& selected);
    QString selectedSite() const;
    void enableButtons();
    std::optional<QString> askForName(const QString& title, const QString& initial);
    // Runs a change of the sites; a refusal is shown in the user's language.
    bool runChange(const std::function<void()>& change);

    AppState& state;
    SiteNameQuestion askName;
    QString shownSite;
    bool added = false;
};
