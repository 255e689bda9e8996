#pragma once

#include <QString>
#include <QStringList>

struct AppPaths;
struct AppSettings;
struct AppState;

// Every setting to its default, the working folders to the defaults of the kind of run.
void setDefaultSettings(AppSettings& settings, const AppPaths& paths);

// The start-up step before the main window is built: the defaults, then the settings file of the
// run, then the dictionary of the configured language. With no language stored, the language of the
// user's locale when a language file for it is shipped, else English. Returns true when the
// settings file existed.
bool initApplication(AppState& state);

// Makes the site the state's current one: its settings over the defaults, the language kept. Raises
// SiteError (nothing changed) for a site that does not exist or shares another's backup folder.
// Returns the notes of the reading, to be logged.
QStringList openSite(AppState& state, const QString& name);

// Writes the settings into the current site's file. A language the user changed is the program's,
// and goes into the Default file even while another site is current.
void saveCurrentSite(const AppState& state, const AppSettings& settings, bool languageChanged = false);
