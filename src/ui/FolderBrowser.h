#pragma once

#include <QString>
#include <functional>

class QWidget;

// Lets the user choose a folder: given a parent window, a title and the folder to start in, it
// returns the chosen folder's full path, or an empty text when the user cancels. Dialogs hold one so
// that tests can answer it in advance.
using FolderBrowser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& startFolder)>;

// The desktop's folder dialog, showing folders only.
FolderBrowser defaultFolderBrowser();

// Lets the user choose one existing file, with the same arguments and answer as a FolderBrowser.
using FileBrowser = FolderBrowser;

// The desktop's dialog for opening a file; hidden files are shown, as private keys often are.
FileBrowser defaultFileBrowser();
