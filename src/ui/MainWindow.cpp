#include "ui/MainWindow.h"

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Kestrune"));
    resize(1077, 640);
}
