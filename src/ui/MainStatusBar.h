#pragma once

#include <QStatusBar>
#include <QVariantList>
#include <array>
#include <optional>

class QLabel;
struct AppState;

// The main window's status bar: how many local entries have each verdict, the last run's summary,
// and the connection (host and folder, and whether it is encrypted once the session can tell).
class MainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    MainStatusBar(AppState& state, QWidget* parent = nullptr);

    // Counts the verdicts of the local list again.
    void showVerdictCounts();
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
    QLabel* lblRunSummary;
    QLabel* lblConnection;
    QLabel* lblEncryption;

private:
    AppState& state;
    std::array<QLabel*, 6> countLabels{};
    std::array<QLabel*, 6> iconLabels{};
    std::optional<bool> encryption;
    QString summaryFormat;
    QVariantList summaryArguments;
};
