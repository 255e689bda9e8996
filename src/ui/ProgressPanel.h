#pragma once

#include "ui/RunObserver.h"
#include "util/RunProgress.h"
#include "util/TransferRate.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QMutex>
#include <QTimer>

class CancelFlag;
class QLabel;
class QProgressBar;
class QPushButton;
class Translator;

// The panel that shows a running operation in its window instead of a modal box: the operation, its
// phase, the current file or folder, files and bytes done of the total, the rate and the time left,
// and Cancel. A worker reports far more often than anyone can read: the panel keeps only the latest
// report and shows it on a short timer, so that the window thread stays free for painting and input.
class ProgressPanel : public QFrame, public RunObserver {
    Q_OBJECT
public:
    ProgressPanel(Translator& translator, CancelFlag& cancel, QWidget* parent = nullptr);

    // Shows the panel for an operation (its caption translated already); the texts of the panel
    // are translated here, before the worker starts, so that it never waits for the translator.
    void begin(const QString& operation);
    // Shows what is still pending, then hides the panel.
    void end();

    void runMessage(const QString& message, const QString& status) override;
    void runProgress(const RunProgress& progress) override;
    void runEntryUploaded(int localIndex) override;
    bool runCancelRequested() const override;

    // The report the panel shows at the moment.
    RunProgress shownProgress() const { return shown; }

    QLabel* lblRunOperation;
    QLabel* lblRunPhase;
    QLabel* lblRunItem;
    QLabel* lblRunFiles;
    QLabel* lblRunBytes;
    QLabel* lblRunRate;
    QProgressBar* pbRun;
    QPushButton* btnRunCancel;

signals:
    // Entries that reached the server since the last signal, in the order they did.
    void entriesUploaded(const QList<int>& localIndexes);

private:
    void refresh();
    void showProgress(const RunProgress& progress);
    QString phaseName(RunPhase phase) const;
    QString format(const QString& english, const QVariantList& arguments) const;

    Translator& translator;
    CancelFlag& cancel;
    QTimer repaintTimer;
    QElapsedTimer clock;
    TransferRate rate;
    RunProgress shown;
    bool shownAny = false;

    // Written by the worker, taken by the timer.
    mutable QMutex mutex;
    RunProgress latest;
    bool progressPending = false;
    QString message;
    QString status;
    bool messagePending = false;
    QList<int> uploaded;

    // English text to its translation, taken at begin().
    QHash<QString, QString> texts;
};
