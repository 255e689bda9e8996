#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder made the working folder for as long as the object lives: the program
// finds params.txt, its language files and its help pages by bare relative names.
class WorkingFolder {
public:
    WorkingFolder() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    QString path() const { return dir.path(); }
    QString filePath(const QString& relative) const { return dir.filePath(relative); }

private:
    QTemporaryDir dir;
    QString previous;
};
