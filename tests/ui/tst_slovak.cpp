#include "MainWindowFixture.h"
#include "ui/AboutBox.h"
#include "ui/ExcludedFoldersEditor.h"
#include "ui/SettingsDialog.h"
#include "ui/TranslationEditor.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>

namespace {

// Every text a user reads on the widget: captions, hints, action texts. A text that the language
// file lacks shows with a leading "*".
QStringList untranslatedTexts(const QWidget* form) {
    QStringList missing;
    const auto check = [&missing](const QString& text) {
        if (text.startsWith(u'*') && text.size() > 1)
            missing.append(text);
    };
    check(form->windowTitle());
    for (const QLabel* label : form->findChildren<QLabel*>())
        check(label->text());
    for (const QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        check(button->text());
        check(button->toolTip());
    }
    for (const QAction* action : form->findChildren<QAction*>()) {
        check(action->text());
        check(action->toolTip());
    }
    return missing;
}

} // namespace

// Started in Slovak with the language file the program ships, every window speaks Slovak.
class SlovakTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void shippedLanguageFileCoversEveryWindow() {
        MainWindowFixture bed(TFTPConnectionParams(), QStringLiteral("SK"));
        writeFileBytes(bed.path(QStringLiteral("trans/Trans_SK.txt")),
                       readFileBytes(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/Trans_SK.txt")));
        QVERIFY(bed.start());
        AppState& state = bed.state();
        TfMain& window = bed.window();

        QCOMPARE(window.windowTitle(), QString::fromUtf8("FTP quelvo nahrávač"));
        QCOMPARE(window.actUploadAll->text(), QString::fromUtf8("Nahrať všetko"));
        QCOMPARE(window.sgLocal->model()->headerData(3, Qt::Horizontal).toString(),
                 QString::fromUtf8("Dátum zmeny"));
        QCOMPARE(window.MIShowItemsSel->text(), QString::fromUtf8("Zobraziť len súbory na nahranie"));
        QCOMPARE(untranslatedTexts(&window), QStringList());

        TAboutBox about(state);
        QCOMPARE(about.ProductName->text(), QStringLiteral("quelvo FTP klient"));
        QCOMPARE(untranslatedTexts(&about), QStringList());

        TfConfig settings(state);
        QCOMPARE(settings.windowTitle(), QStringLiteral("Nastavenia"));
        QCOMPARE(settings.btnTestFTP->text(), QString::fromUtf8("Otestovať nastavenia FTP"));
        QCOMPARE(untranslatedTexts(&settings), QStringList());

        TfSelectExcludedfolders excluded(state);
        QCOMPARE(untranslatedTexts(&excluded), QStringList());
        TfTranslations translations(state);
        QCOMPARE(untranslatedTexts(&translations), QStringList());

        // Nothing was missing, so nothing was collected for the file.
        QVERIFY(state.translator.languageDictionary()->newWords().isEmpty());
    }
};

QTEST_MAIN(SlovakTest)
#include "tst_slovak.moc"
