#include "engine/InitApplication.h"

#include "engine/AppState.h"
#include "engine/Sites.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFileInfo>

void setDefaultSettings(AppSettings& settings, const AppPaths& paths) {
    setDefaultSettings(settings, QString());
    // Neither the program's folder nor the home folder is a site: until the user names one, the
    // local folder is empty and nothing local is listed or sent.
    settings.lfolder.clear();
    settings.lFldTemp = paths.defaultTempFolder;
    settings.lFldBck = paths.defaultBackupFolder;
    // An upload makes the temp folder only inside a folder that exists; beside the program that
    // folder always does, in the user's folders it is made here.
    if (paths.kind == RunKind::installed)
        for (const QString& folder : {paths.defaultTempFolder, paths.defaultBackupFolder})
            QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).path());
}

bool initApplication(AppState& state) {
    setDefaultSettings(state.settings, state.paths);
    // Read into a copy whose language is empty until the file says otherwise (an empty stored
    // language counts as none stored); a file that cannot be read leaves the defaults in place.
    AppSettings loaded = state.settings;
    loaded.lLanguage.clear();
    QStringList notes;
    const bool fileExisted = loadSettings(loaded, state.paths.settingsFile, &notes);
    for (const QString& note : std::as_const(notes))
        state.ActivityLog.addLog(note);
    state.settings = loaded;
    state.translator.setFolders(state.paths.languages);
    if (state.settings.lLanguage.isEmpty())
        state.settings.lLanguage = languageOfLocale(state.systemLocale, state.paths.languages);
    // Whether or not the file was there: the default language needs its (empty) dictionary too.
    state.translator.loadLanguage(state.settings.lLanguage);
    return fileExisted;
}

QStringList openSite(AppState& state, const QString& name) {
    AppSettings settings = state.settings;
    QStringList notes;
    SiteStore(state.paths).load(name, settings, &notes);
    state.settings = settings;
    state.site = name;
    return notes;
}

void saveCurrentSite(const AppState& state, const AppSettings& settings, bool languageChanged) {
    const SiteStore sites(state.paths);
    sites.save(state.site, settings);
    if (languageChanged && state.site != kDefaultSite)
        sites.saveProgramLanguage(settings.lLanguage);
}
