/*
 * Starts the program in Slovak with the shipped language file copied into the fixture's folder,
 * then opens the main window, the about box, the settings, excluded-folders and translation
 * editors, the certificate question and the TLS failure sentences, and checks sample Slovak texts
 * on each. untranslatedTexts finds captions that carry the "*" mark of a missing entry, while
 * englishShown compares the collected texts against the English column of the same file, so an
 * English text shown where a Slovak one exists is caught as well. Both window tests end by
 * checking that the translator collected no new words during the run.
 */
#include "MainWindowFixture.h"
#include "TestCertificates.h"
#include "ftp/ConnectionFailure.h"
#include "remote/CertificateTrust.h"
#include "ui/AboutBox.h"
#include "ui/CertificateDialog.h"
#include "ui/ConfirmRunDialog.h"
#include "ui/ExcludedFoldersEditor.h"
#include "ui/FileGridView.h"
#include "ui/MainStatusBar.h"
#include "ui/SettingsDialog.h"
#include "ui/TranslationEditor.h"

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QToolButton>

namespace {

// Every text a user reads on the widget: captions, hints, action texts. A text that the language
// file lacks shows with a leading "*".
QStringList untranslatedTexts(const QWidget* form) {
    // Collects, in the order visited, every marked text: the window title, labels, button and
    // action texts and tooltips, and combo items.
    QStringList missing;
    const auto check = [&missing](const QString& text) {
        // A lone "*" is not counted, so only a marked text with something after the mark fails the
        // check.
        if (text.startsWith(u'*') && text.size() > 1)
            missing.append(text);
    };
    check(form->windowTitle());
    // findChildren searches all descendants by default, so labels inside nested panels and pages
    // are checked too.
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
    // Items are read one by one, because the combo's current text would cover only the selected
    // item.
    for (const QComboBox* list : form->findChildren<QComboBox*>())
        for (int i = 0; i < list->count(); ++i)
            check(list->itemText(i));
    return missing;
}

// Every English text of the language file whose Slovak differs: none of them may show.
QStringList englishShown(const QStringList& shown) {
    // Reads the file from the source tree rather than the fixture's copy, so the check holds the
    // windows against exactly what ships.
    const QString file =
        QString::fromUtf8(readFileBytes(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/Trans_SK.txt")));
    QSet<QString> english;
    // Split on CR LF only, the format the first test enforces; field 0 is the English text and
    // field 2 its Slovak one, as in "Open||Otvor".
    for (const QString& line : file.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'|');
        // An English text that reads the same in Slovak may rightly show, so it is left out; a
        // line without exactly three fields is skipped.
        if (fields.size() == 3 && fields.at(0) != fields.at(2))
            english.insert(fields.at(0));
    }
    QStringList found;
    // Keeps the order and any duplicates of the shown texts, so a failure lists each offending
    // text as it was collected.
    for (const QString& text : shown)
        if (english.contains(text))
            found.append(text);
    return found;
}

// Must run before the fixture starts, so that the language file is in place when the program loads
// "SK".
void setUpSlovak(MainWindowFixture& bed) {
    writeFileBytes(bed.path(QStringLiteral("trans/Trans_SK.txt")),
                   readFileBytes(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/Trans_SK.txt")));
}

} // namespace

// Started in Slovak with the language file the program ships, every window speaks Slovak.
class SlovakTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode sends QStandardPaths to test locations, keeping the runs away from a user's real
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Language files are CR LF lines of three fields, as the program writes them. A shipped file an
    // editor or a merge turned to bare LF is one long line to the checks below that split it, which
    // would then hold the windows against no entry at all.
    void shippedLanguageFileHasOneEntryEachCrLfLine() {
        const QByteArray file =
            readFileBytes(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/Trans_SK.txt"));
        // The last entry must end with CR LF as well, or it would be joined to whatever is
        // appended next.
        QVERIFY(file.endsWith("\r\n"));
        // Together with the next check, every LF and every CR belongs to a CR LF pair; a file
        // "a|b|c\r\nd|e|f\n" has two LF but one CR LF and fails here.
        QCOMPARE(file.count('\n'), file.count("\r\n"));
        QCOMPARE(file.count('\r'), file.count("\r\n"));
        const QStringList lines = QString::fromUtf8(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList fields = line.split(u'|');
            // An empty English field would be an entry for no text; the offending line is printed
            // on failure.
            QVERIFY2(fields.size() == 3 && !fields.at(0).isEmpty(), qPrintable(line));
        }
    }

    void shippedLanguageFileCoversEveryWindow() {
        // Default connection settings and language "SK"; nothing connects in this test.
        MainWindowFixture bed(TFTPConnectionParams(), QStringLiteral("SK"));
        setUpSlovak(bed);
        QVERIFY(bed.start());
        AppState& state = bed.state();
        TfMain& window = bed.window();

        // The program's name with the site's after it is no text to translate.
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune"));
        // The caption is translated while the site's name after it, "Default" from the fixture,
        // stays as it is.
        QCOMPARE(window.lblSite->text(), QString::fromUtf8("Lokalita: Default"));
        QCOMPARE(window.actUploadAll->text(), QString::fromUtf8("Nahrať všetko"));
        // Header captions come from the model, not from a widget, so untranslatedTexts would not
        // see them; column 3 is checked here directly.
        QCOMPARE(window.sgLocal->model()->headerData(3, Qt::Horizontal).toString(),
                 QString::fromUtf8("Dátum zmeny"));
        QCOMPARE(window.MIShowItemsSel->text(), QString::fromUtf8("Zobraziť len súbory na nahranie"));
        QCOMPARE(untranslatedTexts(&window), QStringList());

        // The product name is shown as is, never looked up.
        TAboutBox about(state);
        QCOMPARE(about.ProductName->text(), QStringLiteral("Kestrune"));
        QCOMPARE(untranslatedTexts(&about), QStringList());

        TfConfig settings(state);
        QCOMPARE(settings.windowTitle(), QStringLiteral("Nastavenia"));
        QCOMPARE(settings.btnTestFTP->text(), QString::fromUtf8("Otestovať nastavenia FTP"));
        // Combo items are translated one by one; item 3 and item 0 of the data-connection list are
        // spot checks.
        QCOMPARE(settings.cbbEncryption->itemText(3), QString::fromUtf8("Používať len obyčajné FTP (nezabezpečené)"));
        QCOMPARE(settings.cbbDataConnection->itemText(0), QString::fromUtf8("Pasívne"));
        QCOMPARE(settings.lblConnections->text(), QString::fromUtf8("Počet súčasných spojení"));
        QCOMPARE(untranslatedTexts(&settings), QStringList());

        TfSelectExcludedfolders excluded(state);
        QCOMPARE(untranslatedTexts(&excluded), QStringList());
        TfTranslations translations(state);
        QCOMPARE(untranslatedTexts(&translations), QStringList());

        // The certificate question, new and changed, with every reason it words itself.
        const TestCertificate made = makeTestCertificate(bed.path(QString()), QStringLiteral("ftp.example.org"));
        // Host, port 21, the made certificate and an empty error list that the loop below fills.
        PresentedCertificate shown{QStringLiteral("ftp.example.org"), 21, made.certificate, {}};
        // One error of each kind, so the question words a reason for each; a reason missing from
        // the file would show marked and fail the check.
        for (QSslError::SslError error :
             {QSslError::SelfSignedCertificate, QSslError::CertificateUntrusted, QSslError::HostNameMismatch,
              QSslError::CertificateExpired, QSslError::CertificateNotYetValid, QSslError::CertificateRevoked})
            shown.errors.append(QSslError(error, made.certificate));
        for (bool changed : {false, true}) {
            // A changed one shows the fingerprint trusted before as a row of its own.
            TfCertificate question(certificateQuestion(shown, changed, state.translator,
                                                       changed ? QByteArray(32, '\x11') : QByteArray()));
            QCOMPARE(untranslatedTexts(&question), QStringList());
            // Seven detail rows for a new certificate, eight when the earlier fingerprint row is
            // added.
            QCOMPARE(question.detailValues.size(), changed ? 8 : 7);
            QCOMPARE(question.btnTrust->text(),
                     changed ? QString::fromUtf8("Dôverovať novému certifikátu") : QString::fromUtf8("Dôverovať"));
        }
        shown.errors.clear();
        // Built with no reason at all, so the wording for that case is looked up too; a missing
        // entry here is only caught by the new-words check at the end.
        TfCertificate noReason(certificateQuestion(shown, false, state.translator));

        // The sentences of failed TLS connections.
        ConnectionFailure failure;
        // A 550 reply to USER that speaks of TLS, the server's refusal of a plain login.
        failure.replyCode = 550;
        failure.replyCommand = QStringLiteral("USER");
        failure.replyText = QStringList{QStringLiteral("SSL/TLS required on the control channel")};
        // With the kind still at its default, this sentence is classified from the reply alone and
        // formatted with a CR LF as its only argument.
        QStringList sentences{state.translator.formatTranslated(
            classifyConnectionFailure(failure, TFTPConnectionParams(), {}).format, {QStringLiteral("\r\n")})};
        // Three kinds times three refusal reasons give nine more sentences; the reason is set for
        // every kind, whether or not that kind words it.
        for (FtpErrorKind kind :
             {FtpErrorKind::tlsHandshakeFailed, FtpErrorKind::certificateRefused, FtpErrorKind::tlsNotOffered}) {
            failure.kind = kind;
            for (auto reason : {CertificateRefusal::notTrusted, CertificateRefusal::changed,
                                CertificateRefusal::trustListUnusable}) {
                failure.certificateRefusal.reason = reason;
                const FailureMessage message = classifyConnectionFailure(failure, TFTPConnectionParams(), {});
                sentences << state.translator.formatTranslated(message.format, message.arguments);
            }
        }
        // Each sentence, whatever its cause, must open with the same translated lead sentence.
        for (const QString& sentence : sentences)
            QVERIFY2(sentence.startsWith(QString::fromUtf8("Pripojenie k FTP serveru zlyhalo.")), qPrintable(sentence));

        // Nothing was missing, so nothing was collected for the file.
        QVERIFY(state.translator.languageDictionary()->newWords().isEmpty());
    }

    // The texts the window shows beyond its controls' captions: verdict hints and their legend, the
    // status bar, the empty grid's sentence, the question before a run.
    void verdictsStatusAndQuestionsSpeakSlovak() {
        MainWindowFixture bed(TFTPConnectionParams(), QStringLiteral("SK"));
        setUpSlovak(bed);
        // One local file, so the grid has a row whose verdict can be read.
        writeFileBytes(bed.localPath(QStringLiteral("a.txt")), "a");
        QVERIFY(bed.start());
        TfMain& window = bed.window();
        AppState& state = bed.state();
        QStringList shown;

        // Column 5 of the only row holds the verdict; before any comparison with the server it is
        // the undetermined one.
        shown << window.sgLocal->model()->index(0, 5).data(Qt::ToolTipRole).toString();
        QCOMPARE(shown.last(), QString::fromUtf8("Neurčený"));
        QTextDocument legend;
        // The legend is HTML, so it is turned into plain text before its lines are compared.
        legend.setHtml(window.sgLocal->model()->headerData(5, Qt::Horizontal, Qt::ToolTipRole).toString());
        shown << legend.toPlainText()
                     .remove(QChar::ObjectReplacementCharacter)
                     .split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(shown.contains(QString::fromUtf8("Súbor na serveri je novší")));

        // The tooltips of the six verdict count labels, positions 0 to 5.
        for (int position = 0; position < 6; ++position)
            shown << window.sbMain->verdictCountLabel(position)->toolTip();
        shown << window.sbMain->lblConnection->text();
        QCOMPARE(window.sbMain->lblConnection->text(), QString::fromUtf8("Nepripojené"));
        // Shows the unencrypted state so its caption can be read; the status bar starts without
        // one.
        window.sbMain->showEncryption(false);
        shown << window.sbMain->lblEncryption->text();
        QCOMPARE(shown.last(), QString::fromUtf8("Nešifrované"));

        // With the grid filtered, its only file no longer shows and the grid's empty-state
        // sentence appears instead.
        window.MIShowItemsSel->trigger();
        shown << window.sgLocal->emptyLabel()->text();
        QCOMPARE(shown.last(), QString::fromUtf8("Všetko je aktuálne."));
        // Status tips are not covered by untranslatedTexts; collecting them here lets englishShown
        // check them.
        for (const QAction* action : window.findChildren<QAction*>())
            shown << action->text() << action->statusTip();
        QCOMPARE(untranslatedTexts(&window), QStringList());

        // Default question, with the "don't ask again" box offered so its caption is on the
        // dialog.
        RunQuestion question;
        question.offerDontAskAgain = true;
        ConfirmRunDialog dialog(state.translator, question);
        shown << dialog.btnYes->text() << dialog.btnNo->text() << dialog.chkDontAskAgain->text();
        QCOMPARE(dialog.btnYes->text(), QString::fromUtf8("Áno"));
        QCOMPARE(dialog.chkDontAskAgain->text(), QString::fromUtf8("Už sa nepýtať"));
        QCOMPARE(untranslatedTexts(&dialog), QStringList());

        // Every collected text is held against the English column, catching texts that were
        // translated from the wrong entry or not looked up at all.
        QCOMPARE(englishShown(shown), QStringList());
        QVERIFY(state.translator.languageDictionary()->newWords().isEmpty());
    }
};

QTEST_MAIN(SlovakTest)
#include "tst_slovak.moc"
