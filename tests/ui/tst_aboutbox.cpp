/*
 * Exercises the about dialog: its texts in English and through a Slovak dictionary file, and its
 * Help button, which opens a viewer on the help page of the chosen language only when that page
 * exists. Each test builds its own AppState over a RecordingUserInterface. Any dictionary or page
 * a test needs is written into a WorkingFolder made in init and dropped in cleanup. The help test
 * reads and closes the viewer from a ModalAction callback that is handed the opened dialog.
 */
#include "ModalAction.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "WorkingFolder.h"
#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/AboutBox.h"
#include "ui/HelpViewer.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <optional>

class AboutBoxTest : public QObject {
    Q_OBJECT

private:
    // Held in an optional so that init can make a new folder and cleanup destroy it, and no test
    // function or data row sees files written by an earlier one.
    std::optional<WorkingFolder> dir;

private slots:
    void init() { dir.emplace(); }
    void cleanup() { dir.reset(); }

    // No dictionary is written here, so every text is the designed English one and the dialog
    // keeps its fixed size.
    void englishShowsTheDesignedTextsAndTheVersion() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        TAboutBox box(state);
        QCOMPARE(box.windowTitle(), QStringLiteral("About"));
        QCOMPARE(box.lblVerNo->text(), QStringLiteral("0.7.0.12"));
        QCOMPARE(box.ProductName->text(), QStringLiteral("Kestrune"));
        QCOMPARE(box.lblNote->text(), QStringLiteral("Freeware"));
        QCOMPARE(box.Comments->text(),
                 QStringLiteral("Feel free to contact me with suggestions to improve application."));
        QCOMPARE(box.size(), QSize(298, 218));
    }

    void slovakUsesTheDictionary() {
        // Each dictionary line is "source||translation", ended by CRLF. Only five keys are given,
        // so OK and the comment line have no translation.
        writeFileBytes(dir->filePath(QStringLiteral("trans/Trans_SK.txt")),
                       "About||O programe\r\nKestrune||Kestrune SK\r\nFreeware||Bezplatný\r\n"
                       "Version||Verzia\r\nHelp||Pomoc\r\n");
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.settings.lLanguage = QStringLiteral("SK");
        state.translator.loadLanguage(QStringLiteral("SK"));
        TAboutBox box(state);
        QCOMPARE(box.windowTitle(), QStringLiteral("O programe"));
        QCOMPARE(box.ProductName->text(), QStringLiteral("Kestrune SK"));
        QCOMPARE(box.lblNote->text(), QString::fromUtf8("Bezplatný"));
        QCOMPARE(box.Version->text(), QStringLiteral("Verzia"));
        QCOMPARE(box.btnHelp->text(), QStringLiteral("Pomoc"));
        // No translation: the text with a leading "*".
        QCOMPARE(box.OKButton->text(), QStringLiteral("*OK"));
        QVERIFY(box.Comments->text().startsWith(u'*'));
        // The version number is shown as it is, in any language.
        QCOMPARE(box.lblVerNo->text(), QStringLiteral("0.7.0.12"));
    }

    // The page is shown in the program's own window, whatever the desktop can open; a language
    // without its page shows none rather than another language's.
    void helpShowsThePageOfTheLanguageWhenItExists_data() {
        // Per row: the language set, the page written before the dialog is made (empty for none),
        // and the page the viewer should show (empty when no viewer is to open).
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("existingPage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("english, page exists") << "EN"
                                              << "trans/help.html"
                                              << "trans/help.html";
        QTest::newRow("english, no page") << "EN"
                                          << ""
                                          << "";
        QTest::newRow("slovak page") << "SK"
                                     << "trans/help_SK.html"
                                     << "trans/help_SK.html";
        // Only the English page exists, and the Slovak setting does not fall back to it: no viewer
        // opens.
        QTest::newRow("slovak without its page") << "SK"
                                                 << "trans/help.html"
                                                 << "";
    }
    void helpShowsThePageOfTheLanguageWhenItExists() {
        QFETCH(QString, language);
        QFETCH(QString, existingPage);
        QFETCH(QString, shown);
        // The page's title and heading are what the checks below look for in the viewer.
        if (!existingPage.isEmpty())
            writeFileBytes(dir->filePath(existingPage),
                           "<html><head><title>Page title</title></head><body><h1>Words on the page</h1>"
                           "</body></html>");
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.settings.lLanguage = language;
        TAboutBox box(state);
        QUrl source;
        QString title;
        QString text;
        // Copies the viewer's source, title and plain text into the locals, then closes it with
        // its own Close button.
        ModalAction read([&](QWidget* dialog) {
            auto* viewer = qobject_cast<THelpViewer*>(dialog);
            QVERIFY(viewer);
            source = viewer->txtHelp->source();
            title = viewer->windowTitle();
            text = viewer->txtHelp->toPlainText();
            QTest::mouseClick(viewer->btnClose, Qt::LeftButton);
        });
        QTest::mouseClick(box.btnHelp, Qt::LeftButton);
        // Whether a viewer came up at all must match whether a page was expected.
        QCOMPARE(read.opened, !shown.isEmpty());
        if (shown.isEmpty())
            return;
        // The viewer's source is the page's absolute path in the working folder, as a local file
        // URL.
        QCOMPARE(source, QUrl::fromLocalFile(QFileInfo(dir->filePath(shown)).absoluteFilePath()));
        QCOMPARE(title, QStringLiteral("Page title"));
        QVERIFY2(text.contains(QStringLiteral("Words on the page")), qPrintable(text));
    }

    // The shipped pages load whole in the viewer, with their links inside the page usable.
    void shippedHelpPagesShowInTheViewer_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("english") << "help.html";
        QTest::newRow("slovak") << "help_SK.html";
    }
    void shippedHelpPagesShowInTheViewer() {
        QFETCH(QString, page);
        // The viewer is built directly on the pages in the source tree, not on files in the
        // working folder.
        THelpViewer viewer(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/") + page,
                           QStringLiteral("Close"));
        QVERIFY(viewer.windowTitle().contains(QStringLiteral("Kestrune")));
        // More than 1000 characters shows the whole page was loaded, not only its title.
        QVERIFY(viewer.txtHelp->document()->characterCount() > 1000);
        QVERIFY(viewer.txtHelp->openExternalLinks());
    }
};

QTEST_MAIN(AboutBoxTest)
#include "tst_aboutbox.moc"
