#include "translation/Translator.h"

#include "translation/MessageFormat.h"
#include "util/Errors.h"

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
    std::unique_ptr<THashDB> old;
    {
        const std::lock_guard lock(mutex);
        old = std::move(LanguageDictionary);
        reportedFormats.clear();
    }
    // Gone from the translator before its destructor rewrites the file: texts translated meanwhile
    // on other threads pass unchanged rather than wait for the disk.
    old.reset();
}

void Translator::loadLanguage(const QString& code) {
    unloadLanguage();
    std::unique_ptr<THashDB> loaded;
    if (const QString fileName = folders_.languageFile(code); !fileName.isEmpty()) {
        if (!QFileInfo::exists(fileName))
            createEmptyFile(fileName);
        loaded = std::make_unique<THashDB>(0);
        loaded->loadDictionary(fileName);
        if (const QString shipped = folders_.shippedLanguageFile(code); !shipped.isEmpty())
            loaded->loadShippedDictionary(shipped);
        loaded->setTransFile(fileName);
    }
    {
        // Swapped in whole, so that a lookup on another thread sees no dictionary half read.
        const std::lock_guard lock(mutex);
        LanguageDictionary = std::move(loaded);
    }
    // A copy: a listener may add or remove listeners while it is told.
    const auto listeners = languageListeners;
    for (const auto& [id, listener] : listeners)
        listener();
}

THashDB* Translator::dictionaryOf(const QString& fileName) const {
    if (!LanguageDictionary || fileName.isEmpty() || LanguageDictionary->transFile() != fileName)
        return nullptr;
    return LanguageDictionary.get();
}

bool Translator::flushCollectedWords(const QString& fileName) {
    const std::lock_guard lock(mutex);
    THashDB* dictionary = dictionaryOf(fileName);
    if (!dictionary)
        return false;
    dictionary->flushNewWords();
    return true;
}

QList<TTransWord> Translator::collectedWords(const QString& fileName) const {
    const std::lock_guard lock(mutex);
    const THashDB* dictionary = dictionaryOf(fileName);
    return dictionary ? dictionary->newWords() : QList<TTransWord>();
}

bool Translator::reloadAfterSave(const QString& fileName, const QString& code) {
    {
        const std::lock_guard lock(mutex);
        THashDB* dictionary = dictionaryOf(fileName);
        if (!dictionary)
            return false;
        dictionary->setTransFile(QString());
    }
    loadLanguage(code);
    return true;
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
    const std::lock_guard lock(mutex);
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

// A language file edited by hand may hold a translation that takes other arguments than the English
// text: that text is shown in English, and the log says so once, rather than the program failing.
QString Translator::formatTranslated(const QString& format, const QVariantList& arguments) {
    const QString translated = translateText(format);
    if (translated == format)
        return formatMessage(format, arguments);
    if (placeholdersMatch(format, translated)) {
        try {
            return formatMessage(translated, arguments);
        } catch (const FormatError&) {
            // The English text is tried below; should it fail as well, that is the caller's error.
        }
    }
    // The sink logs, and the log may reach code that translates: called without the lock.
    if (firstReportOf(format) && logSink)
        logSink(QStringLiteral("Language file: the translation of \"%1\" does not take the English text's "
                               "placeholders; the English text is shown")
                    .arg(format));
    return formatMessage(format, arguments);
}

bool Translator::firstReportOf(const QString& format) {
    const std::lock_guard lock(mutex);
    if (reportedFormats.contains(format))
        return false;
    reportedFormats.insert(format);
    return true;
}

int Translator::translatedMessageDlg(UserInterface& ui, const QString& text, TMsgDlgType kind,
                                     TMsgDlgButtons buttons, int helpContext) {
    return showMessageDlg(ui, translateText(text), kind, buttons, helpContext);
}

int showMessageDlg(UserInterface& ui, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                   int helpContext) {
    return ui.showMessageDlg(text, kind, buttons, helpContext);
}
