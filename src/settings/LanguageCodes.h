#pragma once

#include <QString>
#include <QStringList>

// The interface language codes, in the order of the entries "English" and "Slovensky" of the
// settings dialog's language list.
inline const QStringList LanguageCodes{QStringLiteral("EN"), QStringLiteral("SK")};

// True for a code that can name a language file: two or three letters A to Z. Anything else (a path,
// a lower-case or accented letter, nothing at all) is no language code.
bool isLanguageCode(const QString& code);

// The code of a language list entry. With no entry selected (the stored code is neither "EN" nor
// "SK"), the stored code itself, so that the language in use is the one acted on.
QString languageCodeOfEntry(int entryIndex, const QString& storedCode);
