#include "ui/LogListTarget.h"

#include <QListWidget>
#include <QThread>

// A worker thread's line is queued to the list's thread; lines queued one after another arrive in
// the order they were logged, and before anything the worker posts when it ends.
void LogListTarget::insertTopLine(const QString& line) {
    if (!list)
        return;
    if (QThread::currentThread() == list->thread()) {
        list->insertItem(0, line);
        return;
    }
    QPointer<QListWidget> target = list;
    QMetaObject::invokeMethod(
        list.data(),
        [target, line] {
            if (target)
                target->insertItem(0, line);
        },
        Qt::QueuedConnection);
}
