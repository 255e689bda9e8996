#pragma once

#include <QString>
#include <memory>

class QSettings;

// What the program remembers per user beside params.txt: the main window's layout and the
// answers of "Don't ask again". Kept in the user's config folder in every kind of run, so that a
// portable copy and an installed one share the user's habits.

// The file of these preferences. The one place that decides where it lives.
QString userPreferencesFile();
std::unique_ptr<QSettings> openUserPreferences();

// Whether "Upload All" asks before it starts; false once the user ticked "Don't ask again".
bool confirmUploadAllEnabled();
void setConfirmUploadAllEnabled(bool enabled);
