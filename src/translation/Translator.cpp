#include "translation/Translator.h"

#include "translation/MessageFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Creates the language file empty, with its folder, so that the texts collected in this run have a
// place to go. A file that appeared meanwhile is left as it is, never emptied. Failures are
// swallowed: the rewrite at the end tries again.
void createEmptyFile(const QString& fileName) {
    const QString folder = QFileInfo(fileName).path();
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        return;
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.close();
}

} // namespace

void Translator::unloadLanguage() {
    // Taken out first, so that the dictionary is absent while its destructor rewrites the file.
    std::unique_ptr<THashDB> old = std::move(LanguageDictionary);
    old.reset();
}

void Translator::loadLanguage(const QString& code) {
    unloadLanguage();
    if (const QString fileName = folders_.languageFile(code); !fileName.isEmpty()) {
        if (!QFileInfo::exists(fileName))
            createEmptyFile(fileName);
        LanguageDictionary = std::make_unique<THashDB>(0);
        LanguageDictionary->loadDictionary(fileName);
        if (const QString shipped = folders_.shippedLanguageFile(code); !shipped.isEmpty())
            LanguageDictionary->loadShippedDictionary(shipped);
        LanguageDictionary->setTransFile(fileName);
    }
    // A copy: a listener may add or remove listeners while it is told.
    const auto listeners = languageListeners;
    for (const auto& [id, listener] : listeners)
        listener();
}

int Translator::addLanguageListener(std::function<void()> listener) {
    const int id = nextListenerId++;
    languageListeners.emplace(id, std::move(listener));
    return id;
}

void Translator::removeLanguageListener(int id) {
    languageListeners.erase(id);
}

QString Translator::translateText(const QString& text, const QString& objType, const QString& alternative) {
    if (!LanguageDictionary)
        return text;
    const QString result = LanguageDictionary->getTranslation(text, objType, alternative);
    if (LanguageDictionary->lstTranslateState() == lstTNotExists)
        LanguageDictionary->addNewWord(text, objType, alternative);
    return result;
}

void Translator::translateStrings(QStringList& lines) {
    for (QString& line : lines)
        line = translateText(line);
}

QString Translator::formatTranslated(const QString& format, const QVariantList& arguments) {
    return formatMessage(translateText(format), arguments);
}

int Translator::translatedMessageDlg(UserInterface& ui, const QString& text, TMsgDlgType kind,
                                     TMsgDlgButtons buttons, int helpContext) {
    return showMessageDlg(ui, translateText(text), kind, buttons, helpContext);
}

int showMessageDlg(UserInterface& ui, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                   int helpContext) {
    return ui.showMessageDlg(text, kind, buttons, helpContext);
}
