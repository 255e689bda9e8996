/*
 * Tests the main window's site switching with two sites, each on its own server from TwoSites.
 * prepared writes both sites into the fixture's folder; it can also delete sites/client.txt so
 * only the default site is left. choose triggers the site's menu action, found by the object name
 * "site:" plus the site name. The tests check the title, the site label, the grids, the session's
 * port, Roll Back against each site's own archives, which site a restart opens, and that
 * params.txt keeps its bytes. The last test adds a site through a stubbed name question and
 * catches the settings dialog that follows with a polling timer.
 */
#include "MainWindowFixture.h"
#include "ModalAction.h"
#include "TwoSites.h"
#include "engine/Sites.h"
#include "ui/MainStatusBar.h"
#include "ui/SiteChooser.h"
#include "ui/SitesDialog.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// The window on two sites, each on a server of its own: choosing a site takes the grids, the title,
// the status bar and Roll Back along.
class SitesWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Both servers start once, before any test, and serve every test.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(sites.start(&error), qPrintable(error));
    }

    void onlyDefaultLooksAsBeforeAndLeavesItsFileAlone();
    void switchingFollowsTheSite();
    void sitesDialogAddsASiteAndOpensItsSettings();

private:
    // The fixture's folder with both sites written into it.
    std::unique_ptr<MainWindowFixture> prepared(bool withClient = true);
    void choose(TfMain& window, const QString& site);

    TwoSites sites;
};

std::unique_ptr<MainWindowFixture> SitesWindowTest::prepared(bool withClient) {
    // The fixture itself is set up for the default site's server, with /www as its remote folder.
    auto fixture =
        std::make_unique<MainWindowFixture>(sites.serverOf(kDefaultSite).params(QStringLiteral("/www")));
    sites.prepare(fixture->path(QString()).chopped(1));
    // Without client.txt the sites folder holds no site files, leaving the default site alone.
    if (!withClient)
        QFile::remove(fixture->path(QStringLiteral("sites/client.txt")));
    return fixture;
}

void SitesWindowTest::choose(TfMain& window, const QString& site) {
    QAction* item = window.siteChooser->siteMenu()->findChild<QAction*>(QStringLiteral("site:") + site);
    QVERIFY2(item, qPrintable(site));
    item->trigger();
}

void SitesWindowTest::onlyDefaultLooksAsBeforeAndLeavesItsFileAlone() {
    const auto fixture = prepared(false);
    // Read before start so it can be checked unchanged after a refresh and a restart.
    const QByteArray before = readFileBytes(fixture->path(QStringLiteral("params.txt")));
    QVERIFY(fixture->start());
    TfMain& window = fixture->window();
    // With only the default site, the title carries no site name.
    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune"));
    QCOMPARE(window.siteChooser->text(), kDefaultSite);
    QVERIFY(gridRow(window.sgLocal, QStringLiteral("only-default.txt")) >= 0);
    window.actRefresh->trigger();
    QVERIFY(fixture->restart());
    fixture->window().close();
    QCOMPARE(readFileBytes(fixture->path(QStringLiteral("params.txt"))), before);
    // The sites folder is still without files after the restart, so nothing was written for the
    // lone default site.
    QCOMPARE(QDir(fixture->path(QStringLiteral("sites"))).entryList(QDir::Files), QStringList());
}

void SitesWindowTest::switchingFollowsTheSite() {
    const auto fixture = prepared();
    const QByteArray defaultFile = readFileBytes(fixture->path(QStringLiteral("params.txt")));
    QVERIFY(fixture->start());
    TfMain* window = &fixture->window();
    // With more than one site, the title ends with an em dash and the current site's name.
    QCOMPARE(window->windowTitle(), QStringLiteral("Kestrune \u2014 Default"));
    QCOMPARE(window->lblSite->text(), QStringLiteral("Site: Default"));
    QVERIFY(gridRow(window->sgLocal, QStringLiteral("only-default.txt")) >= 0);
    QVERIFY(gridRow(window->sgRemote, QStringLiteral("page.html")) >= 0);

    choose(*window, TwoSites::kClient);
    QCOMPARE(fixture->state().site, TwoSites::kClient);
    QCOMPARE(window->windowTitle(), QStringLiteral("Kestrune \u2014 client"));
    QCOMPARE(window->siteChooser->text(), TwoSites::kClient);
    QCOMPARE(window->lblSite->text(), QStringLiteral("Site: client"));
    // The local grid now shows the client's folder, so the default's own file is gone from it.
    QCOMPARE(gridRow(window->sgLocal, QStringLiteral("only-default.txt")), -1);
    QVERIFY(gridRow(window->sgLocal, QStringLiteral("only-client.txt")) >= 0);
    // The session now talks to the client's server.
    QCOMPARE(fixture->state().FTPSession->FTPConnectionParams().Port,
             sites.serverOf(TwoSites::kClient).port());
    // The client has no archive yet, so Roll Back is off.
    QVERIFY(!window->actRollBack->isEnabled());

    window->sgLocal->setFocus();
    // Upload All replaces the client's page on its server and leaves one archive for that site.
    window->actUploadAll->trigger();
    QCOMPARE(sites.serverPage(TwoSites::kClient), TwoSites::newPage(TwoSites::kClient));
    QCOMPARE(sites.archivesOf(TwoSites::kClient).size(), 1);
    QVERIFY(window->actRollBack->isEnabled());

    // Default has no archive: Roll Back there would have restored the client's.
    choose(*window, kDefaultSite);
    QCOMPARE(window->windowTitle(), QStringLiteral("Kestrune \u2014 Default"));
    QVERIFY(gridRow(window->sgLocal, QStringLiteral("only-default.txt")) >= 0);
    QVERIFY(!window->actRollBack->isEnabled());
    // The default site's page on its server is untouched by the client's upload.
    QCOMPARE(sites.serverPage(kDefaultSite), TwoSites::oldPage(kDefaultSite));

    // The next start opens the site used last.
    choose(*window, TwoSites::kClient);
    // The restart reopens the client site and its archive, so Roll Back is on again.
    QVERIFY(fixture->restart());
    window = &fixture->window();
    QCOMPARE(fixture->state().site, TwoSites::kClient);
    QCOMPARE(window->windowTitle(), QStringLiteral("Kestrune \u2014 client"));
    QVERIFY(window->actRollBack->isEnabled());
    window->actRollBack->trigger();
    QCOMPARE(sites.serverPage(TwoSites::kClient), TwoSites::oldPage(TwoSites::kClient));
    // Rolling back restores the client's old page and touches neither the default's page nor its
    // archives.
    QCOMPARE(sites.serverPage(kDefaultSite), TwoSites::oldPage(kDefaultSite));
    QCOMPARE(sites.archivesOf(kDefaultSite), QStringList());

    window->close();
    // Working on the client site left the default's params.txt as it was.
    QCOMPARE(readFileBytes(fixture->path(QStringLiteral("params.txt"))), defaultFile);
    QVERIFY2(fixture->boxes.isEmpty(), qPrintable(fixture->boxes.value(0).text));
}

// A site added in the dialog gets folders of its own and the settings dialog, then becomes current.
void SitesWindowTest::sitesDialogAddsASiteAndOpensItsSettings() {
    const auto fixture = prepared();
    QVERIFY(fixture->start());
    TfMain& window = fixture->window();
    // The settings dialog of the new site comes once the Sites dialog has closed: it is looked for
    // until it shows, then closed.
    bool settingsOpened = false;
    // Every 20 ms the top-level widgets are searched for a visible settings dialog; the first one
    // found is closed and the search stops.
    QTimer settingsWatch;
    settingsWatch.setInterval(20);
    QObject::connect(&settingsWatch, &QTimer::timeout, [&settingsOpened, &settingsWatch] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("fConfig") && top->isVisible()) {
                settingsOpened = true;
                settingsWatch.stop();
                top->close();
            }
        }
    });
    ModalAction sitesDialog([&settingsWatch](QWidget* dialog) {
        auto* sitesForm = qobject_cast<SitesDialog*>(dialog);
        QVERIFY(sitesForm);
        // The dialog opens listing the two prepared sites.
        QCOMPARE(sitesForm->lstSites->count(), 2);
        // The stubbed name question answers staging instead of asking the user.
        sitesForm->setNameQuestion([](const QString&, const QString&, const QString&) {
            return std::optional<QString>(QStringLiteral("staging"));
        });
        // The watch starts before the click because the settings dialog only appears after the
        // Sites dialog has closed.
        settingsWatch.start();
        sitesForm->btnAddSite->click();
    });
    window.siteChooser->siteMenu()->findChild<QAction*>(QStringLiteral("actSites"))->trigger();
    QVERIFY(sitesDialog.opened);
    QCOMPARE(fixture->state().site, QStringLiteral("staging"));
    QVERIFY(settingsOpened);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune \u2014 staging"));
    const SiteStore store(fixture->state().paths);
    // The new site is listed after the two existing ones.
    QCOMPARE(store.names(), (QStringList{kDefaultSite, TwoSites::kClient, QStringLiteral("staging")}));
    // The current backup folder is the one the store gives staging by default.
    QCOMPARE(fixture->state().settings.lFldBck, store.defaultFoldersOf(QStringLiteral("staging")).backup);
}

QTEST_MAIN(SitesWindowTest)
#include "tst_sites.moc"
