/*
 * Keeps the main window's status bar in step with the application state. Verdict counts come from
 * the local file list and the connection text from the remote session, while the filter,
 * encryption and run summary come from what callers pass in. Each show method stores what it was
 * given, so retranslate can rebuild every text from its English source in the current language.
 * Connection texts go through setConnectionText, which raises connectionChanged only when the kind
 * or the wording changes.
 */
#include "ui/MainStatusBar.h"

#include "engine/AppState.h"
#include "translation/MessageFormat.h"
#include "ui/Icons.h"
#include "ui/VerdictTexts.h"
#include "util/Errors.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr int kIconSize = 16;

QString folderShown(const QString& folder) {
    // An empty remote folder is the server's root and shows as "/".
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

// A translation whose placeholders do not fit the arguments falls back to the English sentence: the
// status bar is no place for an error.
QString formatOrEnglish(Translator& translator, const QString& format, const QVariantList& arguments) {
    // formatMessage fills the same arguments into the untranslated format, so a broken translation
    // still gives a readable English line.
    try {
        return translator.formatTranslated(format, arguments);
    } catch (const FormatError&) {
        return formatMessage(format, arguments);
    }
}

} // namespace

MainStatusBar::MainStatusBar(AppState& appState, QWidget* parent) : QStatusBar(parent), state(appState) {
    setObjectName(QStringLiteral("sbMain"));
    setSizeGripEnabled(true);
    auto* counts = new QWidget(this);
    counts->setObjectName(QStringLiteral("pnlVerdictCounts"));
    auto* layout = new QHBoxLayout(counts);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    // Each verdict gets one icon label and one count label, in verdictAt order. Both arrays are
    // indexed by that same position, which retranslate and showVerdictCounts rely on.
    for (int position = 0; position < kVerdictCount; ++position) {
        const QChar verdict = verdictAt(position);
        auto* icon = new QLabel(counts);
        icon->setPixmap(imgListIcon(verdictIconIndex(verdict)).pixmap(kIconSize, kIconSize));
        auto* count = new QLabel(QStringLiteral("0"), counts);
        count->setObjectName(QStringLiteral("lblVerdictCount%1").arg(position));
        layout->addWidget(icon);
        layout->addWidget(count);
        layout->addSpacing(6);
        iconLabels.at(static_cast<size_t>(position)) = icon;
        countLabels.at(static_cast<size_t>(position)) = count;
    }
    // The remote side's own count: what a removal could take away.
    lblOnlyOnServerIcon = new QLabel(counts);
    lblOnlyOnServerIcon->setPixmap(imgListIcon(iconOnlyOnServer).pixmap(kIconSize, kIconSize));
    lblOnlyOnServerCount = new QLabel(QStringLiteral("0"), counts);
    lblOnlyOnServerCount->setObjectName(QStringLiteral("lblOnlyOnServerCount"));
    layout->addWidget(lblOnlyOnServerIcon);
    layout->addWidget(lblOnlyOnServerCount);
    // The counts panel is a normal widget, not a permanent one, so a temporary status message can
    // cover it, unlike the connection labels on the right.
    addWidget(counts);

    // Shown while the local grid hides the files that need no upload, so that a short grid is not
    // taken for a short folder.
    lblFilter = new QLabel(this);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    lblFilter->hide();
    addWidget(lblFilter);

    lblRunSummary = new QLabel(this);
    lblRunSummary->setObjectName(QStringLiteral("lblRunSummary"));
    // Stretch factor 1 gives the summary the free width between the counts and the permanent
    // labels.
    addWidget(lblRunSummary, 1);

    // The connection's encryption shows here once the session can tell it.
    lblEncryption = new QLabel(this);
    lblEncryption->setObjectName(QStringLiteral("lblEncryption"));
    lblEncryption->hide();
    addPermanentWidget(lblEncryption);

    lblConnection = new QLabel(this);
    lblConnection->setObjectName(QStringLiteral("lblConnection"));
    addPermanentWidget(lblConnection);
    // retranslate fills the tooltips and the filter, connection, encryption and summary labels for
    // the first time from the member defaults. Because of this, the session must already exist
    // when the bar is built.
    retranslate();
}

void MainStatusBar::showVerdictCounts() {
    // Counts start at zero, and an entry whose Action matches no verdict adds to none. For
    // example, files marked N, N and = plus a folder marked N give 2 under N and 1 under =.
    std::array<int, kVerdictCount> counts{};
    // Folders carry verdicts of their dates, which say nothing a user acts on.
    for (const TFldList& entry : state.LocalFileList) {
        if (entry.isDirectory())
            continue;
        for (int position = 0; position < kVerdictCount; ++position)
            if (entry.Action == verdictAt(position))
                ++counts.at(static_cast<size_t>(position));
    }
    for (int position = 0; position < kVerdictCount; ++position)
        countLabels.at(static_cast<size_t>(position))
            ->setText(QString::number(counts.at(static_cast<size_t>(position))));
}

void MainStatusBar::showOnlyOnServerCount(int count) {
    lblOnlyOnServerCount->setText(QString::number(count));
}

void MainStatusBar::showFilter(bool filtered) {
    filterShown = filtered;
    lblFilter->setVisible(filtered);
    lblFilter->setText(state.translator.translateText(QStringLiteral("Filter: only files to be uploaded")));
}

void MainStatusBar::showConnection() {
    Translator& translator = state.translator;
    const RemoteSession& session = *state.FTPSession;
    const TFTPConnectionParams& params = session.FTPConnectionParams();
    // The connection the server closed (an idle timeout, a restart) is not there any more, even
    // though the next command logs in again.
    const bool open = session.isConnected();
    // The missing-folder state is checked before the open flag, so it still shows when the
    // connection has since dropped.
    if (session.FTPConnectionState() == FCInitDirNOTExists) {
        setConnectionText(ConnectionShown::folderMissing,
                          formatOrEnglish(translator, QStringLiteral("The remote folder %s does not exist"),
                                          {params.RemoteFolder}));
        return;
    }
    // Any other session state, or a closed connection under FCOK, reads as not connected.
    if (session.FTPConnectionState() != FCOK || !open) {
        setConnectionText(ConnectionShown::notConnected,
                          translator.translateText(QStringLiteral("Not connected")));
        return;
    }
    // With Host "srv", Port 21 and an empty RemoteFolder, the text becomes "Connected to srv:21,
    // folder /".
    setConnectionText(ConnectionShown::connected,
                      formatOrEnglish(translator, QStringLiteral("Connected to %s, folder %s"),
                                      {QStringLiteral("%1:%2").arg(params.Host).arg(params.Port),
                                       folderShown(params.RemoteFolder)}));
}

void MainStatusBar::showReconnecting() {
    setConnectionText(ConnectionShown::reconnecting,
                      state.translator.translateText(QStringLiteral("Reconnecting to the FTP server")));
}

void MainStatusBar::setConnectionText(ConnectionShown now, const QString& text) {
    // The window's one-second watch calls showConnection over and over. Comparing both kind and
    // text limits connectionChanged to real changes, including a new wording of the same kind
    // after a language switch.
    const bool changed = now != shown || text != lblConnection->text();
    shown = now;
    lblConnection->setText(text);
    if (changed)
        emit connectionChanged(now);
}

void MainStatusBar::showEncryption(std::optional<bool> encrypted) {
    // Kept so that retranslate can show it again in a new language.
    encryption = encrypted;
    lblEncryption->setVisible(encrypted.has_value());
    if (encrypted.has_value())
        lblEncryption->setText(state.translator.translateText(*encrypted ? QStringLiteral("Encrypted")
                                                                         : QStringLiteral("Not encrypted")));
}

void MainStatusBar::showRunSummary(const QString& format, const QVariantList& arguments) {
    // Stored before the empty check, so an empty format also stays cleared across retranslate.
    summaryFormat = format;
    summaryArguments = arguments;
    if (format.isEmpty()) {
        lblRunSummary->clear();
        return;
    }
    lblRunSummary->setText(formatOrEnglish(state.translator, format, arguments));
}

void MainStatusBar::retranslate() {
    for (int position = 0; position < kVerdictCount; ++position) {
        const QString meaning = state.translator.translateText(verdictMeaning(verdictAt(position)));
        iconLabels.at(static_cast<size_t>(position))->setToolTip(meaning);
        countLabels.at(static_cast<size_t>(position))->setToolTip(meaning);
    }
    const QString onlyOnServer = state.translator.translateText(QStringLiteral("Only on the server"));
    lblOnlyOnServerIcon->setToolTip(onlyOnServer);
    lblOnlyOnServerCount->setToolTip(onlyOnServer);
    // Each show method is called again with its stored value, which redoes the translation without
    // changing what is shown.
    showFilter(filterShown);
    // Reconnecting is replayed as it is, because showConnection would read a session that an
    // operation may still be using.
    if (shown == ConnectionShown::reconnecting)
        showReconnecting();
    else
        showConnection();
    showEncryption(encryption);
    showRunSummary(summaryFormat, summaryArguments);
}
