#pragma once

#include <QMainWindow>

// The main window: both trees side by side, the toolbar and the activity log.
class TfMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
};
