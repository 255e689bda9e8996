/*
 * Tests the remote folder picker dialog against a pyftpdlib server started once for the whole
 * program. Each test rebuilds a fixed file tree under the server's root and logs a session into a
 * folder, by default /site. It then either shows the picker directly or opens it modally through
 * selectRemoteFolder, with a ModalAction acting on it while it is open. The helpers in the
 * anonymous namespace find rows by entry name and drive them with real mouse clicks and double
 * clicks on the grid's viewport. Checks cover the listing, the path label, the server's current
 * folder, the Select button, the returned path, an error on a vanished folder, and the layout
 * after resizing.
 */
#include "FtpSessionAccess.h"
#include "FtpTestServer.h"
#include "ModalAction.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "ftp/FtpClient.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/GridColumns.h"
#include "ui/RemoteFolderPicker.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Seen from the folder above the session's remote folder /site.
void buildRemoteTree(const QString& root) {
    writeFileBytes(root + QStringLiteral("/top.txt"), "top");
    writeFileBytes(root + QStringLiteral("/other/readme.txt"), "readme");
    writeFileBytes(root + QStringLiteral("/site/index.html"), "<html>");
    // Folders that hold no file are made with mkpath. The others come from writeFileBytes, which
    // this tree relies on to create other/, site/, site/a and site/a/b.
    QDir().mkpath(root + QStringLiteral("/site/empty"));
    writeFileBytes(root + QStringLiteral("/site/a/f.txt"), "f");
    writeFileBytes(root + QStringLiteral("/site/a/b/keep.txt"), "b");
    // site/a then lists b, c and f.txt, and site/empty lists nothing, as browsesDownAndBackUp
    // expects.
    QDir().mkpath(root + QStringLiteral("/site/a/c"));
}

// Removes everything inside path but keeps path itself, so the server's root stays where the
// server serves it. Hidden makes dot entries go too.
void emptyFolder(const QString& path) {
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// The picker's listing when it opens one level above /site: the navigation entry "." first, then
// the root's three entries.
const QStringList kStartNames{".", "other", "site", "top.txt"};

// The names in the picker's own entry order. The tests compare this order row by row, and rowOf
// takes it as row numbers.
QStringList namesOf(const TfSelectFTPFolder& picker) {
    QStringList names;
    for (const TFldList& entry : picker.entries())
        names.append(entry.FName);
    return names;
}

// Gives -1 when the name is not listed; clickRow and doubleClickRow check for that before
// clicking.
int rowOf(const TfSelectFTPFolder& picker, const QString& name) {
    return static_cast<int>(namesOf(picker).indexOf(name));
}

// Aims at column 1 of the row. visualRect gives viewport coordinates, which is why the clicks
// below are sent to the viewport.
QPoint rowCentre(const TfSelectFTPFolder& picker, int row) {
    return picker.sgFTPFolders->visualRect(picker.sgFTPFolders->model()->index(row, 1)).center();
}

void clickRow(TfSelectFTPFolder& picker, const QString& name) {
    const int row = rowOf(picker, name);
    // On failure QVERIFY2 returns from this helper only. The failure is still recorded against the
    // running test.
    QVERIFY2(row >= 0, qPrintable(name));
    QTest::mouseClick(picker.sgFTPFolders->viewport(), Qt::LeftButton, {}, rowCentre(picker, row));
}

// A double click begins with a click, which makes the row the current one.
void doubleClickRow(TfSelectFTPFolder& picker, const QString& name) {
    const int row = rowOf(picker, name);
    QVERIFY2(row >= 0, qPrintable(name));
    const QPoint centre = rowCentre(picker, row);
    QTest::mouseClick(picker.sgFTPFolders->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(picker.sgFTPFolders->viewport(), Qt::LeftButton, {}, centre);
}

// Enters each named folder in turn, so each name must be in the listing shown after the one
// before.
void openFolders(TfSelectFTPFolder& picker, const QStringList& names) {
    for (const QString& name : names)
        doubleClickRow(picker, name);
}

} // namespace

class RemoteFolderPickerTest : public QObject {
    Q_OBJECT

private:
    // pyftpdlib alone: the picker needs no more than CWD, CDUP, PWD and listings, and the vsftpd
    // fixture shares one system user's password with every other test program running at the time.
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};
    // Records the message boxes the picker raises. connectedState clears it, so each test counts
    // only its own.
    RecordingUserInterface ui;

    // A session logged in and in its folder (/site unless given), the way a connection check leaves it.
    std::unique_ptr<AppState> connectedState(const QString& folder = QStringLiteral("/site")) {
        // The server and its root are shared by every test, and some tests delete or add folders
        // there, so the tree is rebuilt from nothing each time.
        emptyFolder(server.rootPath());
        buildRemoteTree(server.rootPath());
        ui.messageBoxes.clear();
        auto state = std::make_unique<AppState>(ui, remoteSessionFactory());
        state->settings.FTPParams = server.params(folder);
        // The session is made and run here directly. qFatal ends the whole program if it did not
        // reach FCOK, since no picker test can run without a logged-in session.
        state->FTPSession = std::make_unique<TFTPNonThrd>(state->translator, ui, state->settings.FTPParams);
        state->FTPSession->Execute();
        if (state->FTPSession->FTPConnectionState() != FCOK)
            qFatal("the test server refused the session: %d %s", state->FTPSession->FTPConnectionState(),
                   qPrintable(state->FTPSession->FTErrorMessage()));
        return state;
    }

    // Waits until the window is exposed, so that the row rectangles used for clicks are real
    // geometry.
    std::unique_ptr<TfSelectFTPFolder> shownPicker(AppState& state) {
        auto picker = std::make_unique<TfSelectFTPFolder>(state);
        picker->show();
        if (!QTest::qWaitForWindowExposed(picker.get()))
            qFatal("the picker was not shown");
        return picker;
    }

    // The folder the session itself reports as the server's current one, which tests compare with
    // the picker's path label.
    QString serverFolder(AppState& state) { return state.FTPSession->currentFolder(); }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { server.stop(); }

    void opensOneLevelAboveTheSessionsFolder() {
        auto state = connectedState();
        auto picker = shownPicker(*state);

        QCOMPARE(picker->windowTitle(), QStringLiteral("Select FTP Folder"));
        // Showing the picker has already moved the server one level above /site.
        QCOMPARE(serverFolder(*state), QStringLiteral("/"));
        QCOMPARE(namesOf(*picker), kStartNames);
        const TFldList& navigation = picker->entries().at(0);
        QVERIFY(navigation.isDirectory());
        QCOMPARE(navigation.FsrcType, tRemote);
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/"));
        QCOMPARE(picker->sgFTPFolders->model()->rowCount(), 4);
        // Nothing is highlighted yet, but Select is enabled because it then takes the folder
        // shown.
        QVERIFY(picker->sgFTPFolders->selectionModel()->selectedRows().isEmpty());
        QVERIFY(picker->btnSelect->isEnabled());
        // The size and the folder columns stay out of sight.
        QVERIFY(picker->sgFTPFolders->isColumnHidden(2));
        QVERIFY(picker->sgFTPFolders->isColumnHidden(4));
        QCOMPARE(picker->sgFTPFolders->model()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("ModifiedDate"));
        QVERIFY(ui.messageBoxes.isEmpty());
    }

    void browsesDownAndBackUp() {
        auto state = connectedState();
        auto picker = shownPicker(*state);

        doubleClickRow(*picker, QStringLiteral("site"));
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/site"));
        QCOMPARE(namesOf(*picker), (QStringList{"..", "a", "empty", "index.html"}));
        // The ".." entry's folder id names the folder being shown, not its parent.
        QCOMPARE(state->FolderTable.getFolderName(picker->entries().at(0).FldID), QStringLiteral("/site"));

        doubleClickRow(*picker, QStringLiteral("a"));
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/site/a"));
        QCOMPARE(namesOf(*picker), (QStringList{"..", "b", "c", "f.txt"}));
        QCOMPARE(serverFolder(*state), QStringLiteral("/site/a"));

        doubleClickRow(*picker, QStringLiteral(".."));
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/site"));
        QCOMPARE(namesOf(*picker), (QStringList{"..", "a", "empty", "index.html"}));
        QCOMPARE(serverFolder(*state), QStringLiteral("/site"));

        doubleClickRow(*picker, QStringLiteral("empty"));
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/site/empty"));
        // An empty folder lists only the way back up.
        QCOMPARE(namesOf(*picker), QStringList{".."});

        // Back at the start the navigation entry is "." again.
        doubleClickRow(*picker, QStringLiteral(".."));
        // Two steps up from /site/empty: first to /site, then to /.
        doubleClickRow(*picker, QStringLiteral(".."));
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/"));
        QCOMPARE(namesOf(*picker), kStartNames);
        QVERIFY(ui.messageBoxes.isEmpty());
    }

    void doubleClickOnAFileOrOnThisFolderChangesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << "top.txt";
        QTest::newRow("this folder") << ".";
    }
    void doubleClickOnAFileOrOnThisFolderChangesNothing() {
        QFETCH(QString, name);
        auto state = connectedState();
        auto picker = shownPicker(*state);
        // A snapshot of the FTP commands sent so far. Equal counts afterwards mean the double
        // click sent nothing to the server.
        const QHash<QString, int> commandsBefore = ftpClientOf(*state->FTPSession).commandCounts();

        doubleClickRow(*picker, name);

        QCOMPARE(ftpClientOf(*state->FTPSession).commandCounts(), commandsBefore);
        QCOMPARE(namesOf(*picker), kStartNames);
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/"));
    }

    void clickingARowEnablesSelectForFoldersOnly() {
        auto state = connectedState();
        auto picker = shownPicker(*state);
        clickRow(*picker, QStringLiteral("top.txt"));
        QVERIFY(!picker->btnSelect->isEnabled());
        clickRow(*picker, QStringLiteral("site"));
        QVERIFY(picker->btnSelect->isEnabled());
        clickRow(*picker, QStringLiteral("top.txt"));
        // From top.txt, Up moves the current row to site, and the keyboard path must enable Select
        // just as a click does.
        QTest::keyClick(picker->sgFTPFolders, Qt::Key_Up);
        QVERIFY(picker->btnSelect->isEnabled());
    }

    // Select takes the highlighted sub-folder, else the folder shown ("." and ".." stand for it). The
    // paths are the server's, also when the picker starts below the top. "-" selects with nothing
    // highlighted; an empty choice closes the picker.
    void selectReturnsThePathOfTheChosenRow_data() {
        QTest::addColumn<QString>("sessionFolder");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("result");
        const QString site = QStringLiteral("/site");
        const QString siteA = QStringLiteral("/site/a");
        QTest::newRow("this folder at the start") << site << QStringList() << "."
                                                  << "/";
        QTest::newRow("nothing highlighted at the start") << site << QStringList() << "-"
                                                          << "/";
        QTest::newRow("a folder two levels down") << site << QStringList{"site", "a"} << "c"
                                                  << "/site/a/c";
        QTest::newRow("the parent inside a folder") << site << QStringList{"site"} << ".."
                                                    << "/site";
        QTest::newRow("a folder entered, nothing highlighted") << site << QStringList{"site"} << "-"
                                                               << "/site";
        QTest::newRow("two folders entered, nothing highlighted") << site << QStringList{"site", "a"} << "-"
                                                                  << "/site/a";
        // Closing without a choice hands back the value passed to selectRemoteFolder, "/kept".
        QTest::newRow("closed without a choice") << site << QStringList{"site"} << ""
                                                 << "/kept";
        // Starting in /site/a, the picker shows /site, so "empty" is a child of /site. The path is
        // still given from the server's root.
        QTest::newRow("started below the top, a folder") << siteA << QStringList() << "empty"
                                                         << "/site/empty";
        QTest::newRow("started below the top, this folder") << siteA << QStringList() << "-"
                                                            << "/site";
        // After entering a, ".." stands for the folder shown, /site/a, not for its parent.
        QTest::newRow("started below the top, the parent") << siteA << QStringList{"a"} << ".."
                                                           << "/site/a";
    }
    void selectReturnsThePathOfTheChosenRow() {
        QFETCH(QString, sessionFolder);
        QFETCH(QStringList, opened);
        QFETCH(QString, chosen);
        QFETCH(QString, result);
        auto state = connectedState(sessionFolder);
        ModalAction action([&](QWidget* dialog) {
            auto* picker = qobject_cast<TfSelectFTPFolder*>(dialog);
            QVERIFY(picker);
            openFolders(*picker, opened);
            // Close ends the dialog at once. Select is never pressed in this case.
            if (chosen.isEmpty()) {
                QTest::mouseClick(picker->btnClose, Qt::LeftButton);
                return;
            }
            if (chosen != u"-")
                clickRow(*picker, chosen);
            QTest::mouseClick(picker->btnSelect, Qt::LeftButton);
            // Select must also close the modal picker, or selectRemoteFolder would not return.
            QVERIFY(!picker->isVisible());
        });
        // "/kept" is the current value. The expected result differs from it in every case except
        // the one closed with Close.
        QCOMPARE(selectRemoteFolder(*state, QStringLiteral("/kept")), result);
        QVERIFY(action.opened);
    }

    // The row the user double-clicked holds another entry once the folder is entered (a file, "..",
    // a sibling, or nothing): nothing is highlighted then, and Select takes the folder entered.
    void selectAfterADoubleClickTakesTheFolderEntered_data() {
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("result");
        QTest::newRow("a file would be in the row") << QStringList() << "other" << "/other";
        QTest::newRow("the parent would be in the row") << QStringList() << "site" << "/site";
        QTest::newRow("fewer rows than the row number") << QStringList{"site"} << "empty" << "/site/empty";
        QTest::newRow("a sibling would be in the row") << QStringList{"site"} << "a" << "/site/a";
        QTest::newRow("back up to the top") << QStringList{"site"} << ".." << "/";
    }
    void selectAfterADoubleClickTakesTheFolderEntered() {
        QFETCH(QStringList, opened);
        QFETCH(QString, entered);
        QFETCH(QString, result);
        auto state = connectedState();
        auto picker = shownPicker(*state);
        openFolders(*picker, opened);
        doubleClickRow(*picker, entered);

        // Entering a folder must leave no selection, whatever now sits in the double-clicked row.
        // Select then takes the shown folder, which pnlFolder names.
        QVERIFY(picker->sgFTPFolders->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(picker->pnlFolder->text(), result);
        QVERIFY(picker->btnSelect->isEnabled());
        QTest::mouseClick(picker->btnSelect, Qt::LeftButton);
        // Select accepts the dialog, and folderPath reports the folder shown.
        QCOMPARE(picker->result(), int(QDialog::Accepted));
        QCOMPARE(picker->folderPath(), result);
    }

    void aFolderThatCannotBeEnteredLeavesPathAndServerTogether() {
        auto state = connectedState();
        auto picker = shownPicker(*state);
        // Gone between the listing and the double click.
        QVERIFY(QDir(server.rootPath() + QStringLiteral("/site")).removeRecursively());

        doubleClickRow(*picker, QStringLiteral("site"));

        // Entering the vanished folder raises exactly one error box.
        QCOMPARE(ui.messageBoxes.size(), 1);
        QCOMPARE(ui.messageBoxes.at(0).kind, mtError);
        // The path label, the listing and the server's folder all stay at "/", so nothing
        // half-entered is left behind.
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/"));
        QCOMPARE(namesOf(*picker), kStartNames);
        QCOMPARE(serverFolder(*state), QStringLiteral("/"));
        // The path still matches the server, so going on from here names the right folders.
        QVERIFY(QDir().mkpath(server.rootPath() + QStringLiteral("/site/again")));
        doubleClickRow(*picker, QStringLiteral("site"));
        QCOMPARE(picker->pnlFolder->text(), QStringLiteral("/site"));
        // Once recreated, site holds only the new folder, again.
        QCOMPARE(namesOf(*picker), (QStringList{"..", "again"}));
        QCOMPARE(serverFolder(*state), QStringLiteral("/site"));
    }

    // A picker leaves the server where the user browsed to; the next one must still start from the
    // folder above the session's folder, or its paths would name other folders.
    void aSecondPickerStartsWhereTheFirstDid() {
        auto state = connectedState();
        ModalAction first([&](QWidget* dialog) {
            auto* picker = qobject_cast<TfSelectFTPFolder*>(dialog);
            QVERIFY(picker);
            openFolders(*picker, {QStringLiteral("site"), QStringLiteral("a")});
            clickRow(*picker, QStringLiteral("b"));
            QTest::mouseClick(picker->btnSelect, Qt::LeftButton);
        });
        // The first picker returns the path chosen inside /site/a.
        QCOMPARE(selectRemoteFolder(*state, QString()), QStringLiteral("/site/a/b"));
        // After selectRemoteFolder returns, the server is back in the session's folder.
        QCOMPARE(serverFolder(*state), QStringLiteral("/site"));

        QStringList secondStart;
        ModalAction second([&](QWidget* dialog) {
            auto* picker = qobject_cast<TfSelectFTPFolder*>(dialog);
            QVERIFY(picker);
            secondStart = namesOf(*picker);
            openFolders(*picker, {QStringLiteral("site")});
            clickRow(*picker, QStringLiteral("empty"));
            QTest::mouseClick(picker->btnSelect, Qt::LeftButton);
        });
        QCOMPARE(selectRemoteFolder(*state, QString()), QStringLiteral("/site/empty"));
        // The second picker still opened one level above /site, with the same listing as the
        // first.
        QCOMPARE(secondStart, kStartNames);
    }

    void resizingKeepsButtonsAndNameColumnInPlace_data() {
        QTest::addColumn<QSize>("size");
        // The layout expected at the size the dialog is designed for.
        QTest::newRow("designed size") << QSize(750, 459);
        QTest::newRow("larger") << QSize(1100, 700);
        QTest::newRow("smaller") << QSize(520, 330);
    }
    void resizingKeepsButtonsAndNameColumnInPlace() {
        QFETCH(QSize, size);
        auto state = connectedState();
        auto picker = shownPicker(*state);
        picker->resize(size);
        // The window manager may apply the resize later, so the size is polled until it matches.
        QTRY_COMPARE(picker->size(), size);

        const QRect select = picker->btnSelect->geometry();
        const QRect close = picker->btnClose->geometry();
        // Select's right edge sits 10 pixels in from the dialog's right edge.
        QCOMPARE(select.right() + 1, size.width() - 10);
        QCOMPARE(close.x(), select.x());
        // Close stays 60 pixels above the bottom, on Select's x, with Select 40 pixels above it.
        QCOMPARE(close.y(), size.height() - 60);
        QCOMPARE(select.y(), close.y() - 40);
        // The grid ends 10 pixels left of the buttons.
        QCOMPARE(picker->sgFTPFolders->geometry().right() + 1, select.x() - 10);
        QCOMPARE(picker->sgFTPFolders->horizontalHeader()->sectionSize(0), 40);
        QCOMPARE(picker->sgFTPFolders->horizontalHeader()->sectionSize(3), 150);
        // Columns 2 and 4 are hidden, and columns 0 and 3 keep 40 and 150. The shown columns fill
        // the viewport exactly, so column 1 takes all the remaining width at every size.
        QCOMPARE(gridColumnsWidth(picker->sgFTPFolders), picker->sgFTPFolders->viewport()->width());
    }
};

QTEST_MAIN(RemoteFolderPickerTest)
#include "tst_RemoteFolderPicker.moc"
