#pragma once

#include "settings/AppSettings.h"

#include <QString>
#include <QStringList>

// The settings file: eleven "key=value" lines in the system's 8-bit encoding, CR LF after each, then
// the keys added since (encryption and data connection mode), which older files lack.

// Every member to its default; baseFolder is the executable's folder ending with "/".
void setDefaultSettings(AppSettings& settings, const QString& baseFolder);

// Reads the file over the settings. A member whose key has no line keeps its value; lines of other
// keys are ignored. A value that had to be read as something else is told in a line for the
// activity log, added to notes. Returns false, changing nothing, when the file does not exist.
// Raises FileError when it exists but cannot be read.
bool loadSettings(AppSettings& settings, const QString& fileName, QStringList* notes = nullptr);

// Replaces the file with the eleven lines and the later keys, the password in its protected form.
// Raises FileError when the file cannot be written or the password cannot be protected.
void saveSettings(const AppSettings& settings, const QString& fileName);
