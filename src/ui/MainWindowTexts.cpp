// The main window's texts and keys: shortcuts, and the translation of everything the window shows,
// done again whenever the language changes.

#include "ui/MainWindowTexts.h"

#include "engine/AppState.h"
#include "ui/FileGridModels.h"
#include "ui/FileGridView.h"
#include "ui/FormTranslation.h"
#include "ui/MainStatusBar.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace {

const char* const kSourceCaption = "sourceCaption";
const char* const kSourceHint = "sourceHint";
const QString kWindowTitle = QStringLiteral("Kestrune");

// Our own key first, then what the platform binds to the same command, when that differs.
QList<QKeySequence> keysWithPlatform(const QKeySequence& own, QKeySequence::StandardKey standard) {
    QList<QKeySequence> keys{own};
    for (const QKeySequence& platform : QKeySequence::keyBindings(standard))
        if (!keys.contains(platform))
            keys.append(platform);
    return keys;
}

} // namespace

void setSourceTexts(QAction* action, const QString& caption, const QString& hint) {
    action->setProperty(kSourceCaption, caption);
    action->setProperty(kSourceHint, hint);
}

// A menu item made with its caption alone takes that caption as its English text the first time.
QString sourceCaption(QAction* action) {
    if (!action->property(kSourceCaption).isValid())
        action->setProperty(kSourceCaption, action->text());
    return action->property(kSourceCaption).toString();
}

QString sourceHint(const QAction* action) {
    return action->property(kSourceHint).toString();
}

QString hintWithShortcut(const QString& hint, const QAction* action) {
    const QKeySequence key = action->shortcut();
    if (key.isEmpty())
        return hint;
    return hint + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')';
}

void TfMain::assignShortcuts() {
    actRefresh->setShortcuts(keysWithPlatform(QKeySequence(Qt::Key_F5), QKeySequence::Refresh));
    actUpload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    actUploadAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    actRollBack->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    actConfig->setShortcuts(
        keysWithPlatform(QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence::Preferences));
    actExit->setShortcuts(keysWithPlatform(QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence::Quit));
}

// Buttons and menu items linked to an action follow its caption, hint and shortcut.
void TfMain::retranslateActions() {
    Translator& translator = state.translator;
    for (QAction* action : {actUpload, actRefresh, actUploadAll, actRollBack, actConfig, actAbout, actExit}) {
        const QString hint = translator.translateText(sourceHint(action));
        action->setText(translator.translateText(sourceCaption(action)));
        action->setToolTip(hintWithShortcut(hint, action));
        action->setStatusTip(hint);
    }
    for (QAction* item : {Excludefile1, Refresh2, RemoveFromServer1})
        item->setText(translator.translateText(sourceCaption(item)));
}

// The form's own translation sees only the title here: toolbar, grids and menus are translated by
// the window itself.
void TfMain::retranslateWindow() {
    setWindowTitle(kWindowTitle);
    translateForm(state.translator, this);
    retranslateActions();
    showFilterState();
    showRemoteFilterState();
    localModel->retranslateHeader();
    remoteModel->retranslateHeader();
    sbMain->retranslate();
    showSite();
}

// The filter's item names what its next use does; with the filter on, an empty grid says why.
void TfMain::showFilterState() {
    Translator& translator = state.translator;
    const bool filtered = ShowFiles == SFToBeuploaded;
    MIShowItemsSel->setText(translator.translateText(
        filtered ? QStringLiteral("Show ALL files") : QStringLiteral("Show only to be uploaded files")));
    sgLocal->setEmptyText(filtered ? translator.translateText(QStringLiteral("Everything is up to date."))
                                   : QString());
    sgLocal->setFilterText(filtered ? translator.translateText(QStringLiteral("Filtered")) : QString(),
                           filtered ? translator.translateText(QStringLiteral(
                                          "Only files to be uploaded are shown; \"Show ALL files\" in the "
                                          "grid's menu shows every file"))
                                    : QString());
    sbMain->showFilter(filtered);
}

void TfMain::showRemoteFilterState() {
    Translator& translator = state.translator;
    const bool filtered = remoteModel->showsOnlyOnServer();
    MIShowOnlyOnServer->setText(translator.translateText(
        filtered ? QStringLiteral("Show ALL files") : QStringLiteral("Show only files only on the server")));
    sgRemote->setEmptyText(
        filtered ? translator.translateText(QStringLiteral("Nothing is only on the server.")) : QString());
    sgRemote->setFilterText(filtered ? translator.translateText(QStringLiteral("Filtered")) : QString(),
                            filtered ? translator.translateText(QStringLiteral(
                                           "Only entries with no local counterpart are shown; \"Show ALL "
                                           "files\" in the grid's menu shows every entry"))
                                     : QString());
}
