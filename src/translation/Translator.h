#pragma once

#include "translation/LanguageFolders.h"
#include "translation/THashDB.h"
#include "util/UserInterface.h"

#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Holds the dictionary of the interface language (none for English) and translates through it.
// Every text the user sees passes through translateText; a text the dictionary lacks is collected
// so that it lands in the language file when the dictionary is discarded.
//
// Safe to translate from any thread: the window thread translates for every header repaint while a
// run's worker and its connections' threads translate log lines and failure messages. The dictionary,
// the words it collects and the formats already reported are guarded by one lock; loading another
// language swaps the dictionary under the same lock. The folders, the listeners and the log sink
// are set up on the window thread before any run starts and only read afterwards.
class Translator {
public:
    Translator() = default;
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Where the language files are; loadLanguage reads and writes there from then on.
    void setFolders(const LanguageFolders& languageFolders) { folders_ = languageFolders; }
    const LanguageFolders& folders() const { return folders_; }

    // Discards the current dictionary (which may rewrite its file) and loads the one of the code:
    // its file in the own folder, over the shipped file when there is one.
    void loadLanguage(const QString& code);
    // Discards the current dictionary without loading another.
    void unloadLanguage();

    // The dictionary itself, to inspect it while nothing else translates (start-up, tests). Whatever
    // may run beside a worker goes through the operations below instead.
    THashDB* languageDictionary() const { return LanguageDictionary.get(); }

    // The operations the translation editor needs on the dictionary loaded from fileName; each does
    // nothing (false, or no words) when the loaded dictionary came from another file or there is none.
    // Writes the collected words into the file now; raises FileError when it cannot.
    bool flushCollectedWords(const QString& fileName);
    // The words collected so far and not written yet.
    QList<TTransWord> collectedWords(const QString& fileName) const;
    // The file was saved with everything the dictionary holds: the dictionary must not rewrite it
    // from its older copy when it goes, and the language is loaded again from the file.
    bool reloadAfterSave(const QString& fileName, const QString& code);

    // Told after every loadLanguage, so that windows already open can show the new language at once.
    // The returned id removes the listener again; a listener must be removed before it goes.
    int addLanguageListener(std::function<void()> listener);
    void removeLanguageListener(int id);

    QString translateText(const QString& text, const QString& objType = QString(),
                          const QString& alternative = QString());
    void translateStrings(QStringList& lines);
    // Translates the format, then fills it. A translation whose placeholders differ from the English
    // text's (or that the arguments do not fit) gives way to the English text, with one line to the
    // log for each such text. Raises FormatError only when the English text does not fit.
    QString formatTranslated(const QString& format, const QVariantList& arguments);
    // Where the translator reports a language file's faults; nothing is reported without one.
    void setLogSink(std::function<void(const QString&)> sink) { logSink = std::move(sink); }
    int translatedMessageDlg(UserInterface& ui, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                             int helpContext);

private:
    // True the first time a format is reported since the language was loaded.
    bool firstReportOf(const QString& format);
    THashDB* dictionaryOf(const QString& fileName) const;

    // Guards LanguageDictionary (its lookups write the dictionary's state and collect words) and
    // reportedFormats.
    mutable std::mutex mutex;
    std::unique_ptr<THashDB> LanguageDictionary;
    LanguageFolders folders_;
    std::map<int, std::function<void()>> languageListeners;
    int nextListenerId = 0;
    std::function<void(const QString&)> logSink;
    // The formats whose translation was reported since the language was loaded.
    QSet<QString> reportedFormats;
};

// Shows the text unchanged in a modal message box.
int showMessageDlg(UserInterface& ui, const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                   int helpContext);
