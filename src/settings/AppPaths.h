#pragma once

#include "translation/LanguageFolders.h"

#include <QString>

// Which kind of run this is: from one folder that holds everything (the build folder, or any folder
// with its own params.txt or language folder), or installed, with every file in the user's folders.
enum class RunKind { portable, installed };

// Where every file of a run lives. Decided once at start (detectAppPaths); everything that reads or
// writes a file of the program asks here. Folders end with "/".
struct AppPaths {
    RunKind kind = RunKind::portable;
    // The settings file: "params.txt" in the working folder, or the user's own.
    QString settingsFile = QStringLiteral("params.txt");
    // Defaults of the settings' temp and backup folders. The local folder has none: the user picks it.
    QString defaultTempFolder;
    QString defaultBackupFolder;
    LanguageFolders languages;

    bool operator==(const AppPaths&) const = default;
};

// Everything beside the program, found by bare names in the working folder as the program always
// did; programFolder is the executable's folder ending with "/".
AppPaths portablePaths(const QString& programFolder);

// Settings in $XDG_CONFIG_HOME/kestrune/, backups under $XDG_DATA_HOME/kestrune/, temp files under
// $XDG_CACHE_HOME/kestrune/, the user's language files in $XDG_DATA_HOME/kestrune/trans/ over the
// shipped ones in <prefix>/share/kestrune/ (or, for a program that was built and not installed, the
// "trans/" beside it).
AppPaths installedPaths(const QString& programFolder);

// A working folder that holds a params.txt, or a language folder the program can write to, is a
// portable run's folder.
bool isPortableFolder(const QString& folder);

// The paths of this run: portable when the working folder is a portable run's folder.
AppPaths detectAppPaths();

// The executable's folder, ending with "/".
QString programFolder();

// The user's own folder for what is kept per user in every kind of run: the password key, the
// certificates the user trusted and the window layout.
QString perUserConfigFolder();

// The window layout's file, in the per-user folder.
QString windowLayoutFile();
