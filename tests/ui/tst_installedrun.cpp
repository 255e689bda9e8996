// The program run as an installed copy: the user's locale picks the language of a first start, and
// the settings dialog shows and writes the files of the run.

#include "MainWindowFixture.h"
#include "ModalAction.h"
#include "settings/AppPaths.h"
#include "ui/SettingsDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

namespace {

// Read once from the source tree, so each installed layout can be given the shipped Slovak
// language file.
const QByteArray kShippedSlovak = readFileBytes(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/Trans_SK.txt"));

// An installed run whose user folders and shared folder are all below the fixture's folder.
AppPaths installedPathsIn(const MainWindowFixture& bed) {
    // Every path lies below the fixture's folder, so no real user folder is touched. The Slovak
    // file is written only into the shipped languages folder.
    AppPaths paths;
    paths.kind = RunKind::installed;
    paths.settingsFile = bed.path("config/kestrune/params.txt");
    paths.defaultTempFolder = bed.path("cache/kestrune/temp/");
    paths.defaultBackupFolder = bed.path("data/kestrune/Bck/");
    paths.languages = LanguageFolders{bed.path("data/kestrune/trans/"), bed.path("share/kestrune/")};
    writeFileBytes(paths.languages.shipped + "Trans_SK.txt", kShippedSlovak);
    return paths;
}

} // namespace

class InstalledRunTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode switches QStandardPaths to test locations, so the runs leave the user's own
    // folders alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A null settings array means no settings file, which is a first start: the locale picks the
    // language and the settings dialog appears, whose title is checked. With stored settings no
    // dialog is expected, hence the empty title, and the stored language wins over the locale.
    void firstStartSpeaksTheLocalesLanguage_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("dialogTitle");
        QTest::addColumn<QString>("uploadAllCaption");
        const QString slovak = QString::fromUtf8("Nahrať všetko");
        const QString english = QStringLiteral("Upload All");
        QTest::newRow("first start, sk_SK.UTF-8") << QByteArray() << "sk_SK.UTF-8" << "Nastavenia" << slovak;
        QTest::newRow("first start, de_DE.UTF-8") << QByteArray() << "de_DE.UTF-8" << "Settings" << english;
        QTest::newRow("stored English, sk_SK.UTF-8")
            << QByteArray("lSucesfullFTPConnect=1\r\nlLanguage=EN\r\n") << "sk_SK.UTF-8" << "" << english;
        QTest::newRow("stored Slovak, de_DE.UTF-8")
            << QByteArray("lSucesfullFTPConnect=1\r\nlLanguage=SK\r\n") << "de_DE.UTF-8" << "" << slovak;
    }
    void firstStartSpeaksTheLocalesLanguage() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, locale);
        QFETCH(QString, dialogTitle);
        QFETCH(QString, uploadAllCaption);
        MainWindowFixture bed{TFTPConnectionParams()};
        const AppPaths paths = installedPathsIn(bed);
        // isNull, not isEmpty, tells a first start apart from a settings file written with some
        // content.
        if (!settings.isNull())
            writeFileBytes(paths.settingsFile, settings);
        QString shownTitle;
        // Only the settings dialog sets the title, so any other box shown during start leaves
        // shownTitle empty.
        ModalAction dialog([&shownTitle](QWidget* shown) {
            if (qobject_cast<TfConfig*>(shown))
                shownTitle = shown->windowTitle();
        });
        QVERIFY(bed.start([&](AppState& state) {
            state.paths = paths;
            state.systemLocale = locale;
        }));
        QCOMPARE(shownTitle, dialogTitle);
        QCOMPARE(bed.window().actUploadAll->text(), uploadAllCaption);
    }

    void settingsDialogShowsAndWritesTheRunsFiles() {
        MainWindowFixture bed{TFTPConnectionParams()};
        const AppPaths paths = installedPathsIn(bed);
        writeFileBytes(paths.settingsFile, "lSucesfullFTPConnect=1\r\nlLanguage=EN\r\n");
        QVERIFY(bed.start([&paths](AppState& state) { state.paths = paths; }));
        // The settings file and the whole config folder are removed after start, so the save below
        // must create the folder again.
        QVERIFY(QFile::remove(paths.settingsFile));
        QVERIFY(QDir(bed.path("config")).removeRecursively());

        TfConfig dialog(bed.state());
        // The label lists the four places one per line, with the folders shown without their
        // trailing slash.
        const QStringList shown = dialog.lblFilePlaces->text().split(u'\n');
        QCOMPARE(shown, (QStringList{"Settings file: " + paths.settingsFile,
                                     "Backup folder: " + bed.path("data/kestrune/Bck"),
                                     "Temp folder: " + bed.path("cache/kestrune/temp"),
                                     "Language files: " + bed.path("data/kestrune/trans")}));
        // A change of language saves at once: into the user's settings folder, made for it.
        dialog.cbbLanguage->setCurrentIndex(1);
        // The check below expects index 1 to be Slovak, saved as SK.
        QVERIFY(QFileInfo(paths.settingsFile).isFile());
        AppSettings saved;
        QVERIFY(loadSettings(saved, paths.settingsFile));
        QCOMPARE(saved.lLanguage, QStringLiteral("SK"));
        // The backup folder written is the default of the run's paths.
        QCOMPARE(saved.lFldBck, paths.defaultBackupFolder);
        // The texts follow the language.
        QVERIFY2(dialog.lblFilePlaces->text().startsWith(QString::fromUtf8("Súbor nastavení: ")),
                 qPrintable(dialog.lblFilePlaces->text()));
        // The working folder's settings file of a portable run was left alone.
        AppSettings portable;
        // Loading still finds EN, so the save went only to the installed settings file.
        QVERIFY(loadSettings(portable, bed.path("params.txt")));
        QCOMPARE(portable.lLanguage, QStringLiteral("EN"));
    }
};

QTEST_MAIN(InstalledRunTest)
#include "tst_installedrun.moc"
