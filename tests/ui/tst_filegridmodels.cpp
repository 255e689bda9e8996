#include "RecordingUserInterface.h"
#include "engine/AppState.h"
#include "engine/DisplayList.h"
#include "ui/FileGridModels.h"
#include "ui/Icons.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTest>

// What each cell of the file grids shows, and that a grid holds to the row count of its last update.
class FileGridModelsTest : public QObject {
    Q_OBJECT

private:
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

    static QImage imageOf(const QVariant& decoration) {
        return decoration.isValid() ? decoration.value<QIcon>().pixmap(16, 16).toImage() : QImage();
    }

private slots:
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
        AppState state(ui);
        state.LocalFileList.append(localEntry(state.FolderTable.getFolderID(folder), name, size, directory));
        fillDisplayListAll(state);
        TFldList remote = state.LocalFileList.at(0);
        remote.FsrcType = tRemote;
        remote.FTypeR = directory ? ditDirectory : ditFile;
        state.RemoteFileList.append(remote);
        LocalGridModel local(state);
        RemoteGridModel remoteModel(state);
        local.update();
        remoteModel.update();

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
        QTest::newRow("no verdict character") << QChar(u'n') << -1;
    }
    void actionColumnShowsTheVerdictIcon() {
        QFETCH(QChar, verdict);
        QFETCH(int, icon);
        RecordingUserInterface ui;
        AppState state(ui);
        state.LocalFileList.append(
            localEntry(state.FolderTable.getFolderID(QString()), "a", 1, false, verdict));
        fillDisplayListAll(state);
        LocalGridModel model(state);
        model.update();
        const QVariant decoration = model.index(0, colAction).data(Qt::DecorationRole);
        QCOMPARE(decoration.isValid(), icon >= 0);
        if (icon >= 0)
            QCOMPARE(imageOf(decoration), imgListIcon(icon).pixmap(16, 16).toImage());
        QVERIFY(!model.index(0, colName).data(Qt::DecorationRole).isValid());
    }

    void dateInTheRegionalShortDateAndLongTimeFormat() {
        RecordingUserInterface ui;
        AppState state(ui);
        TFldList entry = localEntry(state.FolderTable.getFolderID(QString()), "a", 1, false);
        entry.FDate = toTDateTime(QDateTime(QDate(2021, 3, 7), QTime(9, 5, 3)));
        state.LocalFileList.append(entry);
        fillDisplayListAll(state);
        LocalGridModel model(state);
        model.update();
        // German: short date dd.MM.yy, long time HH:mm:ss and the zone.
        const QString text = model.index(0, colModifiedDate).data().toString();
        QVERIFY2(text.startsWith(QStringLiteral("07.03.21 09:05:03")), qPrintable(text));
    }

    void filteredRowsShowTheirOwnEntries() {
        RecordingUserInterface ui;
        AppState state(ui);
        const qint32 root = state.FolderTable.getFolderID(QString());
        state.LocalFileList.append(localEntry(root, "a", 1, false, kActionUnchanged));
        state.LocalFileList.append(localEntry(root, "b", 1, false, kActionLocalNewer));
        state.LocalFileList.append(localEntry(root, "c", 1, false, kActionUnchanged));
        fillDisplayListToBeUploaded(state);
        LocalGridModel model(state);
        model.update();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.fileListIndex(0), 1);
        QCOMPARE(model.index(0, colName).data().toString(), QStringLiteral("b"));
        QCOMPARE(model.fileListIndex(1), -1);
    }

    // A load replaces a list before the grid is updated (an error box may even be open meanwhile):
    // rows whose entries have gone must show nothing rather than read past the list.
    void rowCountHoldsUntilTheNextUpdate() {
        RecordingUserInterface ui;
        AppState state(ui);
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

        state.LocalFileList.clear();
        state.RemoteFileList.clear();
        QCOMPARE(local.rowCount(), 3);
        QCOMPARE(remote.rowCount(), 1);
        QVERIFY(!local.index(2, colName).data().isValid());
        QVERIFY(!remote.index(0, colName).data().isValid());
        QVERIFY(local.entryAt(2) == nullptr);

        fillDisplayListAll(state);
        local.update();
        remote.update();
        QCOMPARE(local.rowCount(), 0);
        QCOMPARE(remote.rowCount(), 0);
    }
};

int main(int argc, char* argv[]) {
    // A regional format of its own, told apart from whatever the machine is set to.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QGuiApplication app(argc, argv);
    FileGridModelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filegridmodels.moc"
