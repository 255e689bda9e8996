#include "ui/LogListTarget.h"

#include <QListWidget>

void LogListTarget::insertTopLine(const QString& line) {
    if (list)
        list->insertItem(0, line);
}
