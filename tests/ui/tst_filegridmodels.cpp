/*
 * Checks the models behind the local and remote file grids: what each column shows for an entry,
 * the verdict icons and tooltips, the marks on folders with uploads below them, the date text,
 * filtering, sorting, and that a model keeps its own rows until its next update. Each test fills
 * AppState's LocalFileList (and at times RemoteFileList), builds the display list with
 * fillDisplayListAll or fillDisplayListToBeUploaded, then makes a grid model on the state and
 * calls update before reading any cell. main sets a German locale before the application starts,
 * so the date text can be predicted.
 */
#include "RecordingUserInterface.h"
#include "engine/AppState.h"
#include "engine/DisplayList.h"
#include "protocols/RemoteSessionFactory.h"
#include "ui/FileGridModels.h"
#include "ui/Icons.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPersistentModelIndex>
#include <QTest>
#include <ctime>

// What each cell of the file grids shows, that a grid holds to the row count of its last update,
// and how a grid sorts.
class FileGridModelsTest : public QObject {
    Q_OBJECT

private:
    // A folder is given by its FolderTable ID. A directory is marked by kAttributeDirectory in
    // FTypeL, and the verdict is new unless another is passed.
    static TFldList localEntry(qint32 folder, const QString& name, qint64 size, bool directory,
                               QChar action = kActionNew) {
        TFldList entry;
        entry.FldID = folder;
        entry.FName = name;
        entry.FSize = size;
        entry.FTypeL = directory ? kAttributeDirectory : 0;
        entry.Action = action;
        return entry;
    }

    // Reads the name column row by row, so the result is the order the grid shows, sorted or not.
    static QStringList names(const FileGridModel& model) {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.index(row, colName).data().toString());
        return shown;
    }

    // Renders the icon at 16 by 16 so that icons are compared by their pixels. No decoration gives
    // a null image.
    static QImage imageOf(const QVariant& decoration) {
        return decoration.isValid() ? decoration.value<QIcon>().pixmap(16, 16).toImage() : QImage();
    }

private slots:
    // Covers a file at the root, an empty file two folders down whose size still reads "0", and a
    // folder whose size cell stays blank even though its entry holds 4096.
    void cellsShowTheEntry_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("sizeText");
        QTest::newRow("file at the root") << ""
                                          << "index.html" << qint64(1234567) << false << "1234567";
        QTest::newRow("empty file in a folder") << "sub/deeper/"
                                                << "a.txt" << qint64(0) << false << "0";
        QTest::newRow("folder") << "sub/"
                                << "img" << qint64(4096) << true << "";
    }
    void cellsShowTheEntry() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, directory);
        QFETCH(QString, sizeText);
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.LocalFileList.append(localEntry(state.FolderTable.getFolderID(folder), name, size, directory));
        fillDisplayListAll(state);
        // The remote list gets a copy of the same entry, marked as remote with its FTypeR, so both
        // models have one row to compare.
        TFldList remote = state.LocalFileList.at(0);
        remote.FsrcType = tRemote;
        remote.FTypeR = directory ? ditDirectory : ditFile;
        state.RemoteFileList.append(remote);
        LocalGridModel local(state);
        RemoteGridModel remoteModel(state);
        local.update();
        remoteModel.update();

        // Both models must show the cells alike. The type column carries only an icon and no text.
        for (FileGridModel* model :
             {static_cast<FileGridModel*>(&local), static_cast<FileGridModel*>(&remoteModel)}) {
            QCOMPARE(model->rowCount(), 1);
            QCOMPARE(model->index(0, colName).data().toString(), name);
            QCOMPARE(model->index(0, colSize).data().toString(), sizeText);
            QCOMPARE(model->index(0, colFolder).data().toString(), folder);
            QCOMPARE(imageOf(model->index(0, colType).data(Qt::DecorationRole)),
                     imgListIcon(directory ? iconFolder : iconFile).pixmap(16, 16).toImage());
            QVERIFY(model->index(0, colType).data().toString().isEmpty());
        }
        // The remote grid has five columns and the local grid six.
        QCOMPARE(remoteModel.columnCount(), 5);
        QCOMPARE(local.columnCount(), 6);
    }

    void actionColumnShowsTheVerdictIcon_data() {
        QTest::addColumn<QChar>("verdict");
        QTest::addColumn<int>("icon");
        QTest::newRow("unchanged") << QChar(u'=') << int(iconVerdictUnchanged);
        QTest::newRow("new") << QChar(u'N') << int(iconVerdictNew);
        QTest::newRow("local newer") << QChar(u'>') << int(iconVerdictLocalNewer);
        QTest::newRow("server newer") << QChar(u'<') << int(iconVerdictRemoteNewer);
        QTest::newRow("excluded") << QChar(u'X') << int(iconVerdictExcluded);
        QTest::newRow("undetermined") << QChar(u'?') << int(iconVerdictUndetermined);
        // A lower-case "n" is no verdict: the action cell then has no icon at all.
        QTest::newRow("no verdict character") << QChar(u'n') << -1;
    }
    void actionColumnShowsTheVerdictIcon() {
        QFETCH(QChar, verdict);
        QFETCH(int, icon);
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.LocalFileList.append(
            localEntry(state.FolderTable.getFolderID(QString()), "a", 1, false, verdict));
        fillDisplayListAll(state);
        LocalGridModel model(state);
        model.update();
        const QVariant decoration = model.index(0, colAction).data(Qt::DecorationRole);
        QCOMPARE(decoration.isValid(), icon >= 0);
        if (icon >= 0)
            QCOMPARE(imageOf(decoration), imgListIcon(icon).pixmap(16, 16).toImage());
        // The name column carries no icon.
        QVERIFY(!model.index(0, colName).data(Qt::DecorationRole).isValid());
    }

    // A folder row shows its own verdict only where it says something about the folder; otherwise
    // whether anything below it, at any depth, is to be uploaded. Tree: top/ holds mid/, which holds
    // the file whose verdict the row gives; the row checked is top/.
    void folderRowsShowWhatHappensBelow_data() {
        // Per row: the verdict of top/, the verdict of top/mid/f.txt, the icon expected on top/
        // (-1 for none), and its tooltip.
        QTest::addColumn<QChar>("folderVerdict");
        QTest::addColumn<QChar>("fileVerdict");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("toolTip");
        const QString below = QStringLiteral("Something in this folder will be uploaded");
        const QString nothing = QStringLiteral("Nothing in this folder will be uploaded");
        QTest::newRow("server newer, a changed file two levels down")
            << QChar(u'<') << QChar(u'>') << int(iconFolderUploadsBelow) << below;
        QTest::newRow("unchanged, a new file two levels down")
            << QChar(u'=') << QChar(u'N') << int(iconFolderUploadsBelow) << below;
        // A folder ">" with nothing to upload below shows no icon, not its own verdict, though its
        // tooltip still says nothing will be uploaded.
        QTest::newRow("local newer, nothing to upload below") << QChar(u'>') << QChar(u'=') << -1 << nothing;
        QTest::newRow("server newer, only a server-newer file below")
            << QChar(u'<') << QChar(u'<') << -1 << nothing;
        // "N", "X" and "?" describe the folder itself, so the row shows its own verdict whatever
        // lies below.
        QTest::newRow("new folder") << QChar(u'N') << QChar(u'N') << int(iconVerdictNew) << "New";
        QTest::newRow("excluded folder")
            << QChar(u'X') << QChar(u'X') << int(iconVerdictExcluded) << "Excluded";
        QTest::newRow("undetermined folder")
            << QChar(u'?') << QChar(u'?') << int(iconVerdictUndetermined) << "Not determined";
    }
    void folderRowsShowWhatHappensBelow() {
        QFETCH(QChar, folderVerdict);
        QFETCH(QChar, fileVerdict);
        QFETCH(int, icon);
        QFETCH(QString, toolTip);
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        // A sibling folder with a new file of its own must not mark top/.
        state.LocalFileList.append(
            localEntry(state.FolderTable.getFolderID(QString()), "other", 0, true, u'='));
        state.LocalFileList.append(
            localEntry(state.FolderTable.getFolderID("other/"), "x.txt", 1, false, u'N'));
        state.LocalFileList.append(
            localEntry(state.FolderTable.getFolderID(QString()), "top", 0, true, folderVerdict));
        // mid/ itself is an upload only when new: a folder ">" is no upload of its parent.
        state.LocalFileList.append(localEntry(state.FolderTable.getFolderID("top/"), "mid", 0, true, u'>'));
        state.LocalFileList.append(
            localEntry(state.FolderTable.getFolderID("top/mid/"), "f.txt", 1, false, fileVerdict));
        fillDisplayListAll(state);
        LocalGridModel model(state);
        model.update();
        // Rows follow list order here: other is 0, x.txt 1, top 2, mid 3 and f.txt 4.
        QCOMPARE(model.index(2, colName).data().toString(), QStringLiteral("top"));
        const QVariant decoration = model.index(2, colAction).data(Qt::DecorationRole);
        QCOMPARE(decoration.isValid(), icon >= 0);
        if (icon >= 0)
            QCOMPARE(imageOf(decoration), imgListIcon(icon).pixmap(16, 16).toImage());
        // The tooltip is given even in the rows where no icon is shown.
        QCOMPARE(model.index(2, colAction).data(Qt::ToolTipRole).toString(), toolTip);
        // A file row shows its verdict whatever it is.
        QCOMPARE(imageOf(model.index(4, colAction).data(Qt::DecorationRole)),
                 imgListIcon(verdictIconIndex(fileVerdict)).pixmap(16, 16).toImage());
    }

    // The marks are worked out once per update: a tree of 100 000 entries costs little, and every
    // folder on the path of a changed file, and only those, carries the mark.
    void folderMarksOfAHundredThousandEntriesAreQuick() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        // 1 000 folders a/dNNN/, each with 99 files "=", but for one changed file in a/d500/.
        const qint32 root = state.FolderTable.getFolderID(QString());
        // 1 + 1000 × (1 + 99) = 100 001 entries. Every folder is "<", so a mark can only come from
        // what lies below it.
        state.LocalFileList.append(localEntry(root, "a", 0, true, u'<'));
        const qint32 a = state.FolderTable.getFolderID("a/");
        for (int folder = 0; folder < 1000; ++folder) {
            const QString name = QStringLiteral("d%1").arg(folder, 3, 10, QLatin1Char('0'));
            state.LocalFileList.append(localEntry(a, name, 0, true, u'<'));
            const qint32 id = state.FolderTable.getFolderID(QStringLiteral("a/") + name + u'/');
            for (int file = 0; file < 99; ++file)
                state.LocalFileList.append(localEntry(id, QStringLiteral("f%1").arg(file), 1, false,
                                                      folder == 500 && file == 7 ? u'>' : u'='));
        }
        fillDisplayListAll(state);
        LocalGridModel model(state);
        // std::clock gives the processor time of this process. Scaling by CLOCKS_PER_SEC turns it
        // into milliseconds.
        const auto cpuMilliseconds = [] { return qint64(std::clock()) * 1000 / CLOCKS_PER_SEC; };
        const qint64 cpu = cpuMilliseconds();
        // Only the update is timed, because the marks are worked out there and not when a cell is
        // read.
        model.update();
        const qint64 spent = cpuMilliseconds() - cpu;
        qInfo("%d rows updated with their folder marks in %lld ms of processor time", model.rowCount(),
              spent);
        const QImage mark = imgListIcon(iconFolderUploadsBelow).pixmap(16, 16).toImage();
        int marked = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (imageOf(model.index(row, colAction).data(Qt::DecorationRole)) == mark) {
                ++marked;
                const QString path = model.index(row, colFolder).data().toString() +
                                     model.index(row, colName).data().toString();
                // The single ">" file is a/d500/f7, so only a and a/d500 lie on its path.
                QVERIFY2(path == u"a" || path == u"a/d500", qPrintable(path));
            }
        }
        // Exactly two marks: no other folder gets one, and neither folder on the path is missed.
        QCOMPARE(marked, 2);
        QVERIFY2(spent < 2000, "updating the grid took too long");
    }

    void dateInTheRegionalShortDateAndLongTimeFormat() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        TFldList entry = localEntry(state.FolderTable.getFolderID(QString()), "a", 1, false);
        // 7 March 2021, 09:05:03, converted to the list's date value.
        entry.FDate = toTDateTime(QDateTime(QDate(2021, 3, 7), QTime(9, 5, 3)));
        state.LocalFileList.append(entry);
        fillDisplayListAll(state);
        LocalGridModel model(state);
        model.update();
        // German: short date dd.MM.yy, long time HH:mm:ss and the zone.
        const QString text = model.index(0, colModifiedDate).data().toString();
        // Checked with startsWith because the time zone follows the time.
        QVERIFY2(text.startsWith(QStringLiteral("07.03.21 09:05:03")), qPrintable(text));
    }

    void filteredRowsShowTheirOwnEntries() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        const qint32 root = state.FolderTable.getFolderID(QString());
        // One ">" entry between two "=" ones. The to-be-uploaded filter keeps only the ">" entry.
        state.LocalFileList.append(localEntry(root, "a", 1, false, kActionUnchanged));
        state.LocalFileList.append(localEntry(root, "b", 1, false, kActionLocalNewer));
        state.LocalFileList.append(localEntry(root, "c", 1, false, kActionUnchanged));
        fillDisplayListToBeUploaded(state);
        LocalGridModel model(state);
        model.update();
        QCOMPARE(model.rowCount(), 1);
        // Row 0 maps back to list index 1. A row past the last one gives -1.
        QCOMPARE(model.fileListIndex(0), 1);
        QCOMPARE(model.index(0, colName).data().toString(), QStringLiteral("b"));
        QCOMPARE(model.fileListIndex(1), -1);
    }

    void actionCellExplainsTheVerdict_data() {
        QTest::addColumn<QChar>("verdict");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("=") << QChar(u'=') << "Unchanged";
        QTest::newRow("N") << QChar(u'N') << "New";
        QTest::newRow(">") << QChar(u'>') << "Local file is newer";
        QTest::newRow("<") << QChar(u'<') << "Server file is newer";
        QTest::newRow("X") << QChar(u'X') << "Excluded";
        QTest::newRow("?") << QChar(u'?') << "Not determined";
        QTest::newRow("no verdict character") << QChar(u'n') << "";
    }
    void actionCellExplainsTheVerdict() {
        QFETCH(QChar, verdict);
        QFETCH(QString, meaning);
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        state.LocalFileList.append(
            localEntry(state.FolderTable.getFolderID(QString()), "a", 1, false, verdict));
        fillDisplayListAll(state);
        LocalGridModel model(state);
        model.update();
        QCOMPARE(model.index(0, colAction).data(Qt::ToolTipRole).toString(), meaning);
        // Only the action column gives a tooltip.
        QVERIFY(!model.index(0, colName).data(Qt::ToolTipRole).isValid());
    }

    // Entries with the same key keep their list order in both directions.
    void sortingOrdersByTheColumn_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        // Folders come first, and each group keeps list order (img before css; b, A, c).
        // Descending puts the files first, but each group still keeps list order.
        QTest::newRow("type: folders first")
            << int(colType) << QStringList{"img", "css", "b.txt", "A.txt", "c.txt"}
            << QStringList{"b.txt", "A.txt", "c.txt", "img", "css"};
        QTest::newRow("name, letter case aside")
            << int(colName) << QStringList{"A.txt", "b.txt", "c.txt", "css", "img"}
            << QStringList{"img", "css", "c.txt", "b.txt", "A.txt"};
        // Folders come first, then A and c (both 20, in list order), then b (300). Descending puts
        // b first, then A and c still in list order, then the folders.
        QTest::newRow("size, folders below every file")
            << int(colSize) << QStringList{"img", "css", "A.txt", "c.txt", "b.txt"}
            << QStringList{"b.txt", "A.txt", "c.txt", "img", "css"};
        // Ascending by the date values: c 45000.0, img 45000.5, b 45001, A 45002, css 45003.
        QTest::newRow("date") << int(colModifiedDate) << QStringList{"c.txt", "img", "b.txt", "A.txt", "css"}
                              << QStringList{"css", "A.txt", "b.txt", "img", "c.txt"};
        // The root folder sorts first (b, css by name), then sub/ (img), then Web/ (A, c). "sub/"
        // sorts before "Web/", so folder names are compared without letter case. Descending
        // reverses both keys.
        QTest::newRow("folder, then name")
            << int(colFolder) << QStringList{"b.txt", "css", "img", "A.txt", "c.txt"}
            << QStringList{"c.txt", "A.txt", "img", "css", "b.txt"};
        // The verdicts are c "=", b "N", A ">", img "X" and css "?", which gives this order.
        QTest::newRow("verdict in the order =N><X?")
            << int(colAction) << QStringList{"c.txt", "b.txt", "A.txt", "img", "css"}
            << QStringList{"css", "img", "A.txt", "b.txt", "c.txt"};
    }
    void sortingOrdersByTheColumn() {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        const qint32 root = state.FolderTable.getFolderID(QString());
        const qint32 sub = state.FolderTable.getFolderID(QStringLiteral("sub/"));
        const qint32 web = state.FolderTable.getFolderID(QStringLiteral("Web/"));
        // Five entries with a distinct value in each column, except where ties are meant: A and c
        // share size 20, and files and folders share a type.
        const struct {
            qint32 folder;
            const char* name;
            qint64 size;
            bool directory;
            QChar verdict;
            double date;
        } rows[] = {
            {sub, "img", 0, true, kActionExcluded, 45000.5},
            {root, "css", 0, true, kActionUndetermined, 45003.0},
            {root, "b.txt", 300, false, kActionNew, 45001.0},
            {web, "A.txt", 20, false, kActionLocalNewer, 45002.0},
            {web, "c.txt", 20, false, kActionUnchanged, 45000.0},
        };
        for (const auto& row : rows) {
            TFldList entry =
                localEntry(row.folder, QLatin1String(row.name), row.size, row.directory, row.verdict);
            entry.FDate = row.date;
            state.LocalFileList.append(entry);
        }
        fillDisplayListAll(state);
        LocalGridModel model(state);
        // Checks that the model's signals and indexes keep Qt's rules through update and sort, and
        // reports any break as a QtTest failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.update();
        const QStringList listOrder = names(model);
        // The view's current row follows its entry through every sort.
        QPersistentModelIndex held(model.index(2, colName));

        model.sort(column, Qt::AscendingOrder);
        QCOMPARE(names(model), ascending);
        QCOMPARE(held.data().toString(), QStringLiteral("b.txt"));
        // After the sort, the persistent index has moved to b.txt's new row, and that row still
        // maps to list index 2.
        QCOMPARE(model.fileListIndex(held.row()), 2);
        model.sort(column, Qt::DescendingOrder);
        QCOMPARE(names(model), descending);
        QCOMPARE(held.data().toString(), QStringLiteral("b.txt"));
        // An update keeps the sort; -1 goes back to list order.
        model.update();
        QCOMPARE(names(model), descending);
        // A column of -1 drops the sort and restores list order.
        model.sort(-1);
        QCOMPARE(names(model), listOrder);
    }

    void sortingTheFilteredGridMapsRowsToTheirEntries() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        const qint32 root = state.FolderTable.getFolderID(QString());
        // The filter keeps z (new) and x (">") and drops y (unchanged). Sorted by name, x (list
        // index 2) comes before z (list index 0).
        state.LocalFileList.append(localEntry(root, "z", 1, false, kActionNew));
        state.LocalFileList.append(localEntry(root, "y", 1, false, kActionUnchanged));
        state.LocalFileList.append(localEntry(root, "x", 1, false, kActionLocalNewer));
        fillDisplayListToBeUploaded(state);
        LocalGridModel model(state);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.update();
        model.sort(colName);
        QCOMPARE(names(model), (QStringList{"x", "z"}));
        QCOMPARE(model.fileListIndex(0), 2);
        QCOMPARE(model.fileListIndex(1), 0);
        RemoteGridModel remote(state);
        // On the remote grid, the names z, y, x sort to x, y, z. So list entry 0 (z) is at row 2
        // and entry 2 (x) at row 0. There is no entry 3, which gives -1.
        state.RemoteFileList = state.LocalFileList;
        remote.update();
        remote.sort(colName);
        QCOMPARE(remote.rowOfFileListIndex(0), 2);
        QCOMPARE(remote.rowOfFileListIndex(2), 0);
        QCOMPARE(remote.rowOfFileListIndex(3), -1);
    }

    void hundredThousandEntriesSortQuickly() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        const qint32 root = state.FolderTable.getFolderID(QString());
        // 7919 shares no factor with 100 000, so i × 7919 mod 100 000 takes every value from 0 to
        // 99 999 once. Both File000000 and File099999 therefore exist, in scrambled order.
        for (int i = 0; i < 100000; ++i) {
            // Names out of order, so that sorting has work to do.
            TFldList entry = localEntry(
                root, QStringLiteral("File%1.html").arg((i * 7919) % 100000, 6, 10, QLatin1Char('0')), i,
                false);
            state.LocalFileList.append(std::move(entry));
        }
        fillDisplayListAll(state);
        LocalGridModel model(state);
        model.update();
        // Processor time of this process: on a busy shared machine the wall clock says little.
        const auto cpuMilliseconds = [] { return qint64(std::clock()) * 1000 / CLOCKS_PER_SEC; };
        QElapsedTimer timer;
        timer.start();
        qint64 cpu = cpuMilliseconds();
        model.sort(colName, Qt::DescendingOrder);
        const qint64 byName = cpuMilliseconds() - cpu;
        const qint64 byNameWall = timer.restart();
        cpu = cpuMilliseconds();
        // Each size is its own i, so the smallest size is i = 0, whose name is File000000.html (0
        // × 7919 = 0).
        model.sort(colSize);
        const qint64 bySize = cpuMilliseconds() - cpu;
        qInfo("100 000 rows sorted by name in %lld ms of processor time (%lld ms on the clock), by size in "
              "%lld ms",
              byName, byNameWall, bySize);
        QCOMPARE(model.index(0, colName).data().toString(), QStringLiteral("File000000.html"));
        // Sorting by name descending again puts the largest number, 99 999, first.
        model.sort(colName, Qt::DescendingOrder);
        QCOMPARE(model.index(0, colName).data().toString(), QStringLiteral("File099999.html"));
        // Both sorts must stay under 2000 ms of processor time.
        QVERIFY2(byName < 2000 && bySize < 2000, "sorting took too long");
    }

    // A load replaces a list before the grid is updated (on a worker, or with an error box open
    // meanwhile): the grid goes on showing its own copy and never reads the list being replaced.
    void rowCountHoldsUntilTheNextUpdate() {
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        const qint32 root = state.FolderTable.getFolderID(QString());
        for (const char* name : {"a", "b", "c"})
            state.LocalFileList.append(localEntry(root, QLatin1String(name), 1, false));
        state.RemoteFileList.append(localEntry(root, QStringLiteral("a"), 1, false));
        fillDisplayListAll(state);
        LocalGridModel local(state);
        RemoteGridModel remote(state);
        local.update();
        remote.update();
        QCOMPARE(local.rowCount(), 3);

        // The lists are cleared without an update: the models must still give their old counts and
        // cells.
        state.LocalFileList.clear();
        state.RemoteFileList.clear();
        QCOMPARE(local.rowCount(), 3);
        QCOMPARE(remote.rowCount(), 1);
        QCOMPARE(local.index(2, colName).data().toString(), QStringLiteral("c"));
        QCOMPARE(remote.index(0, colName).data().toString(), QStringLiteral("a"));
        // The entry behind an old row can still be reached after the list it came from was
        // cleared.
        QVERIFY(local.entryAt(2) != nullptr);

        // Only after the display list is rebuilt from the empty lists and each model is updated do
        // the grids become empty.
        fillDisplayListAll(state);
        local.update();
        remote.update();
        QCOMPARE(local.rowCount(), 0);
        QCOMPARE(remote.rowCount(), 0);
    }
};

// Written out by hand rather than with QTEST_MAIN, so that the locale can be set before
// QGuiApplication is created.
int main(int argc, char* argv[]) {
    // A regional format of its own, told apart from whatever the machine is set to.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QGuiApplication app(argc, argv);
    FileGridModelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filegridmodels.moc"
