#include "ui/FolderBrowser.h"

#include <QFileDialog>

FolderBrowser defaultFolderBrowser() {
    return [](QWidget* parent, const QString& caption, const QString& startFolder) {
        return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
    };
}
