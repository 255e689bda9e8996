#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// Opens a document with the user's default application. Tests replace the opener.
using DocumentOpener = std::function<bool(const QUrl&)>;

DocumentOpener defaultDocumentOpener();

// Asks the desktop to open an existing file; a missing file does nothing and reports nothing.
void openFileWithShell(const QString& fileName, const DocumentOpener& opener = defaultDocumentOpener());
