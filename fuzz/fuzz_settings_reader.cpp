// A settings file as anyone may have edited it.
#include "FuzzInput.h"
#include "settings/SettingsFile.h"
#include "util/Errors.h"

#include <QStandardPaths>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stored password is opened with the user's key: a test key, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    const QString path = writeFuzzFile(QStringLiteral("params.txt"), fuzzBytes(data, size));
    AppSettings settings;
    setDefaultSettings(settings, fuzzFolder() + u'/');
    try {
        loadSettings(settings, path);
    } catch (const KestruneError&) {
    }
    return 0;
}
