/*
 * Checks the shape of a language code and maps a language list index to its code, falling back to
 * the stored code.
 */
#include "settings/LanguageCodes.h"

#include <algorithm>

bool isLanguageCode(const QString& code) {
    if (code.size() < 2 || code.size() > 3)
        return false;
    return std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

QString languageCodeOfEntry(int entryIndex, const QString& storedCode) {
    if (entryIndex < 0 || entryIndex >= LanguageCodes.size())
        return storedCode;
    return LanguageCodes.at(entryIndex);
}
