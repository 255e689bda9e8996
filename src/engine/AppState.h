#pragma once

#include "settings/AppSettings.h"
#include "translation/Translator.h"
#include "util/UserInterface.h"

// The state the program keeps for its whole run. The application owns one and passes it down;
// tests build their own. Nothing in the core keeps mutable global state.
struct AppState {
    explicit AppState(UserInterface& userInterface) : ui(userInterface) {}
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    UserInterface& ui;
    AppSettings settings;
    Translator translator;
};
