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

// Holds the dictionary of the interface language (none for English) and translates through it.
// Every text the user sees passes through translateText; a text the dictionary lacks is collected
// so that it lands in the language file when the dictionary is discarded.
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

    THashDB* languageDictionary() const { return LanguageDictionary.get(); }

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
    void reportUnfitTranslation(const QString& format);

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
