/*
 * Opens a local help file in a modal dialog. showHelpPage checks that the file exists, builds a
 * THelpViewer on the stack and blocks in exec until Close is pressed. The window title follows the
 * title of whichever page the browser is showing.
 */
#include "ui/HelpViewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize kStartSize(720, 560);

} // namespace

THelpViewer::THelpViewer(const QString& fileName, const QString& closeCaption, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fHelp"));
    txtHelp = new QTextBrowser(this);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    txtHelp->setOpenExternalLinks(true);
    // The absolute file URL gives relative links inside the page a base to resolve against.
    txtHelp->setSource(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
    // The page's own title names the window, in the page's language.
    setWindowTitle(txtHelp->documentTitle());
    // Following a link inside the viewer loads a new page, and its title replaces the old one.
    connect(txtHelp, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(txtHelp->documentTitle()); });

    btnClose = new QPushButton(closeCaption, this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(txtHelp, 1);
    column->addLayout(buttons);
    resize(kStartSize);
}

bool showHelpPage(const QString& fileName, const QString& closeCaption, QWidget* parent) {
    // A missing path and a folder both fail isFile.
    if (!QFileInfo(fileName).isFile())
        return false;
    THelpViewer viewer(fileName, closeCaption, parent);
    viewer.exec();
    return true;
}
