#include "ui/UserPreferences.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kConfirmUploadAll = QStringLiteral("confirm/uploadAll");

} // namespace

QString userPreferencesFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/window.ini");
}

std::unique_ptr<QSettings> openUserPreferences() {
    return std::make_unique<QSettings>(userPreferencesFile(), QSettings::IniFormat);
}

bool confirmUploadAllEnabled() {
    return openUserPreferences()->value(kConfirmUploadAll, true).toBool();
}

void setConfirmUploadAllEnabled(bool enabled) {
    openUserPreferences()->setValue(kConfirmUploadAll, enabled);
}
