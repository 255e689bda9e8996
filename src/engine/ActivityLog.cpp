#include "engine/ActivityLog.h"

void TActivityLog::addLog(const QString& text) {
    if (LogTarget == nullptr) {
        PendingLogText += text + QStringLiteral("\r\n");
        return;
    }
    LogTarget->insertTopLine(PendingLogText + text);
    PendingLogText.clear();
}
