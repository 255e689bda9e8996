#pragma once

#include <QStatusBar>
#include <QVariantList>
#include <array>
#include <optional>

class QLabel;
struct AppState;

// The main window's status bar: how many local files have each verdict, whether the local grid is
// filtered, the last run's summary, and the connection (host and folder, and whether it is
// encrypted once the session can tell).
class MainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    // What the connection label says.
    enum class ConnectionShown { connected, reconnecting, notConnected, folderMissing };
    Q_ENUM(ConnectionShown)

    MainStatusBar(AppState& state, QWidget* parent = nullptr);

    // Counts the verdicts of the local list's files again (folders are not counted).
    void showVerdictCounts();
    // Whether the local grid shows only the entries to be uploaded.
    void showFilter(bool filtered);
    // How many remote entries have no local counterpart.
    void showOnlyOnServerCount(int count);
    // The connection as the session has it: the host, port and folder of a working connection, a
    // remote folder the server does not have, or that there is none. Reads the session: only while
    // no operation works on it.
    void showConnection();
    // That the session is logging in again; safe to queue from the operation's thread, since it reads
    // nothing of the session. The next showConnection tells how that ended.
    void showReconnecting();
    ConnectionShown connectionShown() const { return shown; }
    // Whether the session's connection is encrypted; no value hides the indicator.
    void showEncryption(std::optional<bool> encrypted);
    // A sentence about the last run, kept until the next one: an English format and its arguments,
    // translated now and again at each change of language.
    void showRunSummary(const QString& format, const QVariantList& arguments);
    // Shows every text in the current language.
    void retranslate();

    QLabel* verdictCountLabel(int position) const { return countLabels.at(static_cast<size_t>(position)); }
    QLabel* lblOnlyOnServerCount;
    QLabel* lblFilter;
    QLabel* lblRunSummary;
    QLabel* lblConnection;
    QLabel* lblEncryption;

signals:
    // Each time the connection label changes what it says.
    void connectionChanged(MainStatusBar::ConnectionShown shown);

private:
    void setConnectionText(ConnectionShown now, const QString& text);

    AppState& state;
    ConnectionShown shown = ConnectionShown::notConnected;
    std::array<QLabel*, 6> countLabels{};
    std::array<QLabel*, 6> iconLabels{};
    QLabel* lblOnlyOnServerIcon;
    std::optional<bool> encryption;
    bool filterShown = false;
    QString summaryFormat;
    QVariantList summaryArguments;
};
