#pragma once

// For widget tests only: the including test must link Qt Widgets.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the next modal dialog as soon as its event loop runs, then closes it unless the action
// did, so that a failed check inside the action cannot leave the test waiting. The timer dies with
// the object, so an action for a dialog that never opened does not run in a later test.
class ModalAction {
public:
    explicit ModalAction(std::function<void(QWidget* dialog)> action) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, action = std::move(action)] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            opened = true;
            action(dialog);
            if (dialog->isVisible())
                dialog->close();
        });
        timer.start(0);
    }

    // True once a modal dialog was shown and acted on.
    bool opened = false;

private:
    QTimer timer;
};
