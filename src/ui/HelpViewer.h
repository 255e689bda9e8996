#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

// The help pages in a window of the program's own, so that help needs no browser or desktop
// association: links inside the pages are followed here, links to the web go to the browser.
class THelpViewer : public QDialog {
    Q_OBJECT
public:
    // The caption of the Close button comes translated.
    THelpViewer(const QString& fileName, const QString& closeCaption, QWidget* parent = nullptr);

    QTextBrowser* txtHelp;
    QPushButton* btnClose;
};

// Shows the help page modally; a page that does not exist shows nothing. False when nothing was shown.
bool showHelpPage(const QString& fileName, const QString& closeCaption, QWidget* parent = nullptr);
