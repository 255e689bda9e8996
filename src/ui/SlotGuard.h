#pragma once

#include "util/UserInterface.h"

#include <QString>
#include <exception>

// Runs the work of a handler that Qt calls from its event loop, which cannot carry an exception:
// an error is shown in an error box instead, and false returned, so that the window goes on as it
// was.
template <typename Work> bool runGuarded(UserInterface& ui, Work&& work) noexcept {
    QString message;
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unexpected error");
    }
    try {
        ui.showMessageDlg(message, mtError, mbOK, 0);
    } catch (...) {
        // Nothing is left to tell the user with.
    }
    return false;
}
