#pragma once

#include "ui/ShellOpen.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
struct AppState;

// The about box: product name, version, a note, a comment line, and Help, which opens the help
// page of the current interface language.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(AppState& state, QWidget* parent = nullptr);

    // Tests answer the opening of the help page here.
    void setDocumentOpener(DocumentOpener opener) { documentOpener = std::move(opener); }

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
    DocumentOpener documentOpener = defaultDocumentOpener();
};

// Shows the about box modally.
void showAboutBox(AppState& state, QWidget* parent = nullptr);
