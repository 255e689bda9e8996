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
    MainStatusBar(AppState& state, QWidget* parent = nullptr);

    // Counts the verdicts of the local list's files again (folders are not counted).
    void showVerdictCounts();
    // Whether the local grid shows only the entries to be uploaded.
    void showFilter(bool filtered);
    // The host, port and folder of a working connection, or that there is none.
    void showConnection();
    // Whether the session's connection is encrypted; no value hides the indicator.
    void showEncryption(std::optional<bool> encrypted);
    // A sentence about the last run, kept until the next one: an English format and its arguments,
    // translated now and again at each change of language.
    void showRunSummary(const QString& format, const QVariantList& arguments);
    // Shows every text in the current language.
    void retranslate();

    QLabel* verdictCountLabel(int position) const { return countLabels.at(static_cast<size_t>(position)); }
    QLabel* lblFilter;
    QLabel* lblRunSummary;
    QLabel* lblConnection;
    QLabel* lblEncryption;

private:
    AppState& state;
    std::array<QLabel*, 6> countLabels{};
    std::array<QLabel*, 6> iconLabels{};
    std::optional<bool> encryption;
    bool filterShown = false;
    QString summaryFormat;
    QVariantList summaryArguments;
};
