#pragma once

#include <QString>

// Where the language files and help pages of a run are. Run from one folder, "trans/" in the working
// folder holds everything and is written to. Installed, the files the program ships are read from
// their shared folder, and what the user adds (collected texts, the translation editor's edits) goes
// to a folder of the user's own, read over the shipped file.
struct LanguageFolders {
    // The folder the language files are written to, ending with "/".
    QString own = QStringLiteral("trans/");
    // The folder of the shipped language files and help pages, ending with "/"; empty when the own
    // folder holds them.
    QString shipped;

    // The file the dictionary of the code reads and rewrites; empty for English, which has none.
    QString languageFile(const QString& code) const;
    // The shipped file read under it; empty when there is no separate shipped folder or for English.
    QString shippedLanguageFile(const QString& code) const;
    // The help page of the language (help.html for English, help_<code>.html otherwise).
    QString helpFile(const QString& code) const;
    // The folder holding the shipped language files: the shipped folder when there is one.
    QString shippedFolder() const { return shipped.isEmpty() ? own : shipped; }

    bool operator==(const LanguageFolders&) const = default;
};

// The language a first start speaks: the one of the locale's name ("sk_SK.UTF-8" gives "SK") when a
// language file for it is shipped, else English.
QString languageOfLocale(const QString& localeName, const LanguageFolders& folders);
