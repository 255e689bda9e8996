/*
 * Exercises the widget side of the program: translateForm over a hand-built form, the non-modal
 * progress dialog of WidgetUserInterface, the hook that stands in for its message boxes, and the
 * modal certificate question. A small dictionary is written into a WorkingFolder in initTestCase
 * and loaded once into the shared translator, then unloaded before the folder goes, so every test
 * sees the same four entries. PaintCounter, installed as an application-wide event filter, records
 * paint events per object to show that the progress dialog is drawn before each call returns.
 * Modal dialogs are driven by ModalAction, whose callback receives the opened window and acts on
 * it.
 */
#include "ModalAction.h"
#include "TestFiles.h"
#include "WorkingFolder.h"
#include "translation/Translator.h"
#include "ui/CertificateDialog.h"
#include "ui/FormTranslation.h"
#include "ui/InfoMessageDialog.h"
#include "ui/WidgetUserInterface.h"

#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <optional>

namespace {

// Counts the paint events each widget receives.
class PaintCounter : public QObject {
public:
    // QHash::value gives 0 for an object that was never painted.
    int count(const QObject* widget) const { return paints.value(widget); }

protected:
    // Returning false lets every event go on to its widget, so counting changes nothing the widget
    // does.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }

private:
    // Keys are only compared, never dereferenced, so a destroyed widget leaves a harmless stale
    // entry.
    QHash<const QObject*, int> paints;
};

} // namespace

// Form translation over real widgets, and the progress dialog and message boxes of the widget seam.
class WidgetSeamTest : public QObject {
    Q_OBJECT

private:
    // Optional so the folder is made in initTestCase and removed in cleanupTestCase, after the
    // language is unloaded.
    std::optional<WorkingFolder> dir;
    Translator translator;

private slots:
    void initTestCase() {
        dir.emplace();
        // A usable dictionary: "Open" translated, "Save" present without a translation.
        writeFileBytes(dir->filePath(QStringLiteral("trans/Trans_XX.txt")),
                       "Open||Otvor\r\nSave||\r\nTitle||Nadpis\r\nHint||Tip\r\n");
        // Loads "XX" from the trans folder just written; the file must exist before this call.
        translator.loadLanguage(QStringLiteral("XX"));
    }
    void cleanupTestCase() {
        translator.unloadLanguage();
        dir.reset();
    }

    // Builds one form with a widget of each kind and checks which ones translateForm looks up and
    // which it leaves alone.
    void translateFormVisitsTheRightKinds() {
        QDialog form;
        form.setWindowTitle(QStringLiteral("Title"));
        auto* label = new QLabel(QStringLiteral("Open"), &form);
        auto* button = new QPushButton(QStringLiteral("Save"), &form);
        button->setToolTip(QStringLiteral("Hint"));
        // An empty text or tooltip is not looked up, so it stays empty rather than becoming "*".
        auto* emptyButton = new QPushButton(&form);
        auto* toolButton = new QToolButton(&form);
        toolButton->setText(QStringLiteral("Open"));
        // On a tool button only the tooltip is translated; its text stays as set.
        toolButton->setToolTip(QStringLiteral("Open"));
        // Line edits hold user input and are not touched.
        auto* edit = new QLineEdit(QStringLiteral("Open"), &form);

        // A plain frame is walked into, so the label on it is translated.
        auto* panel = new QFrame(&form);
        auto* labelOnPanel = new QLabel(QStringLiteral("Open"), panel);
        auto* taggedPanel = new QWidget(&form);
        // The tag keeps the widget and everything on it from being translated.
        taggedPanel->setProperty("tag", kUntranslatedTag);
        auto* labelOnTaggedPanel = new QLabel(QStringLiteral("Open"), taggedPanel);
        // Neither a group box's title nor its children are translated, and the same holds for
        // stacked pages and tool bars below.
        auto* groupBox = new QGroupBox(QStringLiteral("Open"), &form);
        auto* labelInGroup = new QLabel(QStringLiteral("Open"), groupBox);
        auto* pages = new QStackedWidget(&form);
        // Created without a parent; addWidget makes it a child of the stack.
        auto* labelOnPage = new QLabel(QStringLiteral("Open"));
        pages->addWidget(labelOnPage);
        auto* toolBar = new QToolBar(&form);
        auto* labelOnToolBar = new QLabel(QStringLiteral("Open"), toolBar);
        auto* taggedLabel = new QLabel(QStringLiteral("Open"), &form);
        taggedLabel->setProperty("tag", kUntranslatedTag);

        translateForm(translator, &form);

        QCOMPARE(form.windowTitle(), QStringLiteral("Nadpis"));
        QCOMPARE(label->text(), QStringLiteral("Otvor"));
        // "Save" is in the dictionary but with an empty translation, so it shows marked.
        QCOMPARE(button->text(), QStringLiteral("*Save"));
        QCOMPARE(button->toolTip(), QStringLiteral("Tip"));
        QCOMPARE(emptyButton->text(), QString());
        QCOMPARE(emptyButton->toolTip(), QString());
        QCOMPARE(toolButton->text(), QStringLiteral("Open"));
        QCOMPARE(toolButton->toolTip(), QStringLiteral("Otvor"));
        QCOMPARE(edit->text(), QStringLiteral("Open"));
        QCOMPARE(labelOnPanel->text(), QStringLiteral("Otvor"));
        QCOMPARE(labelOnTaggedPanel->text(), QStringLiteral("Open"));
        QCOMPARE(groupBox->title(), QStringLiteral("Open"));
        QCOMPARE(labelInGroup->text(), QStringLiteral("Open"));
        QCOMPARE(labelOnPage->text(), QStringLiteral("Open"));
        QCOMPARE(labelOnToolBar->text(), QStringLiteral("Open"));
        QCOMPARE(taggedLabel->text(), QStringLiteral("Open"));

        // A second pass looks up the translations themselves.
        translateForm(translator, &form);
        // "Otvor" is no English entry, so the second lookup marks it, and each further pass adds
        // one more "*", as "**Save" shows.
        QCOMPARE(label->text(), QStringLiteral("*Otvor"));
        QCOMPARE(button->text(), QStringLiteral("**Save"));
    }

    void progressDialogLifecycle() {
        WidgetUserInterface ui;
        // Before any dialog exists the abort flag reads false.
        QVERIFY(!ui.isInfoMessageAborted());
        ui.updateInfoMessage(QStringLiteral("ignored"), QString()); // no dialog: nothing happens

        // Arguments are the message, the status line and the button's caption.
        ui.showInfoMessage(QStringLiteral("Testing"), QStringLiteral("Wait"), QStringLiteral("Abort"));
        TfInfoMsg* dialog = ui.infoMessageDialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        // Not modal, so the window thread can go on working while it shows.
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->lblMessage->text(), QStringLiteral("Testing"));
        QCOMPARE(dialog->lblStatus->text(), QStringLiteral("Wait"));
        QVERIFY(dialog->btnClose->isVisible());
        QCOMPARE(dialog->btnClose->text(), QStringLiteral("Abort"));
        // With the button shown the height is 192; the buttonless dialog below is 200.
        QCOMPARE(dialog->height(), 192);

        // Only the status line changes; the message stays.
        ui.updateInfoMessage(QStringLiteral("sub/"), QString());
        QCOMPARE(dialog->lblStatus->text(), QStringLiteral("sub/"));
        QCOMPARE(dialog->lblMessage->text(), QStringLiteral("Testing"));

        // A click sets the abort flag and disables the button, but the dialog stays open until
        // closeInfoMessage.
        QTest::mouseClick(dialog->btnClose, Qt::LeftButton);
        QVERIFY(ui.isInfoMessageAborted());
        QVERIFY(!dialog->btnClose->isEnabled());
        QVERIFY(dialog->isVisible());

        // Closing drops the dialog and clears the abort flag, so the next dialog starts not
        // aborted.
        ui.closeInfoMessage();
        QVERIFY(ui.infoMessageDialog() == nullptr);
        QVERIFY(!ui.isInfoMessageAborted());
    }

    // The check blocks the window thread right after showing the dialog and after each status (a
    // server that never answers blocks it for a minute): the dialog and its texts are on the screen
    // by the time each call returns, whatever the window system's pace.
    void progressDialogIsPaintedBeforeTheWorkGoesOn() {
        PaintCounter paints;
        // On qApp the filter sees events for every object, the dialog's children included.
        qApp->installEventFilter(&paints);
        WidgetUserInterface ui;
        ui.showInfoMessage(QStringLiteral("Testing"), QStringLiteral("Wait"), QStringLiteral("Abort"));
        TfInfoMsg* dialog = ui.infoMessageDialog();
        // No event loop is run by the test, so exposure and paints here must come from
        // showInfoMessage itself.
        QVERIFY(dialog->windowHandle() && dialog->windowHandle()->isExposed());
        QVERIFY(paints.count(dialog) > 0);
        QVERIFY(paints.count(dialog->lblMessage) > 0);
        QVERIFY(paints.count(dialog->lblStatus) > 0);
        QVERIFY(paints.count(dialog->btnClose) > 0);

        // Baseline, so the next check proves a fresh paint rather than the one from showing.
        const int statusPaints = paints.count(dialog->lblStatus);
        ui.updateInfoMessage(QStringLiteral("sub/"), QString());
        QVERIFY(paints.count(dialog->lblStatus) > statusPaints);
        // Removed before the dialog is closed, so no stale filter outlives the counter.
        qApp->removeEventFilter(&paints);
        ui.closeInfoMessage();
    }

    void progressDialogWithoutButton() {
        WidgetUserInterface ui;
        // An empty button caption hides the button.
        ui.showInfoMessage(QStringLiteral("m"), QStringLiteral("s"), QString());
        QVERIFY(!ui.infoMessageDialog()->btnClose->isVisible());
        QCOMPARE(ui.infoMessageDialog()->height(), 200);
        ui.closeInfoMessage();
    }

    void messageBoxGoesThroughTheResponder() {
        WidgetUserInterface ui;
        QString seen;
        // Stands in for a real message box; answers OK only for an error with the OK button, so a
        // wrong kind or button shows as mrCancel.
        ui.setMessageBoxResponder([&](const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
            seen = text;
            return kind == mtError && buttons == mbOK ? int(mrOk) : int(mrCancel);
        });
        // The result is the responder's answer, passed back unchanged.
        QCOMPARE(ui.showMessageDlg(QStringLiteral("Broken"), mtError, mbOK, 0), int(mrOk));
        QCOMPARE(seen, QStringLiteral("Broken"));
    }

    // The certificate question shows every detail it is given and answers true for "Trust" only; a
    // careless Enter or the close box trusts nothing.
    void certificateQuestionAnswers_data() {
        // Each row names a way of closing the dialog and whether it must trust the certificate.
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("Trust") << "trust" << true;
        QTest::newRow("Cancel") << "cancel" << false;
        // Enter must not trust, which holds because Trust is not the default button.
        QTest::newRow("Enter") << "enter" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("close box") << "close" << false;
    }
    void certificateQuestionAnswers() {
        QFETCH(QString, gesture);
        CertificateQuestion question;
        question.caption = QStringLiteral("Certificate of the FTP server");
        question.text = QStringLiteral("This system does not trust the certificate of the server h:21.");
        question.details = {{QStringLiteral("Host"), QStringLiteral("h:21")},
                            {QStringLiteral("SHA-256 fingerprint"), QStringLiteral("AB:CD")},
                            {QStringLiteral("Why it is not trusted"), QStringLiteral("one\ntwo")}};
        question.trustButton = QStringLiteral("Dôverovať");
        question.cancelButton = QStringLiteral("Zrušiť");
        WidgetUserInterface ui;
        // The callback runs while askCertificateTrust's dialog is open; a failing QVERIFY inside
        // it returns from the lambda only, with the failure still recorded.
        ModalAction action([&](QWidget* window) {
            auto* dialog = qobject_cast<TfCertificate*>(window);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), question.caption);
            QCOMPARE(dialog->lblQuestion->text(), question.text);
            // One value label per detail, in the order given.
            QCOMPARE(dialog->detailValues.size(), 3);
            QCOMPARE(dialog->detailValues.at(1)->text(), QStringLiteral("AB:CD"));
            // A multi-line value is shown with its line break kept.
            QCOMPARE(dialog->detailValues.at(2)->text(), QStringLiteral("one\ntwo"));
            QCOMPARE(dialog->btnTrust->text(), QStringLiteral("Dôverovať"));
            QCOMPARE(dialog->btnCancel->text(), QStringLiteral("Zrušiť"));
            QVERIFY(!dialog->btnTrust->isDefault());
            if (gesture == u"trust")
                QTest::mouseClick(dialog->btnTrust, Qt::LeftButton);
            else if (gesture == u"cancel")
                QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
            else if (gesture == u"enter")
                QTest::keyClick(dialog, Qt::Key_Return);
            else if (gesture == u"escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            // Every gesture must close the dialog, or askCertificateTrust would not return.
            QVERIFY(!dialog->isVisible());
        });
        // Compared with the row's "trusted" column.
        QTEST(ui.askCertificateTrust(question), "trusted");
        // Without this, a dialog that never opened would leave the callback's checks unrun and the
        // test passing.
        QVERIFY(action.opened);
    }
};

QTEST_MAIN(WidgetSeamTest)
#include "tst_widgetseam.moc"
