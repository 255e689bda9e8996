#include "RecordingLogTarget.h"
#include "RecordingUserInterface.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "util/Errors.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A temp folder and a backup folder below one temporary folder, and the state that archives them.
struct ArchiveRig {
    QTemporaryDir dir;
    RecordingUserInterface ui;
    AppState state{ui};
    RecordingLogTarget log;

    ArchiveRig() {
        state.settings.lfolder = dir.filePath("local") + '/';
        state.settings.lFldTemp = temp();
        state.settings.lFldBck = backup();
        QDir().mkpath(temp());
        state.ActivityLog.attachTarget(&log);
    }
    QString temp() const { return dir.filePath("temp") + '/'; }
    QString backup() const { return dir.filePath("Bck") + '/'; }
    QStringList backupFolderContent() const {
        return QDir(backup()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

class BackupArchiveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!sevenZipCommand().isEmpty(),
                 "the 7z command (Debian package 7zip) is needed to check archives");
    }

    void nameIsLocalDateAndTime_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("name");
        QTest::newRow("morning, leading zeros")
            << QDateTime(QDate(2021, 3, 7), QTime(9, 5, 3)) << "20210307_090503.7z";
        QTest::newRow("afternoon") << QDateTime(QDate(2020, 11, 5), QTime(14, 30, 5)) << "20201105_143005.7z";
        QTest::newRow("last second of a year")
            << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)) << "19991231_235959.7z";
    }

    // Whatever the user's locale writes digits and dates with.
    void nameIsLocalDateAndTime() {
        QFETCH(QDateTime, time);
        QFETCH(QString, name);
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString made = backupArchiveName(time);
        QLocale::setDefault(previous);
        QCOMPARE(made, name);
    }

    void archiveHoldsTheTempTree() {
        ArchiveRig rig;
        QByteArray binary(200 * 1024 + 3, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char(i * 13 % 253);
        writeFileBytes(rig.temp() + "sub/a.txt", "alpha");
        writeFileBytes(rig.temp() + "b.txt", "beta");
        writeFileBytes(rig.temp() + ".htaccess", "deny");
        writeFileBytes(rig.temp() + "deep/er/c.bin", binary);
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);

        const QString path = createBackupArchive(rig.state);

        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(QFileInfo(path).absolutePath() + '/', rig.backup());
        const QString name = QFileInfo(path).fileName();
        QVERIFY2(QRegularExpression("^\\d{8}_\\d{6}\\.7z$").match(name).hasMatch(), qPrintable(name));
        const QDateTime named = QDateTime::fromString(name.left(15), "yyyyMMdd_HHmmss");
        QVERIFY2(named >= before.addMSecs(-before.time().msec()) && named <= after, qPrintable(name));
        QCOMPARE(rig.log.lines, QStringList{"FTP Backup " + path});
        QCOMPARE(rig.backupFolderContent(), QStringList{name});

        QCOMPARE(run7z({"t", path}), 0);
        QCOMPARE(filesListedBy7z(path), (QStringList{".htaccess", "b.txt", "deep/er/c.bin", "sub/a.txt"}));
        const QString out = rig.dir.filePath("out");
        QCOMPARE(run7z({"x", "-o" + out, path}), 0);
        QCOMPARE(readFileBytes(out + "/sub/a.txt"), QByteArray("alpha"));
        QCOMPARE(readFileBytes(out + "/.htaccess"), QByteArray("deny"));
        QCOMPARE(readFileBytes(out + "/deep/er/c.bin"), binary);
        // Packing leaves the temp folder to the caller.
        QCOMPARE(readFileBytes(rig.temp() + "b.txt"), QByteArray("beta"));
    }

    void emptyTempFolderGivesEmptyArchive() {
        ArchiveRig rig;
        const QString path = createBackupArchive(rig.state);
        QCOMPARE(run7z({"t", path}), 0);
        QCOMPARE(filesListedBy7z(path), QStringList());
        QCOMPARE(rig.log.lines, QStringList{"FTP Backup " + path});
        QVERIFY(hasBackupArchive(rig.state.settings));
    }

    // The names of this second and the next two are taken: the archive waits for a free one.
    void existingArchiveIsNeverReplaced() {
        ArchiveRig rig;
        writeFileBytes(rig.temp() + "a.txt", "new");
        QDir().mkpath(rig.backup());
        const QDateTime now = QDateTime::currentDateTime();
        QStringList taken;
        for (int second = 0; second < 3; ++second) {
            taken.append(backupArchiveName(now.addSecs(second)));
            writeFileBytes(rig.backup() + taken.last(), "an earlier archive " + QByteArray::number(second));
        }

        const QString path = createBackupArchive(rig.state);

        const QString name = QFileInfo(path).fileName();
        QVERIFY2(!taken.contains(name) && name > taken.last(), qPrintable(name));
        for (int second = 0; second < 3; ++second)
            QCOMPARE(readFileBytes(rig.backup() + taken.at(second)),
                     "an earlier archive " + QByteArray::number(second));
        QCOMPARE(filesListedBy7z(path), QStringList{"a.txt"});
        QCOMPARE(rig.backupFolderContent(), QStringList(taken) << name);
    }

    void missingBackupFolderIsCreated() {
        ArchiveRig rig;
        QVERIFY(!QFileInfo::exists(rig.backup()));
        const QString path = createBackupArchive(rig.state);
        QVERIFY(QFileInfo(path).isFile());
    }

    void unwritableArchiveIsAnErrorAndNotLogged_data() {
        QTest::addColumn<QString>("backupFolder");
        QTest::newRow("parent of the backup folder missing") << "missing/Bck/";
        QTest::newRow("backup folder is a file") << "file/";
        QTest::newRow("no backup folder set") << "";
    }

    void unwritableArchiveIsAnErrorAndNotLogged() {
        QFETCH(QString, backupFolder);
        ArchiveRig rig;
        writeFileBytes(rig.dir.filePath("file"), "not a folder");
        writeFileBytes(rig.temp() + "a.txt", "a");
        rig.state.settings.lFldBck = backupFolder.isEmpty() ? QString() : rig.dir.filePath(backupFolder);

        QVERIFY_THROWS_EXCEPTION(ArchiveError, createBackupArchive(rig.state));

        QCOMPARE(rig.log.lines, QStringList());
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.7z", "*.part"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void newestArchiveIsTheLatestWritten_data() {
        QTest::addColumn<QStringList>("files"); // name=seconds after a fixed time; a "/" ends a folder
        QTest::addColumn<QString>("newest");    // empty: none
        QTest::newRow("no backup folder") << QStringList() << QString();
        QTest::newRow("restored archives, unfinished ones and others do not count")
            << QStringList{"_20200101_000000.7z_=0", ".backup-Ab12Cd.part=5", "notes.txt=9"} << QString();
        QTest::newRow("a folder named like an archive does not count") << QStringList{"x.7z/=0"} << QString();
        QTest::newRow("later time wins over a later name")
            << QStringList{"20210101_000000.7z=0", "20200101_000000.7z=10"} << "20200101_000000.7z";
        QTest::newRow("equal times: the first by name") << QStringList{"b.7z=3", "a.7z=3"} << "a.7z";
        QTest::newRow("hidden archive counts")
            << QStringList{".20200101_000000.7z=0"} << ".20200101_000000.7z";
    }

    void newestArchiveIsTheLatestWritten() {
        QFETCH(QStringList, files);
        QFETCH(QString, newest);
        ArchiveRig rig;
        const QDateTime base(QDate(2024, 5, 1), QTime(10, 0));
        for (const QString& file : files) {
            const QString name = file.section('=', 0, 0);
            const QString path = rig.backup() + name;
            if (name.endsWith('/'))
                QVERIFY(QDir().mkpath(path));
            else
                writeFileBytes(path, "x");
            setModificationTime(path, base.addSecs(file.section('=', 1).toInt()));
        }

        QCOMPARE(newestBackupArchive(rig.state.settings),
                 newest.isEmpty() ? QString() : rig.backup() + newest);
        QCOMPARE(hasBackupArchive(rig.state.settings), !newest.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BackupArchiveTest)
#include "tst_backuparchive.moc"
