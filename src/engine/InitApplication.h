#pragma once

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
