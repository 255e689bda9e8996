#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class Translator;

// A question before a run that changes the server: what it will do and the files it touches.
// Texts arrive translated.
struct RunQuestion {
    QString caption;
    QString question;
    QStringList items;
    // Offers "Don't ask again" below the list.
    bool offerDontAskAgain = false;
};

struct RunAnswer {
    bool confirmed = false;
    bool dontAskAgain = false;
};

// Asks a RunQuestion; tests put an answer of their own in its place.
using RunConfirmation = std::function<RunAnswer(const RunQuestion& question)>;

// The dialog: the question, the files in a scrollable list, perhaps "Don't ask again", then Yes
// and No, No being the default so that a careless Enter starts nothing.
class ConfirmRunDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmRunDialog(Translator& translator, const RunQuestion& question, QWidget* parent = nullptr);

    RunAnswer answer() const;

    QLabel* lblQuestion;
    QListWidget* lstItems;
    QCheckBox* chkDontAskAgain;
    QPushButton* btnYes;
    QPushButton* btnNo;

private:
    bool dontAskAgainOffered;
};

// Shows the dialog modally over the parent.
RunConfirmation dialogRunConfirmation(Translator& translator, QWidget* parent);
