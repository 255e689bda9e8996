#pragma once

struct AppState;

// The start-up step before the main window is built: the application folders and the defaults,
// then "params.txt" from the working directory, then the dictionary of the configured language.
// Returns true when the settings file existed.
bool initApplication(AppState& state);
