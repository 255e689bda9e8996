/*
 * Supplies the default folder and file pickers as lambdas with the FolderBrowser signature, each
 * opening a modal desktop dialog.
 */
#include "ui/FolderBrowser.h"

#include <QFileDialog>

FolderBrowser defaultFolderBrowser() {
    return [](QWidget* parent, const QString& caption, const QString& startFolder) {
        return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
    };
}

FileBrowser defaultFileBrowser() {
    return [](QWidget* parent, const QString& caption, const QString& startFolder) {
        QFileDialog dialog(parent, caption, startFolder);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Hidden is added to the dialog's existing filter, so it keeps its other flags.
        dialog.setFilter(dialog.filter() | QDir::Hidden);
        // A cancelled dialog, or one with no selected file, yields an empty string.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
}
