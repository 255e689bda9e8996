/*
 * Hands an existing regular file, as an absolute file URL, to the opener, by default
 * QDesktopServices; missing paths and directories are skipped.
 */
#include "ui/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>

DocumentOpener defaultDocumentOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void openFileWithShell(const QString& fileName, const DocumentOpener& opener) {
    const QFileInfo file(fileName);
    if (!file.isFile())
        return;
    opener(QUrl::fromLocalFile(file.absoluteFilePath()));
}
