#include "engine/ActivityLog.h"

void TActivityLog::addLog(const QString& text) {
    const QMutexLocker lock(&mutex);
    if (LogTarget == nullptr) {
        pendingLines.append(text);
        return;
    }
    LogTarget->insertTopLine(text);
}

void TActivityLog::attachTarget(ActivityLogTarget* target) {
    const QMutexLocker lock(&mutex);
    LogTarget = target;
    if (LogTarget == nullptr)
        return;
    for (const QString& line : std::as_const(pendingLines))
        LogTarget->insertTopLine(line);
    pendingLines.clear();
}

QString TActivityLog::pendingLogText() const {
    const QMutexLocker lock(&mutex);
    QString text;
    for (const QString& line : pendingLines)
        text += line + QStringLiteral("\r\n");
    return text;
}
