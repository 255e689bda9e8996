/*
 * Lines logged before a target is attached wait in pendingLines, and attachTarget replays them in
 * logged order, each inserted on top. Every method holds the mutex.
 */
#include "engine/ActivityLog.h"

void TActivityLog::addLog(const QString& text) {
    const std::lock_guard lock(mutex);
    if (LogTarget == nullptr) {
        pendingLines.append(text);
        return;
    }
    LogTarget->insertTopLine(text);
}

void TActivityLog::attachTarget(ActivityLogTarget* target) {
    const std::lock_guard lock(mutex);
    LogTarget = target;
    if (LogTarget == nullptr)
        return;
    for (const QString& line : std::as_const(pendingLines))
        LogTarget->insertTopLine(line);
    pendingLines.clear();
}

QString TActivityLog::pendingLogText() const {
    const std::lock_guard lock(mutex);
    QString text;
    // CR LF follows every line, the last one included.
    for (const QString& line : pendingLines)
        text += line + QStringLiteral("\r\n");
    return text;
}
