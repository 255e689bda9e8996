#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "WorkingFolder.h"
#include "engine/AppState.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/AboutBox.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

class AboutBoxTest : public QObject {
    Q_OBJECT

private:
    std::optional<WorkingFolder> dir;

private slots:
    void init() { dir.emplace(); }
    void cleanup() { dir.reset(); }

    void englishShowsTheDesignedTextsAndTheVersion() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        TAboutBox box(state);
        QCOMPARE(box.windowTitle(), QStringLiteral("About"));
        QCOMPARE(box.lblVerNo->text(), QStringLiteral("0.7.0.12"));
        QCOMPARE(box.ProductName->text(), QStringLiteral("quelvo FTP client"));
        QCOMPARE(box.lblNote->text(), QStringLiteral("Freeware"));
        QCOMPARE(box.Comments->text(),
                 QStringLiteral("Feel free to contact me with suggestions to improve application."));
        QCOMPARE(box.size(), QSize(298, 218));
    }

    void slovakUsesTheDictionary() {
        writeFileBytes(dir->filePath(QStringLiteral("trans/Trans_SK.txt")),
                       "About||O programe\r\nquelvo FTP client||quelvo FTP klient\r\nFreeware||Bezplatný\r\n"
                       "Version||Verzia\r\nHelp||Pomoc\r\n");
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.settings.lLanguage = QStringLiteral("SK");
        state.translator.loadLanguage(QStringLiteral("SK"));
        TAboutBox box(state);
        QCOMPARE(box.windowTitle(), QStringLiteral("O programe"));
        QCOMPARE(box.ProductName->text(), QStringLiteral("quelvo FTP klient"));
        QCOMPARE(box.lblNote->text(), QString::fromUtf8("Bezplatný"));
        QCOMPARE(box.Version->text(), QStringLiteral("Verzia"));
        QCOMPARE(box.btnHelp->text(), QStringLiteral("Pomoc"));
        // No translation: the text with a leading "*".
        QCOMPARE(box.OKButton->text(), QStringLiteral("*OK"));
        QVERIFY(box.Comments->text().startsWith(u'*'));
        QCOMPARE(box.lblVerNo->text(), QStringLiteral("0.7.0.12"));
    }

    void helpOpensThePageOfTheLanguageWhenItExists_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("existingPage");
        QTest::addColumn<QString>("opened");
        QTest::newRow("english, page exists") << "EN"
                                              << "trans/help.html"
                                              << "trans/help.html";
        QTest::newRow("english, no page") << "EN"
                                          << ""
                                          << "";
        QTest::newRow("slovak page") << "SK"
                                     << "trans/help_SK.html"
                                     << "trans/help_SK.html";
        QTest::newRow("slovak without its page") << "SK"
                                                 << "trans/help.html"
                                                 << "";
    }
    void helpOpensThePageOfTheLanguageWhenItExists() {
        QFETCH(QString, language);
        QFETCH(QString, existingPage);
        QFETCH(QString, opened);
        if (!existingPage.isEmpty())
            writeFileBytes(dir->filePath(existingPage), "<html></html>");
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.settings.lLanguage = language;
        TAboutBox box(state);
        QList<QUrl> urls;
        box.setDocumentOpener([&](const QUrl& url) {
            urls.append(url);
            return true;
        });
        QTest::mouseClick(box.btnHelp, Qt::LeftButton);
        if (opened.isEmpty()) {
            QVERIFY(urls.isEmpty());
        } else {
            QCOMPARE(urls.size(), 1);
            QCOMPARE(urls.first(), QUrl::fromLocalFile(QFileInfo(dir->filePath(opened)).absoluteFilePath()));
        }
    }
};

QTEST_MAIN(AboutBoxTest)
#include "tst_aboutbox.moc"
