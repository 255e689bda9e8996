#include "settings/LanguageCodes.h"

QString languageCodeOfEntry(int entryIndex, const QString& storedCode) {
    if (entryIndex < 0 || entryIndex >= LanguageCodes.size())
        return storedCode;
    return LanguageCodes.at(entryIndex);
}
