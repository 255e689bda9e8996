/*
 * Keeps the user's preferences in the same INI file as the window layout. Each call opens a fresh
 * QSettings, which writes its changes when it is destroyed at the end of the statement.
 */
#include "ui/UserPreferences.h"

#include "settings/AppPaths.h"

#include <QSettings>

namespace {

const QString kConfirmUploadAll = QStringLiteral("confirm/uploadAll");

} // namespace

QString userPreferencesFile() {
    return windowLayoutFile();
}

std::unique_ptr<QSettings> openUserPreferences() {
    return std::make_unique<QSettings>(userPreferencesFile(), QSettings::IniFormat);
}

bool confirmUploadAllEnabled() {
    // A missing key counts as enabled.
    return openUserPreferences()->value(kConfirmUploadAll, true).toBool();
}

void setConfirmUploadAllEnabled(bool enabled) {
    openUserPreferences()->setValue(kConfirmUploadAll, enabled);
}
