// A language file as a translator may have left it: read, then rewritten with a new word, then read
// again.
#include "FuzzInput.h"
#include "translation/THashDB.h"
#include "util/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = writeFuzzFile(QStringLiteral("Trans_XX.txt"), fuzzBytes(data, size));
    try {
        THashDB dictionary;
        dictionary.loadDictionary(path);
        for (const TTransWord& word : dictionary.entries())
            dictionary.getTranslation(word.OriginalText, word.objType, word.alternative);
        dictionary.addNewWord(QStringLiteral("A text nobody translated"), QString(), QString());
        dictionary.flushNewWords();
        THashDB reread;
        reread.loadDictionary(path);
    } catch (const KestruneError&) {
    }
    return 0;
}
