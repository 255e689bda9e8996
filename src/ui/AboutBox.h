#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
struct AppState;

// The about box: product name, version, a note, a comment line, and Help, which shows the help
// page of the current interface language in a window of the program.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(AppState& state, QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* lblVerNo;
    QLabel* lblNote;
    QLabel* Comments;
    QPushButton* OKButton;
    QPushButton* btnHelp;

public slots:
    void btnHelpClick();

private:
    void FormCreate();

    AppState& state;
};

// Shows the about box modally.
void showAboutBox(AppState& state, QWidget* parent = nullptr);
