/*
 * Checks how TActivityLog passes its lines to a target. Lines added while no target is attached
 * are held, can be read as CRLF-ended text through pendingLogText, and go to the target when one
 * is attached. In the target's list the newest line comes first, both for held lines and for later
 * ones. Attaching nullptr detaches the target, and the log then holds lines again for the next
 * one.
 */
#include "RecordingLogTarget.h"
#include "engine/ActivityLog.h"

#include <QtTest>

class TestActivityLog : public QObject {
    Q_OBJECT

private slots:
    void linesHeldBeforeAttachmentAreShownAtAttachment() {
        TActivityLog log;
        log.addLog(QStringLiteral("FTP List"));
        log.addLog(QStringLiteral("B"));
        QCOMPARE(log.pendingLogText(), QStringLiteral("FTP List\r\nB\r\n"));

        RecordingLogTarget target;
        log.attachTarget(&target);
        // Held lines reach the target newest first, the reverse of the order they were added, and
        // the held text is empty afterwards.
        QCOMPARE(target.lines, (QStringList{QStringLiteral("B"), QStringLiteral("FTP List")}));
        QCOMPARE(log.pendingLogText(), QString());

        log.addLog(QStringLiteral("C"));
        QCOMPARE(target.lines,
                 (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("FTP List")}));
    }

    void heldLineWithLineBreaksStaysOneLine() {
        TActivityLog log;
        // A line with a CRLF inside is passed as one line, not split where the pending text shows
        // a break.
        log.addLog(QStringLiteral("Step failed\r\nreply 550"));
        RecordingLogTarget target;
        log.attachTarget(&target);
        QCOMPARE(target.lines, QStringList{QStringLiteral("Step failed\r\nreply 550")});
    }

    void newestLineOnTop() {
        TActivityLog log;
        RecordingLogTarget target;
        log.attachTarget(&target);
        log.addLog(QStringLiteral("A"));
        log.addLog(QStringLiteral("B"));
        // An empty line is passed on too, not dropped.
        log.addLog(QString());
        QCOMPARE(target.lines, (QStringList{QString(), QStringLiteral("B"), QStringLiteral("A")}));
    }

    void detachedLogHoldsLinesAgain() {
        TActivityLog log;
        RecordingLogTarget first;
        log.attachTarget(&first);
        log.addLog(QStringLiteral("A"));
        // Only lines added after detaching are held; A went to the first target and is not handed
        // to the second.
        log.attachTarget(nullptr);
        log.addLog(QStringLiteral("B"));
        QCOMPARE(first.lines, QStringList{QStringLiteral("A")});

        RecordingLogTarget second;
        log.attachTarget(&second);
        QCOMPARE(second.lines, QStringList{QStringLiteral("B")});
        log.addLog(QStringLiteral("C"));
        QCOMPARE(second.lines, (QStringList{QStringLiteral("C"), QStringLiteral("B")}));
    }
};

QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
