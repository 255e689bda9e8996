#pragma once

#include "settings/AppSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

// The settings file: "key=value" lines in the system's 8-bit encoding, CR LF after each: the eleven
// original keys in their order, then the keys added since, which older files may lack.

// Whose settings a file holds: the program's own file also keeps the language of the program (and is
// the site "Default"); a site's file keeps no language, and a lLanguage line found in one is ignored.
enum class SettingsFileKind { program, site };

// Every member to its default; baseFolder is the executable's folder ending with "/".
void setDefaultSettings(AppSettings& settings, const QString& baseFolder);

// Reads the file over the settings. A member whose key has no line keeps its value; lines of other
// keys are ignored. Returns false, changing nothing, when the file does not exist. Raises FileError
// when it exists but cannot be read. What was read but not taken (a language code that names no
// language file, a password whose key is refused) is replaced by a safe value and described, as a
// log line, in notes when given.
bool loadSettings(AppSettings& settings, const QString& fileName, QStringList* notes = nullptr,
                  SettingsFileKind kind = SettingsFileKind::program);

// Replaces the file with every line, the password in its protected form. Raises FileError when
// the file cannot be written or the password cannot be protected.
void saveSettings(const AppSettings& settings, const QString& fileName,
                  SettingsFileKind kind = SettingsFileKind::program);

// The number of simultaneous connections a text names: ASCII digits only (no sign, no spaces), from
// kMinFtpConnections to kMaxFtpConnections; nothing for any other text.
std::optional<int> ftpConnectionsOfText(const QString& text);
