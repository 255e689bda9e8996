/*
 * Drives the main window as a user would and checks what it shows and does. One FtpTestServer,
 * started in initTestCase, is shared by every test. startOnSampleTrees empties the server's folder
 * and lays the sample trees into both a fresh MainWindowFixture and the server, then starts the
 * window. Tests act with synthetic mouse clicks, keys, header clicks, splitter drags and tool-tip
 * events. They read grids, status bar, log, params.txt, user preferences and the server's files.
 * ModalAction answers modal dialogs. askWithTheDialog replaces the fixture's recorded run
 * questions with the real confirmation dialog, so tests that call it see and answer that dialog.
 * Slots ending in _data provide the rows for the slot of the same name.
 */
#include "FtpTestServer.h"
#include "MainWindowFixture.h"
#include "ModalAction.h"
#include "SampleTrees.h"
#include "engine/SevenZipArchive.h"
#include "settings/SettingsFile.h"
#include "ui/FileGridModels.h"
#include "ui/FileGridView.h"
#include "ui/MainStatusBar.h"
#include "ui/SettingsDialog.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

namespace {

// What a tool tip shows when the pointer rests at that place of the widget.
QString toolTipAt(QWidget* widget, const QPoint& position) {
    // Sends the same ToolTip help event Qt sends when the pointer rests, so the widget shows its
    // tip at once, with no hover delay or real mouse. The global position is needed so the tip can
    // be placed on screen.
    QHelpEvent event(QEvent::ToolTip, position, widget->mapToGlobal(position));
    QApplication::sendEvent(widget, &event);
    // An empty string means the widget chose to show no tip at that place.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Turns the legend's HTML into plain text. Each embedded image becomes a U+FFFC object replacement
// character, which the caller strips.
QString plainText(const QString& richText) {
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

// The point is in the header viewport's coordinates. sectionViewportPosition takes scrolling and
// moved sections into account, so the centre is right even after the verdict column is moved.
QPoint sectionCentre(const QHeaderView* header, int section) {
    return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                  header->height() / 2);
}

void clickHeader(QTableView* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sectionCentre(header, column));
}

void clickRow(QTableView* grid, int row) {
    // Aims at logical column 1, the name. visualRect finds where that column stands, even after
    // columns are reordered.
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// The names down a grid, with their folders: "sub/changed.txt".
QStringList shownPaths(const QTableView* grid) {
    QStringList paths;
    const QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row)
        paths.append(model->index(row, 4).data().toString() + model->index(row, 1).data().toString());
    return paths;
}

// Drags the splitter's handle with the left button held, as a hand on the mouse does.
void dragHandle(QSplitter* splitter, const QPoint& by) {
    // A splitter's handle 0 is never shown, so handle 1, between the first and second widget, is
    // the one a user can drag.
    QWidget* handle = splitter->handle(1);
    const QPoint start = handle->rect().center();
    const QPoint end = start + by;
    // Events go straight to the handle, so the drag works with an offscreen platform and without
    // window focus. The press and move carry the held left button. The release reports no held
    // button, as a real release does.
    const auto send = [handle](QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
}

} // namespace

// The main window as people work in it: verdicts they can read, the keyboard, a layout that is
// remembered, sorting, the questions before a run and what it reports after, and "Exclude file".
class MainWindowUsabilityTest : public QObject {
    Q_OBJECT

private:
    FtpTestServer server{FtpTestServer::Kind::Pyftpdlib};

    // With an empty relative path this gives the root followed by "/", the base the sample trees
    // are written under.
    QString remotePath(const QString& relative) const { return server.rootPath() + u'/' + relative; }

    // The program started over the sample trees, after whatever else the test puts in its folder.
    std::unique_ptr<MainWindowFixture>
    startOnSampleTrees(const std::function<void(MainWindowFixture&)>& prepare = {}) {
        // Emptying the shared server's folder first stops uploads from an earlier test changing
        // this test's verdicts.
        emptyFolder(server.rootPath());
        auto bed = std::make_unique<MainWindowFixture>(server.params());
        writeSampleTrees(bed->localPath(QString()), remotePath(QString()));
        // Puts the Slovak translation into the fixture's trans folder, so the language test can
        // switch to it. The source path comes from the build's KESTRUNE_SOURCE_DIR.
        writeFileBytes(bed->path(QStringLiteral("trans/Trans_SK.txt")),
                       readFileBytes(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/Trans_SK.txt")));
        // The callback runs after the sample trees exist and before start(), so its extra files
        // and settings are in the first listing.
        if (prepare)
            prepare(*bed);
        // nullptr on a failed start; callers check it with QVERIFY(bed).
        if (!bed->start())
            return nullptr;
        return bed;
    }

    // The real question dialog, as the program shows it.
    static void askWithTheDialog(MainWindowFixture& bed) {
        // The fixture otherwise records the question in bed->questions and lets the run go on, as
        // keysRunTheirCommands shows. After this call, the real ConfirmRunDialog opens modally and
        // a ModalAction must answer it.
        bed.window().setRunConfirmation(dialogRunConfirmation(bed.state().translator, &bed.window()));
    }

    static QStringList archives(const MainWindowFixture& bed) {
        // Upload All and Roll Back keep their archives as .7z files in Bck. An empty list shows
        // that a rollback used up its archive or that nothing was archived.
        return QDir(bed.path(QStringLiteral("Bck"))).entryList({QStringLiteral("*.7z")}, QDir::Files);
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    // Each row names a file in the sample trees, its folder as shown in the grid, and the tool tip
    // its verdict cell must show. The row names are the verdict symbols.
    void verdictIconsExplainThemselves_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("=") << "same.txt"
                           << ""
                           << "Unchanged";
        QTest::newRow("N") << "new.txt"
                           << ""
                           << "New";
        QTest::newRow(">") << "changed.txt"
                           << "sub/"
                           << "Local file is newer";
        QTest::newRow("<") << "older.txt"
                           << ""
                           << "Server file is newer";
    }
    void verdictIconsExplainThemselves() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, meaning);
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        // Each row gets its own fixture, so verdicts come from a fresh listing of the sample
        // trees.
        FileGridView* grid = bed->window().sgLocal;
        const int row = gridRow(grid, name, folder);
        QVERIFY(row >= 0);
        const QRect cell = grid->visualRect(grid->model()->index(row, colAction));
        // The event goes to the viewport, where the grid's cells are, at the centre of that row's
        // verdict cell.
        QCOMPARE(toolTipAt(grid->viewport(), cell.center()), meaning);
    }

    void actionHeaderCarriesTheLegend() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        QHeaderView* header = bed->window().sgLocal->horizontalHeader();
        // The legend is the tool tip of the verdict column's header section.
        const QString legend = toolTipAt(header->viewport(), sectionCentre(header, colAction));
        // After the images are stripped and empty lines dropped, the text alternates symbol and
        // meaning, then ends with the folder mark's sentence, which has no symbol of its own.
        QStringList lines = plainText(legend).remove(QChar::ObjectReplacementCharacter).split(u'\n');
        lines.removeAll(QString());
        QCOMPARE(lines, (QStringList{"=", "Unchanged", "N", "New", ">", "Local file is newer", "<",
                                     "Server file is newer", "X", "Excluded", "?", "Not determined",
                                     "Something in this folder will be uploaded"}));
        // Every verdict's icon is drawn in the legend, and the folders' mark.
        for (int icon = iconVerdictUnchanged; icon <= iconFolderUploadsBelow; ++icon)
            QVERIFY2(legend.contains(imgListIconPath(icon)), qPrintable(legend));
    }

    // Besides the sample trees, folders whose own verdicts compare dates only, and what lies below:
    //   deep/inner/changed.txt   newer here    ">"    deep/ and deep/inner/ "<" by date: marked
    //   calm/same.txt            as there      "="    calm/ ">" by date: nothing shown
    //   fresh/new.txt            only here     "N"    fresh/ "N": it will be made
    //   skip/x.txt               excluded      "X"    skip/ "X"
    void folderRowsShowWhatHappensBelowThem_data() {
        // Rows name a folder row by its parent folder and name. icon -1 means the cell must show
        // no icon, checked as a null image.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("toolTip");
        const QString below = QStringLiteral("Something in this folder will be uploaded");
        QTest::newRow("a changed file two levels down") << ""
                                                        << "deep" << int(iconFolderUploadsBelow) << below;
        QTest::newRow("a changed file in it") << "deep/"
                                              << "inner" << int(iconFolderUploadsBelow) << below;
        QTest::newRow("a newer folder holding nothing to upload")
            << ""
            << "calm" << -1 << "Nothing in this folder will be uploaded";
        QTest::newRow("a new folder") << ""
                                      << "fresh" << int(iconVerdictNew) << "New";
        QTest::newRow("an excluded folder") << ""
                                            << "skip" << int(iconVerdictExcluded) << "Excluded";
    }
    void folderRowsShowWhatHappensBelowThem() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(int, icon);
        QFETCH(QString, toolTip);
        auto bed = startOnSampleTrees([this](MainWindowFixture& fixture) {
            const QString local = fixture.localPath(QString());
            const QString remote = remotePath(QString());
            // The same file is newer here (sample time 12) than on the server (10), so it gets ">"
            // and both folders above it must carry the mark.
            writeSampleFile(local + QStringLiteral("deep/inner/changed.txt"), "changed here", sampleTime(12));
            writeSampleFile(remote + QStringLiteral("deep/inner/changed.txt"), "original", sampleTime(10));
            writeSampleFile(local + QStringLiteral("calm/same.txt"), "same", sampleTime(10));
            writeSampleFile(remote + QStringLiteral("calm/same.txt"), "same", sampleTime(10));
            writeSampleFile(local + QStringLiteral("fresh/new.txt"), "new", sampleTime(10));
            writeSampleFile(local + QStringLiteral("skip/x.txt"), "x", sampleTime(10));
            // Folder dates are set after the files are written, because creating a file inside a
            // folder changes that folder's modification time.
            for (const char* path : {"deep", "deep/inner"}) {
                // Each local folder is a day older than the server's, so by date alone it would be
                // "<". It is marked only because of the newer file below it.
                setModificationTime(local + QLatin1String(path), sampleTime(10).addDays(-1));
                setModificationTime(remote + QLatin1String(path), sampleTime(10));
            }
            // calm is newer here by date, but its only file is unchanged, so the row shows no icon
            // and its tool tip says nothing will be uploaded.
            setModificationTime(local + QStringLiteral("calm"), sampleTime(12));
            setModificationTime(remote + QStringLiteral("calm"), sampleTime(10));
            AppSettings settings;
            loadSettings(settings, fixture.path(QStringLiteral("params.txt")));
            // The excluded-folder list is written between semicolons, as ";skip;". Exclude file
            // writes it the same way, as ";sub;".
            settings.lExcludedFolders = QStringLiteral(";skip;");
            saveSettings(settings, fixture.path(QStringLiteral("params.txt")));
        });
        QVERIFY(bed);
        FileGridView* grid = bed->window().sgLocal;
        const int row = gridRow(grid, name, folder);
        QVERIFY(row >= 0);
        // cellIcon and iconImage compare what is drawn, so the check covers the decoration the
        // model gives and not just an id.
        const QImage shown = cellIcon(grid, row, colAction);
        QVERIFY(icon >= 0 ? shown == iconImage(imgListIcon(icon)) : shown.isNull());
        const QRect cell = grid->visualRect(grid->model()->index(row, colAction));
        QCOMPARE(toolTipAt(grid->viewport(), cell.center()), toolTip);
        // Files only: "=" same.txt, calm/same.txt; "N" new.txt, fresh/new.txt; ">" the two changed.txt;
        // "<" older.txt; "X" skip/x.txt.
        QStringList counts;
        // The six positions count "=", "N", ">", "<", "X" and "?". This tree gives 2, 2, 2, 1, 1
        // and 0.
        for (int position = 0; position < 6; ++position)
            counts.append(bed->window().sbMain->verdictCountLabel(position)->text());
        QCOMPARE(counts, (QStringList{"2", "2", "2", "1", "1", "0"}));
    }

    // The verdict column stands right after the type, where a narrow window still shows it; a layout
    // stored before (widths by column) neither moves it back nor puts its widths on other columns.
    void verdictColumnStandsAfterTheType_data() {
        // In the stored-layout row, geometry and per-column widths are written into the user
        // preferences before the window starts.
        QTest::addColumn<bool>("storedLayout");
        QTest::newRow("first start") << false;
        QTest::newRow("layout stored by an earlier version") << true;
    }
    void verdictColumnStandsAfterTheType() {
        QFETCH(bool, storedLayout);
        // The extra parentheses matter: without them, bed(TFTPConnectionParams()) would declare a
        // function instead of a fixture.
        MainWindowFixture bed((TFTPConnectionParams()));
        if (storedLayout) {
            QWidget placed;
            // A throwaway widget produces the geometry blob the window reads, here 900×520 at
            // 40,60.
            placed.setGeometry(40, 60, 900, 520);
            const auto preferences = openUserPreferences();
            preferences->setValue(QStringLiteral("mainWindow/geometry"), placed.saveGeometry());
            // Type, Name, Size, ModifiedDate, Folder, Action: widths by the model's columns.
            preferences->setValue(QStringLiteral("mainWindow/sgLocal/columns"),
                                  QVariantList{40, 300, 91, 152, 103, 57});
        }
        QVERIFY(bed.start());
        FileGridView* grid = bed.window().sgLocal;
        QHeaderView* header = grid->horizontalHeader();
        // Only the visual order changes. Logical indices stay as the model has them, so colAction
        // is still the last logical column but shows second.
        QCOMPARE(header->visualIndex(colType), 0);
        QCOMPARE(header->visualIndex(colAction), 1);
        QCOMPARE(header->visualIndex(colName), 2);
        QCOMPARE(grid->model()->headerData(colAction, Qt::Horizontal).toString(), QStringLiteral("Action"));
        if (storedLayout) {
            // Stored widths apply by logical column: Size keeps 91, Folder 103 and Action 57, even
            // though Action now stands second.
            QCOMPARE(header->sectionSize(colSize), 91);
            QCOMPARE(header->sectionSize(colFolder), 103);
            QCOMPARE(header->sectionSize(colAction), 57);
        }
        // The server grid has no verdicts; its columns keep their order.
        for (int column = 0; column < kRemoteGridColumns; ++column)
            QCOMPARE(bed.window().sgRemote->horizontalHeader()->visualIndex(column), column);

        // Too narrow for all columns. The verdict column must still fit within the viewport while
        // the scroll bar stays at 0, so no scrolling is needed to see it.
        bed.window().resize(420, 585);
        // QTRY waits because the header lays out again only after the resize events have been
        // processed.
        QTRY_VERIFY(header->sectionViewportPosition(colAction) + header->sectionSize(colAction) <=
                    grid->viewport()->width());
        QVERIFY(grid->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(grid->horizontalScrollBar()->value(), 0);
    }

    // With the filter on, the status bar and the grid's corner say so; off, both say nothing.
    void anActiveFilterIsShownInTheStatusBarAndTheGridCorner() {
        // Each trigger of MIShowItemsSel switches between every entry and only the entries to be
        // uploaded.
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        QLabel* status = window.sbMain->lblFilter;
        QLabel* corner = window.sgLocal->filterLabel();
        QVERIFY(!status->isVisible());
        QVERIFY(!corner->isVisible());

        window.MIShowItemsSel->trigger();
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("Filter: only files to be uploaded"));
        QVERIFY(corner->isVisible());
        QCOMPARE(corner->text(), QStringLiteral("Filtered"));
        QVERIFY(corner->toolTip().contains(QStringLiteral("Show ALL files")));
        const QRect area = window.sgLocal->viewport()->rect();
        // The corner label lies inside the local grid's viewport and within 8 px of its right and
        // bottom edges.
        QVERIFY(area.contains(corner->geometry()));
        QVERIFY(corner->geometry().right() > area.right() - 8);
        QVERIFY(corner->geometry().bottom() > area.bottom() - 8);
        // The server grid is never filtered.
        QVERIFY(!window.sgRemote->filterLabel()->isVisible());
        // It stays in the corner when the grid changes size.
        window.resize(window.width() - 200, window.height() - 100);
        // The label is moved on the grid's resize; QTRY waits for the layout events.
        QTRY_VERIFY(corner->geometry().right() > window.sgLocal->viewport()->rect().right() - 8);

        window.MIShowItemsSel->trigger();
        QVERIFY(!status->isVisible());
        QVERIFY(!corner->isVisible());
        // A reload shows every entry again, and the indicators go with the filter.
        window.MIShowItemsSel->trigger();
        // Focus goes to the local grid before the refresh; after the reload, showFiles() is back
        // at SFAll and both indicators are hidden again.
        window.sgLocal->setFocus();
        window.actRefresh->trigger();
        QCOMPARE(window.showFiles(), SFAll);
        QVERIFY(!status->isVisible());
        QVERIFY(!corner->isVisible());
    }

    void statusBarCountsVerdictsAndNamesTheConnection() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        MainStatusBar* bar = bed->window().sbMain;
        QStringList counts;
        for (int position = 0; position < 6; ++position)
            counts.append(bar->verdictCountLabel(position)->text());
        // "=", "N", ">", "<", "X", "?": same.txt; new.txt; sub/changed.txt; older.txt. Files only: the
        // folder sub is "<" by its date.
        QCOMPARE(counts, (QStringList{"1", "1", "1", "1", "0", "0"}));
        // Position 3 is "<", and its tool tip gives that verdict's meaning.
        QCOMPARE(bar->verdictCountLabel(3)->toolTip(), QStringLiteral("Server file is newer"));
        // The label shows the server's address and port, and the remote folder, "/".
        QCOMPARE(bar->lblConnection->text(),
                 QStringLiteral("Connected to 127.0.0.1:%1, folder /").arg(server.port()));
        QVERIFY(!bar->lblEncryption->isVisible());
        // The encryption label stays hidden until showEncryption(true) is called, and then reads
        // "Encrypted".
        bar->showEncryption(true);
        QVERIFY(bar->lblEncryption->isVisible());
        QCOMPARE(bar->lblEncryption->text(), QStringLiteral("Encrypted"));

        // A local file more, refreshed: the counts follow the list.
        writeFileBytes(bed->localPath(QStringLiteral("added.txt")), "a");
        bed->window().sgLocal->setFocus();
        // F5 on the grid reloads both sides. The "N" count (position 1) becomes 2, for new.txt and
        // added.txt.
        QTest::keyClick(bed->window().sgLocal, Qt::Key_F5);
        QCOMPARE(bar->verdictCountLabel(1)->text(), QStringLiteral("2"));
    }

    void withoutAConnectionTheStatusBarSaysSo() {
        MainWindowFixture bed((TFTPConnectionParams()));
        writeFileBytes(bed.localPath(QStringLiteral("a.txt")), "a");
        QVERIFY(bed.start());
        // With empty parameters nothing connects, so each local file's verdict is "?" (position
        // 5): here only a.txt.
        QCOMPARE(bed.window().sbMain->lblConnection->text(), QStringLiteral("Not connected"));
        QCOMPARE(bed.window().sbMain->verdictCountLabel(5)->text(), QStringLiteral("1"));
    }

    // Each row gives the QAction's objectName, the toolbar button that shows it, and the menu
    // action that mirrors it; an empty menu item means no menu action is checked. It also gives
    // the shortcut and the hint text before the key.
    void shortcutsAreShownInHintsAndMenus_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("hint");
        QTest::newRow("refresh") << "actRefresh"
                                 << "btnRefresh"
                                 << "refresh1" << QKeySequence(Qt::Key_F5) << "Reload folder";
        QTest::newRow("upload") << "actUpload"
                                << "btnUpload"
                                << "Uploadfile1" << QKeySequence(Qt::CTRL | Qt::Key_U)
                                << "Upload current file to FTP server";
        QTest::newRow("upload all") << "actUploadAll"
                                    << "btnUploadall"
                                    << "UploadALL1" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)
                                    << "upload all new/modified files to FTP server";
        QTest::newRow("roll back") << "actRollBack"
                                   << "btnRollback"
                                   << "actRollBack1" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)
                                   << "Rolls back uploaded files (always the last one)";
        QTest::newRow("configuration") << "actConfig"
                                       << "btnConfig"
                                       << "" << QKeySequence(Qt::CTRL | Qt::Key_Comma) << "Configuration";
        QTest::newRow("exit") << "actExit"
                              << "btnExit"
                              << "" << QKeySequence(Qt::CTRL | Qt::Key_Q) << "Exit";
    }
    void shortcutsAreShownInHintsAndMenus() {
        QFETCH(QString, action);
        QFETCH(QString, button);
        QFETCH(QString, menuItem);
        QFETCH(QKeySequence, key);
        QFETCH(QString, hint);
        MainWindowFixture bed((TFTPConnectionParams()));
        QVERIFY(bed.start());
        auto* command = bed.window().findChild<QAction*>(action);
        QVERIFY(command);
        QCOMPARE(command->shortcut(), key);
        // The expected tip is the hint plus the key in the platform's own notation, for example
        // "Reload folder (F5)". It is built with NativeText rather than written out because that
        // notation differs between platforms.
        const QString expected = hint + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')';
        QCOMPARE(bed.window().findChild<QToolButton*>(button)->toolTip(), expected);
        if (!menuItem.isEmpty())
            QCOMPARE(bed.window().findChild<QAction*>(menuItem)->shortcut(), key);
    }

    // Each key is sent to the focused local grid, so the shortcuts must work while a grid has
    // focus.
    void keysRunTheirCommands() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        FileGridView* local = window.sgLocal;
        writeFileBytes(bed->localPath(QStringLiteral("added.txt")), "a");
        local->setFocus();

        // F5 lists again, so the file written after start appears.
        QTest::keyClick(local, Qt::Key_F5);
        QVERIFY(gridRow(local, QStringLiteral("added.txt")) >= 0);
        clickRow(local, gridRow(local, QStringLiteral("new.txt")));
        // Ctrl+U uploads only the current row, selected by the click above.
        QTest::keyClick(local, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("new.txt"))), QByteArray("new"));

        QTest::keyClick(local, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(bed->questions.size(), 1);
        QCOMPARE(bed->questions.at(0).caption, QStringLiteral("Upload All"));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("changed here"));
        // The run archived what it replaced, so Roll Back is offered now.
        QVERIFY(window.actRollBack->isEnabled());

        // Roll Back asks as well: its question is the second one recorded.
        QTest::keyClick(local, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(bed->questions.size(), 2);
        QCOMPARE(bed->questions.at(1).caption, QStringLiteral("Roll Back"));

        bool settingsOpened = false;
        ModalAction settings([&settingsOpened](QWidget* dialog) {
            settingsOpened = qobject_cast<TfConfig*>(dialog) != nullptr;
        });
        // Ctrl+Comma opens the settings dialog; the ModalAction records its type and closes it.
        QTest::keyClick(local, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(settings.opened);
        QVERIFY(settingsOpened);

        // After the dialog, the window is made active again so the next shortcut reaches it.
        // Ctrl+Q is sent from the remote grid, so the shortcut works from either grid.
        QVERIFY(bed->activate());
        QTest::keyClick(window.sgRemote, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window.isVisible());
    }

    void tabMovesBetweenTheGridsAndTheLog() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        window.sgLocal->setFocus();
        const QModelIndex current = window.sgLocal->currentIndex();
        // Tab goes local grid, remote grid, log and back to the local grid, and Backtab goes the
        // reverse way. The grids do not use Tab to move between cells, and the toolbar buttons
        // (NoFocus) are skipped.
        const QList<QWidget*> forward = {window.sgRemote, window.lstLog, window.sgLocal};
        for (QWidget* expected : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // Tab left the grid without walking its cells.
        QCOMPARE(window.sgLocal->currentIndex(), current);
        const QList<QWidget*> backward = {window.lstLog, window.sgRemote, window.sgLocal};
        for (QWidget* expected : backward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }

    // In list order the local grid shows sub, new.txt, older.txt, same.txt, sub/changed.txt and the
    // remote grid sub, older.txt, same.txt, sub/changed.txt.
    void headerClicksSortAndRefreshRestoresTheListOrder_data() {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        // By name alone, "changed.txt" comes before "new.txt", "older.txt", "same.txt" and "sub",
        // although shown with its folder. Descending reverses the whole list.
        QTest::newRow("local by name, letter case aside")
            << "sgLocal" << int(colName)
            << QStringList{"sub/changed.txt", "new.txt", "older.txt", "same.txt", "sub"}
            << QStringList{"sub", "same.txt", "older.txt", "new.txt", "sub/changed.txt"};
        // Ascending puts the folder sub first and the files after it by size. Descending is the
        // exact reverse, with sub last.
        QTest::newRow("local by size, folders first")
            << "sgLocal" << int(colSize)
            << QStringList{"sub", "new.txt", "same.txt", "older.txt", "sub/changed.txt"}
            << QStringList{"sub/changed.txt", "older.txt", "same.txt", "new.txt", "sub"};
        // Verdicts sort in the order =, N, >, <. sub and older.txt are both "<" and keep their
        // list order (sub first) in both directions, so the sort is stable rather than reversed
        // for equal keys.
        QTest::newRow("local by verdict, equal ones in list order")
            << "sgLocal" << int(colAction)
            << QStringList{"same.txt", "new.txt", "sub/changed.txt", "sub", "older.txt"}
            << QStringList{"sub", "older.txt", "sub/changed.txt", "new.txt", "same.txt"};
        // The remote grid has no verdict column, but sorts by size the same way: the folder first
        // ascending, last descending.
        QTest::newRow("remote by size")
            << "sgRemote" << int(colSize) << QStringList{"sub", "same.txt", "sub/changed.txt", "older.txt"}
            << QStringList{"older.txt", "sub/changed.txt", "same.txt", "sub"};
    }
    void headerClicksSortAndRefreshRestoresTheListOrder() {
        QFETCH(QString, grid);
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        auto* view = bed->window().findChild<FileGridView*>(grid);
        // Taken before any click, so the check after F5 can compare against the listing's own
        // order.
        const QStringList listOrder = shownPaths(view);

        // The first click sorts ascending, the second descending.
        clickHeader(view, column);
        QCOMPARE(shownPaths(view), ascending);
        clickHeader(view, column);
        QCOMPARE(shownPaths(view), descending);

        view->setFocus();
        QTest::keyClick(view, Qt::Key_F5);
        // A reload brings back the listing's order and clears the sort indicator (-1), so no sort
        // is left applied.
        QCOMPARE(shownPaths(view), listOrder);
        QCOMPARE(view->horizontalHeader()->sortIndicatorSection(), -1);
    }

    void aSortedRemoteGridStillFollowsTheLocalSelection() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        // Two clicks leave the remote grid sorted by name descending, so its rows no longer match
        // list order.
        clickHeader(window.sgRemote, colName);
        clickHeader(window.sgRemote, colName);
        clickRow(window.sgLocal, gridRow(window.sgLocal, QStringLiteral("older.txt")));
        const QModelIndex twin = window.sgRemote->currentIndex();
        QCOMPARE(twin.siblingAtColumn(colName).data().toString(), QStringLiteral("older.txt"));
        // The remote current row is where older.txt stands after sorting, not its row in list
        // order.
        QCOMPARE(twin.row(), gridRow(window.sgRemote, QStringLiteral("older.txt")));
    }

    void nameColumnStaysReadableAndDraggedWidthsStay() {
        MainWindowFixture bed((TFTPConnectionParams()));
        QVERIFY(bed.start());
        FileGridView* grid = bed.window().sgLocal;
        QHeaderView* header = grid->horizontalHeader();
        // A width the user sets on Folder is kept when the window grows; Name alone takes up the
        // rest.
        header->resizeSection(colFolder, 180);
        bed.window().resize(1600, 585);
        QCOMPARE(header->sectionSize(colFolder), 180);
        // Name gets the viewport width minus the others: Type 40, Size 100, Date 150, the 180 set
        // above and Action 50. A 1500 px viewport would give 1500 − 520 = 980.
        QCOMPARE(header->sectionSize(colName), grid->viewport()->width() - (40 + 100 + 150 + 180 + 50));

        bed.window().resize(420, 585);
        // When the rest would be smaller than that, Name stops at minimumNameWidth (at least 100)
        // and the grid scrolls instead.
        QCOMPARE(header->sectionSize(colName), grid->minimumNameWidth());
        QVERIFY(grid->minimumNameWidth() >= 100);
        QVERIFY(grid->horizontalScrollBar()->maximum() > 0);
    }

    void layoutSurvivesARestart() {
        MainWindowFixture bed((TFTPConnectionParams()));
        QVERIFY(bed.start());
        TfMain* window = &bed.window();
        window->setGeometry(40, 60, 900, 520);
        // Moving the side-by-side handle 120 px left makes the local grid 450 + 50 − 120 = 380 px
        // wide, checked to within 1 px.
        dragHandle(window->Splitter1, QPoint(-120, 0));
        // Moving the vertical handle up 40 px makes the log taller.
        dragHandle(window->splVert, QPoint(0, -40));
        window->sgRemote->horizontalHeader()->resizeSection(colModifiedDate, 210);
        window->sgLocal->horizontalHeader()->resizeSection(colSize, 70);
        const QRect geometry = window->geometry();
        const int localWidth = window->sgLocal->width();
        QVERIFY(std::abs(localWidth - (roundHalfToEven(900 / 2.0) + 50 - 120)) <= 1);
        const int logHeight = window->lstLog->height();
        QVERIFY(logHeight > 89 + 30);

        // restart() builds the window anew, which must read the layout back from the preferences.
        QVERIFY(bed.restart());
        window = &bed.window();
        QCOMPARE(window->geometry(), geometry);
        // The splitter position is restored to within 1 px, because the width is stored as a share
        // of the whole.
        QVERIFY2(std::abs(window->sgLocal->width() - localWidth) <= 1,
                 qPrintable(QString::number(window->sgLocal->width())));
        QCOMPARE(window->lstLog->height(), logHeight);
        QCOMPARE(window->sgRemote->horizontalHeader()->sectionSize(colModifiedDate), 210);
        QCOMPARE(window->sgLocal->horizontalHeader()->sectionSize(colSize), 70);
        // The Name width is not stored. It is worked out again from the viewport with the restored
        // widths (Size 70, Folder 100), and never drops below minimumNameWidth.
        QCOMPARE(window->sgLocal->horizontalHeader()->sectionSize(colName),
                 std::max(window->sgLocal->minimumNameWidth(),
                          window->sgLocal->viewport()->width() - (40 + 70 + 150 + 100 + 50)));
        // Stored per user, not in the settings file.
        QVERIFY(!readFileBytes(bed.path(QStringLiteral("params.txt"))).contains("geometry"));
        QVERIFY(QFile::exists(userPreferencesFile()));
    }

    void toolbarButtonsShowTheirCaptionsUnderTheIcon() {
        MainWindowFixture bed((TFTPConnectionParams()));
        QVERIFY(bed.start());
        for (QToolButton* button : {bed.window().btnRefresh, bed.window().btnUpload,
                                    bed.window().btnUploadall, bed.window().btnRollback,
                                    bed.window().btnConfig, bed.window().btnAbout, bed.window().btnExit}) {
            // Each caption is drawn under its icon, the button is at least as wide as the caption,
            // and NoFocus keeps the buttons out of the Tab order.
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QVERIFY2(!button->text().isEmpty(), qPrintable(button->objectName()));
            QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(button->text()),
                     qPrintable(button->objectName()));
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
    }

    void languageChangeRetranslatesTheWindowAtOnce() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        // The filter is on so the menu item shows the caption it has while filtering, and that
        // caption is checked in Slovak below.
        window.MIShowItemsSel->trigger();
        QStringList seen;
        ModalAction change([&window, &seen](QWidget* dialog) {
            auto* settings = qobject_cast<TfConfig*>(dialog);
            QVERIFY(settings);
            // Down in the language box picks the next language, which leads to the Slovak
            // translation copied in by startOnSampleTrees, as the expected texts show.
            settings->cbbLanguage->setFocus();
            QTest::keyClick(settings->cbbLanguage, Qt::Key_Down);
            // The settings dialog is still open: the window behind it has already changed.
            // The title is the program's name, not translated; the site's label in the status bar is.
            seen << window.lblSite->text() << window.btnRefresh->toolTip() << window.actUploadAll->text()
                 << window.Refresh2->text() << window.MIShowItemsSel->text()
                 << window.findChild<QAction*>(QStringLiteral("UploadALL1"))->text()
                 << window.sgLocal->model()->headerData(colName, Qt::Horizontal).toString()
                 << window.sbMain->verdictCountLabel(0)->toolTip() << window.sbMain->lblConnection->text();
            // Cancel: the texts were read while the dialog was still open, so they show the change
            // before any save.
            settings->reject();
        });
        QTest::mouseClick(window.btnConfig, Qt::LeftButton);
        QVERIFY(change.opened);
        QCOMPARE(seen, (QStringList{
                           QString::fromUtf8("Lokalita: Default"),
                           QString::fromUtf8("Znova načítať priečinok (F5)"),
                           QString::fromUtf8("Nahrať všetko"), QString::fromUtf8("Obnoviť"),
                           QString::fromUtf8("Zobraziť VŠETKY súbory"), QString::fromUtf8("Nahrať všetko"),
                           QString::fromUtf8("Názov"), QString::fromUtf8("Nezmenený"),
                           QString::fromUtf8("Pripojené k 127.0.0.1:%1, priečinok /").arg(server.port())}));
    }

    void rollBackAsksFirstWithNoAsTheDefault_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Enter answers No") << false;
        QTest::newRow("Yes") << true;
    }
    void rollBackAsksFirstWithNoAsTheDefault() {
        QFETCH(bool, confirm);
        // The archive of a run that replaced a.txt and sub/b.txt.
        auto bed = startOnSampleTrees([](MainWindowFixture& folder) {
            // backup/ is packed into Bck/20240110_153000.7z. From the archive's name comes the run
            // time shown in the question, 10 Jan 2024 15:30.
            const QString backup = folder.path(QStringLiteral("backup/"));
            writeFileBytes(backup + QStringLiteral("a.txt"), "old a");
            writeFileBytes(backup + QStringLiteral("sub/b.txt"), "old b");
            QDir().mkpath(folder.path(QStringLiteral("Bck")));
            writeSevenZipArchive(backup, folder.path(QStringLiteral("Bck/20240110_153000.7z")));
        });
        QVERIFY(bed);
        TfMain& window = bed->window();
        // The archive is there when the window starts, so Roll Back is offered at once.
        QVERIFY(window.actRollBack->isEnabled());
        askWithTheDialog(*bed);

        QString question;
        QStringList files;
        bool noIsDefault = false;
        ModalAction answer([&](QWidget* dialog) {
            auto* confirmation = qobject_cast<ConfirmRunDialog*>(dialog);
            QVERIFY(confirmation);
            question = confirmation->lblQuestion->text();
            for (int row = 0; row < confirmation->lstItems->count(); ++row)
                files.append(confirmation->lstItems->item(row)->text());
            // No is the default and the "don't ask again" box is hidden, so Roll Back can't be set
            // to go without a question.
            noIsDefault = confirmation->btnNo->isDefault() && !confirmation->chkDontAskAgain->isVisible();
            if (confirm)
                QTest::mouseClick(confirmation->btnYes, Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Return);
        });
        window.sgLocal->setFocus();
        QTest::keyClick(window.sgLocal, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);

        QVERIFY(answer.opened);
        // The date is expected in the system locale's short format, so the check holds on any
        // locale.
        const QString date =
            QLocale::system().toString(QDateTime(QDate(2024, 1, 10), QTime(15, 30)), QLocale::ShortFormat);
        QCOMPARE(
            question,
            QStringLiteral("Roll back the upload of %1? These 2 files go back onto the server:").arg(date));
        QCOMPARE(files, (QStringList{"a.txt", "sub/b.txt"}));
        QVERIFY(noIsDefault);
        // Only a confirmed rollback puts a.txt on the server and uses up the archive.
        QCOMPARE(QFile::exists(remotePath(QStringLiteral("a.txt"))), confirm);
        QCOMPARE(archives(*bed).isEmpty(), confirm);
        // Row 0 of the log is the newest line: the run's summary.
        const QString summary = logLines(window.lstLog).value(0);
        if (confirm) {
            // The summary ends with the run's time in seconds to one decimal, such as "1.3 s".
            QVERIFY2(QRegularExpression(QStringLiteral("^Roll Back: 2 files put back, \\d+\\.\\d s$"))
                         .match(summary)
                         .hasMatch(),
                     qPrintable(summary));
            // The status bar repeats the last run's summary word for word; after No it stays
            // empty.
            QCOMPARE(window.sbMain->lblRunSummary->text(), summary);
        } else {
            QVERIFY(!summary.startsWith(QStringLiteral("Roll Back")));
            QVERIFY(window.sbMain->lblRunSummary->text().isEmpty());
        }
    }

    // After an Upload All the question lists what goes back and what goes, the new folder included,
    // and the summary counts what was removed.
    void rollBackOfARunListsWhatGoesBackAndWhatGoes() {
        auto bed = startOnSampleTrees([](MainWindowFixture& folder) {
            // img/logo.png exists only locally, so the Upload All creates the folder img on the
            // server as well.
            writeFileBytes(folder.path(QStringLiteral("local/img/logo.png")), "logo");
        });
        QVERIFY(bed);
        TfMain& window = bed->window();
        window.sgLocal->setFocus();
        // This Upload All is answered by the fixture, before the real dialog is put in for the
        // rollback.
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
        QVERIFY(QFile::exists(remotePath(QStringLiteral("img/logo.png"))));
        askWithTheDialog(*bed);

        QString question;
        QStringList items;
        ModalAction answer([&](QWidget* dialog) {
            auto* confirmation = qobject_cast<ConfirmRunDialog*>(dialog);
            QVERIFY(confirmation);
            question = confirmation->lblQuestion->text();
            for (int row = 0; row < confirmation->lstItems->count(); ++row)
                items.append(confirmation->lstItems->item(row)->text());
            QTest::mouseClick(confirmation->btnYes, Qt::LeftButton);
        });
        QTest::keyClick(window.sgLocal, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);

        QVERIFY(answer.opened);
        // From that run: sub/changed.txt was replaced, so it goes back; new.txt and img/logo.png
        // were added, so they go, and so does the folder img.
        QVERIFY2(
            question.contains(QStringLiteral("? 1 files go back onto the server (<), and the 2 files and 1 "
                                             "folders the run added are removed (-)")),
            qPrintable(question));
        // Sorted because only the set is checked: "-" marks removals and "<" the file put back.
        items.sort();
        QCOMPARE(items, (QStringList{"-  img/", "-  img/logo.png", "-  new.txt", "<  sub/changed.txt"}));
        QVERIFY(!QFile::exists(remotePath(QStringLiteral("img"))));
        QVERIFY(!QFile::exists(remotePath(QStringLiteral("new.txt"))));
        // The file gets back the server's content from before the run, "original".
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("sub/changed.txt"))), QByteArray("original"));
        const QString summary = logLines(window.lstLog).value(0);
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Roll Back: 1 files put back, 2 added files removed, 0 changed "
                                    "since the run and left, \\d+\\.\\d s$"))
                     .match(summary)
                     .hasMatch(),
                 qPrintable(summary));
    }

    void uploadAllAsksWithTheCountsUnlessToldNotTo() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        askWithTheDialog(*bed);
        QString question;
        QStringList items;
        ModalAction first([&](QWidget* dialog) {
            auto* confirmation = qobject_cast<ConfirmRunDialog*>(dialog);
            QVERIFY(confirmation);
            question = confirmation->lblQuestion->text();
            for (int row = 0; row < confirmation->lstItems->count(); ++row)
                items.append(confirmation->lstItems->item(row)->text());
            QVERIFY(confirmation->btnNo->isDefault());
            // On the box itself: the check box is wider than its text.
            QCheckBox* dontAsk = confirmation->chkDontAskAgain;
            // Clicked at x 6, mid-height, so the click lands on the box's indicator.
            QTest::mouseClick(dontAsk, Qt::LeftButton, {}, QPoint(6, dontAsk->height() / 2));
            QVERIFY(dontAsk->isChecked());
            QTest::mouseClick(confirmation->btnYes, Qt::LeftButton);
        });
        window.sgLocal->setFocus();
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
        QVERIFY(first.opened);
        // new.txt is the new file and sub/changed.txt the changed one, so the counts are 1 and 1,
        // with the rows in that order.
        QCOMPARE(question,
                 QStringLiteral("Upload 1 new and 1 changed files to the server? The server's copies of "
                                "the changed files are archived first."));
        QCOMPARE(items, (QStringList{"N  new.txt", ">  sub/changed.txt"}));
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("new.txt"))), QByteArray("new"));
        const QString summary = logLines(window.lstLog).value(0);
        QVERIFY2(QRegularExpression(
                     QStringLiteral(
                         "^Upload All: 2 files uploaded, 0 folders created, 1 files archived, \\d+\\.\\d s$"))
                     .match(summary)
                     .hasMatch(),
                 qPrintable(summary));
        QCOMPARE(window.sbMain->lblRunSummary->text(), summary);
        // Ticking the box and answering Yes turns the question off in the stored setting.
        QVERIFY(!confirmUploadAllEnabled());

        // Told not to ask again: two more files go without a question.
        writeFileBytes(bed->localPath(QStringLiteral("two/one.txt")), "1");
        writeFileBytes(bed->localPath(QStringLiteral("two/two.txt")), "2");
        // The window is active again once the question is gone.
        QVERIFY(bed->activate());
        window.sgLocal->setFocus();
        QTest::keyClick(window.sgLocal, Qt::Key_F5);
        QVERIFY(gridRow(window.sgLocal, QStringLiteral("two.txt"), QStringLiteral("two/")) >= 0);
        // Does nothing when called: opened staying false shows that no dialog came up.
        ModalAction second([](QWidget*) {});
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
        QVERIFY(!second.opened);
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("two/two.txt"))), QByteArray("2"));
        // Both new files are in the new folder two/: one folder created and nothing archived,
        // since nothing on the server was replaced.
        QVERIFY(logLines(window.lstLog)
                    .value(0)
                    .startsWith(QStringLiteral(
                        "Upload All: 2 files uploaded, 1 folders created, 0 files archived, ")));
    }

    void uploadAllAnsweredNoSendsNothing() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        askWithTheDialog(*bed);
        // Escape answers No.
        ModalAction no([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        window.sgLocal->setFocus();
        QTest::keyClick(window.sgLocal, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(no.opened);
        QVERIFY(!QFile::exists(remotePath(QStringLiteral("new.txt"))));
        QVERIFY(archives(*bed).isEmpty());
        // No leaves the question on for the next time.
        QVERIFY(confirmUploadAllEnabled());
    }

    void aSingleFileIsUploadedWithoutAQuestion() {
        emptyFolder(server.rootPath());
        MainWindowFixture bed(server.params());
        writeFileBytes(bed.localPath(QStringLiteral("only.txt")), "only");
        QVERIFY(bed.start());
        bed.window().sgLocal->setFocus();
        QTest::mouseClick(bed.window().btnUploadall, Qt::LeftButton);
        // With a single file to send, no question is asked at all, not even the fixture's recorded
        // one.
        QVERIFY(bed.questions.isEmpty());
        QCOMPARE(readFileBytes(remotePath(QStringLiteral("only.txt"))), QByteArray("only"));
    }

    void anEmptyFilterSaysEverythingIsUpToDate() {
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        QLabel* label = window.sgLocal->emptyLabel();
        window.MIShowItemsSel->trigger();
        // While filtering, the grid shows the two files to upload, so the empty-grid message stays
        // hidden.
        QCOMPARE(window.sgLocal->model()->rowCount(), 2);
        QVERIFY(!label->isVisible());

        window.sgLocal->setFocus();
        QTest::mouseClick(window.btnUploadall, Qt::LeftButton);
        // The filter is off again after the run's reload, as after any reload, so this trigger
        // turns it back on. Now nothing is left to upload.
        window.MIShowItemsSel->trigger();
        QCOMPARE(window.sgLocal->model()->rowCount(), 0);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Everything is up to date."));
        // All entries shown: nothing to say.
        window.MIShowItemsSel->trigger();
        QVERIFY(!label->isVisible());
    }

    // Exclude file is offered only for a folder row.
    void excludeFileExcludesTheSelectedFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("offered");
        QTest::newRow("folder") << "sub"
                                << "" << true;
        QTest::newRow("file") << "new.txt"
                              << "" << false;
        QTest::newRow("file in the folder") << "changed.txt"
                                            << "sub/" << false;
    }
    void excludeFileExcludesTheSelectedFolder() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(bool, offered);
        auto bed = startOnSampleTrees();
        QVERIFY(bed);
        TfMain& window = bed->window();
        clickRow(window.sgLocal, gridRow(window.sgLocal, name, folder));
        QCOMPARE(window.Excludefile1->isEnabled(), offered);
        if (!offered)
            return;

        window.Excludefile1->trigger();

        AppSettings saved;
        loadSettings(saved, bed->path(QStringLiteral("params.txt")));
        // The exclusion is written to params.txt and also kept in the running state, as ";sub;".
        QCOMPARE(saved.lExcludedFolders, QStringLiteral(";sub;"));
        QCOMPARE(bed->state().settings.lExcludedFolders, QStringLiteral(";sub;"));
        // Both the folder and the file inside it now show the "X" icon.
        for (const auto& [entry, inFolder] : {std::pair{"sub", ""}, std::pair{"changed.txt", "sub/"}}) {
            const int row = gridRow(window.sgLocal, QLatin1String(entry), QLatin1String(inFolder));
            QVERIFY(row >= 0);
            QVERIFY(cellIcon(window.sgLocal, row, colAction) == iconImage(imgListIcon(iconVerdictExcluded)));
        }
        // Already excluded, the folder is not offered again.
        clickRow(window.sgLocal, gridRow(window.sgLocal, QStringLiteral("sub")));
        // Exclude file is offered only while the folder is not yet excluded.
        QVERIFY(!window.Excludefile1->isEnabled());
    }

    // Not a check: with KESTRUNE_SCREENSHOT_DIR set, writes the README's pictures of the main window
    // (main-window.png, main-window-sk.png) over a small web site, in English and in Slovak, and of
    // the settings dialog on its server page in Slovak (settings-dialog-sk.png).
    void writeScreenshots_data() {
        // Each row gives the language the fixture starts in, the PNG file to write, and whether
        // the picture is of the settings dialog instead of the main window.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("settingsDialog");
        QTest::newRow("English") << "EN"
                                 << "main-window.png" << false;
        QTest::newRow("Slovak") << "SK"
                                << "main-window-sk.png" << false;
        QTest::newRow("Slovak settings") << "SK"
                                         << "settings-dialog-sk.png" << true;
    }
    void writeScreenshots() {
        QFETCH(QString, language);
        QFETCH(QString, file);
        QFETCH(bool, settingsDialog);
        const QString folder = qEnvironmentVariable("KESTRUNE_SCREENSHOT_DIR");
        // Without the variable the slot is skipped, so ordinary runs write no files.
        if (folder.isEmpty())
            QSKIP("KESTRUNE_SCREENSHOT_DIR is not set");
        emptyFolder(server.rootPath());
        MainWindowFixture bed(server.params(), language);
        const QString local = bed.localPath(QString());
        const QString remote = remotePath(QString());
        // A fixed day and time give the same dates, and the same pictures, on every run.
        const QDateTime morning(QDate(2025, 3, 14), QTime(9, 30));
        // Same content and date on both sides, so these show "=".
        for (const char* same : {"index.html", "css/site.css", "img/photo.jpg"}) {
            writeSampleFile(local + QLatin1String(same), QByteArray(same) + " v1", morning);
            writeSampleFile(remote + QLatin1String(same), QByteArray(same) + " v1", morning);
        }
        // about.html is 2 h newer here (">"), contact.html and css/print.css exist only here
        // ("N"), and logo.svg is a day newer on the server ("<"). drafts is excluded ("X") and
        // old.html exists only on the server.
        writeSampleFile(local + QStringLiteral("about.html"), "about, edited", morning.addSecs(7200));
        writeSampleFile(remote + QStringLiteral("about.html"), "about", morning);
        writeSampleFile(local + QStringLiteral("contact.html"), "contact", morning.addSecs(3600));
        writeSampleFile(local + QStringLiteral("css/print.css"), "print", morning.addSecs(5400));
        writeSampleFile(local + QStringLiteral("img/logo.svg"), "<svg/>", morning);
        writeSampleFile(remote + QStringLiteral("img/logo.svg"), "<svg></svg>", morning.addDays(1));
        writeSampleFile(local + QStringLiteral("drafts/notes.txt"), "notes", morning);
        writeSampleFile(remote + QStringLiteral("old.html"), "old", morning.addDays(-30));
        AppSettings settings;
        loadSettings(settings, bed.path(QStringLiteral("params.txt")));
        settings.lExcludedFolders = QStringLiteral(";drafts;");
        saveSettings(settings, bed.path(QStringLiteral("params.txt")));
        // The fixture is not built through startOnSampleTrees, so the Slovak translation is copied
        // here.
        writeFileBytes(bed.path(QStringLiteral("trans/Trans_SK.txt")),
                       readFileBytes(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/trans/Trans_SK.txt")));
        QVERIFY(bed.start());
        TfMain& window = bed.window();
        window.resize(1180, 520);
        // A selected row is part of the picture.
        clickRow(window.sgLocal, gridRow(window.sgLocal, QStringLiteral("about.html")));
        if (!settingsDialog) {
            QVERIFY(window.grab().save(folder + u'/' + file));
            return;
        }
        TfConfig settingsWindow(bed.state(), &window);
        // Next is pressed until it turns disabled, which leaves the wizard on its last page.
        while (settingsWindow.btnNext->isEnabled())
            settingsWindow.btnNext->click();
        settingsWindow.resize(640, 520);
        settingsWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settingsWindow));
        QVERIFY(settingsWindow.grab().save(folder + u'/' + file));
        // Closes the dialog without saving, so nothing it shows is written.
        settingsWindow.reject();
    }
};

// QTEST_MAIN creates the application and runs each private slot, with its _data rows, in order.
QTEST_MAIN(MainWindowUsabilityTest)
#include "tst_mainwindowusability.moc"
