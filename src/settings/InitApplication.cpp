#include "settings/InitApplication.h"

#include "engine/AppState.h"
#include "settings/SettingsFile.h"
#include "settings/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>

bool initApplication(AppState& state) {
    const QString baseFolder =
        ensureTrailingChar(QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()), u'/');
    setDefaultSettings(state.settings, baseFolder);
    QStringList notes;
    const bool fileExisted = loadSettings(state.settings, QStringLiteral("params.txt"), &notes);
    for (const QString& note : notes)
        state.ActivityLog.addLog(note);
    // Whether or not the file was there: the default language needs its (empty) dictionary too.
    state.translator.loadLanguage(state.settings.lLanguage);
    return fileExisted;
}
