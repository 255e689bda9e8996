#pragma once

#include "engine/ActivityLog.h"

#include <QPointer>

class QListWidget;

// Shows the activity log in a list box, the newest line at the top. Lines may come from a worker
// thread; the list box is only ever changed on its own thread.
class LogListTarget : public ActivityLogTarget {
public:
    explicit LogListTarget(QListWidget* list) : list(list) {}
    void insertTopLine(const QString& line) override;

private:
    // The list box may go before the log is detached when its window is torn down.
    QPointer<QListWidget> list;
};
