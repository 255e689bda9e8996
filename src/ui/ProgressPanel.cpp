/*
 * Shows a running operation in a panel and keeps the worker thread apart from the window thread.
 * The worker's calls (runMessage, runProgress, runEntryUploaded) only store values under the mutex
 * and set pending flags. A 100 ms timer on the window thread calls refresh, which takes those
 * values under the lock and then updates the labels, bar and rate outside it. begin must come
 * before the worker starts: it builds the table of translated texts, drops what a previous run
 * left, and starts the clock, the rate and the timer. end stops the timer, shows what is still
 * pending, and hides the panel.
 */
#include "ui/ProgressPanel.h"

#include "translation/MessageFormat.h"
#include "translation/Translator.h"
#include "util/CancelFlag.h"
#include "util/Errors.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Often enough to look live, seldom enough to cost the window thread nothing.
constexpr int kRepaintIntervalMs = 100;

// phaseName indexes this array by the RunPhase value, so the entries must follow the enum's order;
// a phase past the end shows an empty label.
const char* const kPhaseNames[] = {
    "Connecting to the FTP server",
    "Listing the remote folders",
    "Fetching the files to be replaced",
    "Writing the backup archive",
    "Uploading",
    "Putting the archived files back",
    "Reloading the lists",
    "Listing the remote folders again: their list is over a minute old",
    "Removing what is only on the server",
};
// Each string is both a key into texts and the English fallback; begin translates every one of
// them.
const char* const kFilesOfTotal = "%d of %d files";
const char* const kEntriesFound = "%d entries found";
const char* const kBytesOfTotal = "%s of %s";
const char* const kRateAndTimeLeft = "%s/s, %s left";
const char* const kCancel = "Cancel";

// Plain text, so that a file name containing markup is shown as it stands.
QLabel* addLabel(QGridLayout* grid, const char* name, int row, int column, int columnSpan = 1) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    grid->addWidget(label, row, column, 1, columnSpan);
    return label;
}

// Minutes are not wrapped into hours: 125 gives "2:05" and 3725 gives "62:05".
QString timeText(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

ProgressPanel::ProgressPanel(Translator& translator, CancelFlag& cancel, QWidget* parent)
    : QFrame(parent), translator(translator), cancel(cancel) {
    setObjectName(QStringLiteral("pnlRun"));
    setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(this);
    lblRunOperation = addLabel(grid, "lblRunOperation", 0, 0);
    QFont bold = lblRunOperation->font();
    bold.setBold(true);
    lblRunOperation->setFont(bold);
    lblRunPhase = addLabel(grid, "lblRunPhase", 0, 1);
    lblRunFiles = addLabel(grid, "lblRunFiles", 0, 2);
    lblRunBytes = addLabel(grid, "lblRunBytes", 0, 3);
    lblRunRate = addLabel(grid, "lblRunRate", 0, 4);
    lblRunItem = addLabel(grid, "lblRunItem", 1, 0, 4);
    // A long path must not widen the window.
    lblRunItem->setMinimumWidth(1);
    lblRunItem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pbRun = new QProgressBar;
    pbRun->setObjectName(QStringLiteral("pbRun"));
    pbRun->setTextVisible(false);
    pbRun->setMaximumHeight(12);
    grid->addWidget(pbRun, 1, 4);
    btnRunCancel = new QPushButton;
    btnRunCancel->setObjectName(QStringLiteral("btnRunCancel"));
    grid->addWidget(btnRunCancel, 0, 5, 2, 1);
    grid->setColumnStretch(1, 1);
    // The button is disabled so that Cancel is requested only once; showProgress enables it again
    // when the reload phase begins.
    connect(btnRunCancel, &QPushButton::clicked, this, [this] {
        this->cancel.request();
        btnRunCancel->setEnabled(false);
    });
    repaintTimer.setInterval(kRepaintIntervalMs);
    connect(&repaintTimer, &QTimer::timeout, this, &ProgressPanel::refresh);
    hide();
}

void ProgressPanel::begin(const QString& operation) {
    texts.clear();
    for (const char* english : kPhaseNames)
        texts.insert(QLatin1String(english), translator.translateText(QLatin1String(english)));
    for (const char* english : {kFilesOfTotal, kEntriesFound, kBytesOfTotal, kRateAndTimeLeft, kCancel})
        texts.insert(QLatin1String(english), translator.translateText(QLatin1String(english)));
    {
        // Clearing the leftovers of the previous run keeps stale indexes from being emitted and an
        // old report from being shown in this run.
        const QMutexLocker lock(&mutex);
        progressPending = messagePending = false;
        uploaded.clear();
    }
    shown = RunProgress();
    shownAny = false;
    lblRunOperation->setText(operation);
    for (QLabel* label : {lblRunPhase, lblRunItem, lblRunFiles, lblRunBytes, lblRunRate})
        label->clear();
    // A range of 0..0 shows a busy bar until the first report gives a total.
    pbRun->setRange(0, 0);
    btnRunCancel->setText(texts.value(QLatin1String(kCancel)));
    btnRunCancel->setEnabled(true);
    clock.start();
    rate.start(0);
    show();
    repaintTimer.start();
}

void ProgressPanel::end() {
    repaintTimer.stop();
    refresh();
    hide();
}

// An empty message keeps the current phase text, but the status line is always replaced, even by
// an empty one.
void ProgressPanel::runMessage(const QString& newMessage, const QString& newStatus) {
    const QMutexLocker lock(&mutex);
    if (!newMessage.isEmpty())
        message = newMessage;
    status = newStatus;
    messagePending = true;
}

// Only the newest report is kept; any report the timer has not shown yet is dropped.
void ProgressPanel::runProgress(const RunProgress& progress) {
    const QMutexLocker lock(&mutex);
    latest = progress;
    progressPending = true;
}

// Unlike progress reports, indexes accumulate between ticks, so that none is lost.
void ProgressPanel::runEntryUploaded(int localIndex) {
    const QMutexLocker lock(&mutex);
    uploaded.append(localIndex);
}

bool ProgressPanel::runCancelRequested() const {
    return cancel.requested();
}

// Takes what the worker left since the last tick; the worker waits at most for a copy.
void ProgressPanel::refresh() {
    RunProgress progress;
    bool hasProgress = false;
    QString newMessage;
    QString newStatus;
    bool hasMessage = false;
    QList<int> done;
    {
        const QMutexLocker lock(&mutex);
        // The swap reads the flag and resets it to false in one step, while the lock is held.
        std::swap(hasProgress, progressPending);
        progress = latest;
        std::swap(hasMessage, messagePending);
        newMessage = message;
        newStatus = status;
        done.swap(uploaded);
    }
    if (hasMessage) {
        lblRunPhase->setText(newMessage);
        lblRunItem->setText(newStatus);
    }
    if (hasProgress)
        showProgress(progress);
    // The signal is emitted after the lock is released, so a slow slot never blocks the worker.
    if (!done.isEmpty())
        emit entriesUploaded(done);
}

void ProgressPanel::showProgress(const RunProgress& progress) {
    const qint64 now = clock.elapsed();
    // Each phase counts its own bytes: the rate starts anew with it.
    if (!shownAny || progress.phase != shown.phase)
        rate.start(now, progress.bytesDone);
    else
        rate.update(now, progress.bytesDone);
    // The reload after a cancelled run can be cancelled in turn: the button is offered again.
    if (progress.phase == RunPhase::reloading && shown.phase != RunPhase::reloading && !cancel.requested())
        btnRunCancel->setEnabled(true);
    shown = progress;
    shownAny = true;
    lblRunPhase->setText(phaseName(progress.phase));
    lblRunItem->setText(progress.item);
    // While listing, no total is known, so only the count of entries found is shown.
    if (progress.phase == RunPhase::listing || progress.phase == RunPhase::relisting)
        lblRunFiles->setText(format(QLatin1String(kEntriesFound), {progress.itemsDone}));
    else if (progress.itemsTotal > 0)
        lblRunFiles->setText(format(QLatin1String(kFilesOfTotal), {progress.itemsDone, progress.itemsTotal}));
    else
        lblRunFiles->clear();
    const QLocale locale;
    if (progress.bytesTotal > 0) {
        lblRunBytes->setText(format(QLatin1String(kBytesOfTotal), {locale.formattedDataSize(progress.bytesDone),
                                                                   locale.formattedDataSize(progress.bytesTotal)}));
        const qint64 left = rate.secondsLeft(progress.bytesTotal);
        lblRunRate->setText(left < 0 ? QString()
                                     : format(QLatin1String(kRateAndTimeLeft),
                                              {locale.formattedDataSize(qint64(rate.bytesPerSecond())),
                                               timeText(left)}));
    } else {
        lblRunBytes->clear();
        lblRunRate->clear();
    }
    // The bar follows the bytes where they are known, else the files; a busy bar otherwise.
    const qint64 total = progress.bytesTotal > 0 ? progress.bytesTotal : progress.itemsTotal;
    const qint64 doneSoFar = progress.bytesTotal > 0 ? progress.bytesDone : progress.itemsDone;
    constexpr int kBarSteps = 1000;
    // Multiplying before dividing keeps precision: 3 MB done of 12 MB gives 3·1000/12 = 250, a
    // quarter of the bar. The clamp keeps an overshooting count within range, and the listing
    // phases stay busy.
    if (total > 0 && progress.phase != RunPhase::listing && progress.phase != RunPhase::relisting) {
        pbRun->setRange(0, kBarSteps);
        pbRun->setValue(int(std::clamp<qint64>(doneSoFar * kBarSteps / total, 0, kBarSteps)));
    } else {
        pbRun->setRange(0, 0);
    }
}

QString ProgressPanel::phaseName(RunPhase phase) const {
    const auto index = static_cast<size_t>(phase);
    if (index >= std::size(kPhaseNames))
        return QString();
    return texts.value(QLatin1String(kPhaseNames[index]));
}

// A translation that does not fit its placeholders shows the English text instead.
QString ProgressPanel::format(const QString& english, const QVariantList& arguments) const {
    // A text missing from the table falls back to English. If even the chosen text fails to
    // format, the label is left empty rather than letting the error reach the timer.
    const QString translated = texts.value(english, english);
    try {
        return formatMessage(placeholdersMatch(english, translated) ? translated : english, arguments);
    } catch (const FormatError&) {
        return QString();
    }
}
