/*
 * Checks the 7z backup archives: names made from a local date and time, createBackupArchive
 * packing the whole temp folder, BackupArchiveWriter taking files one at a time, and
 * newestBackupArchive choosing the archive to roll back to. Every archive made is opened with the
 * 7z command, which initTestCase requires. Each test builds its own ArchiveRig, so its folders and
 * log start empty. After a failure the tests require that the rig holds no archive, no .part file
 * and no log line, since only a finished archive writes its FTP Backup line.
 */
#include "RecordingLogTarget.h"
#include "RecordingUserInterface.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/BackupArchive.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/Errors.h"

#include <QDir>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A temp folder and a backup folder below one temporary folder, and the state that archives them.
struct ArchiveRig {
    // Removed, with everything below it, when the rig is destroyed.
    QTemporaryDir dir;
    RecordingUserInterface ui;
    AppState state{ui, remoteSessionFactory()};
    RecordingLogTarget log;

    // Only the temp folder is created. The backup folder is left for the code under test to make,
    // which missingBackupFolderIsCreated relies on.
    ArchiveRig() {
        state.settings.lfolder = dir.filePath("local") + '/';
        state.settings.lFldTemp = temp();
        state.settings.lFldBck = backup();
        QDir().mkpath(temp());
        // Attached before any archive is made, so the FTP Backup line lands in log.lines instead
        // of being held.
        state.ActivityLog.attachTarget(&log);
    }
    QString temp() const { return dir.filePath("temp") + '/'; }
    QString backup() const { return dir.filePath("Bck") + '/'; }
    // Hidden entries are included, so a leftover .part file would show; the list is sorted by
    // name.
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
        // An Egyptian Arabic locale writes its own digits; the name must still use ASCII digits.
        // The previous locale comes back before QCOMPARE, which returns on failure and would
        // otherwise leave the locale changed.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString made = backupArchiveName(time);
        QLocale::setDefault(previous);
        QCOMPARE(made, name);
    }

    void archiveHoldsTheTempTree() {
        ArchiveRig rig;
        // 204803 bytes with a pattern that repeats every 253 bytes, not all zeros, so the
        // extracted copy is compared against real content.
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
        // The milliseconds of before are cut because the name has whole seconds: 12:00:04.700
        // becomes 12:00:04.000. after needs no cut, because a time truncated to the second is
        // never later than it.
        QVERIFY2(named >= before.addMSecs(-before.time().msec()) && named <= after, qPrintable(name));
        // Exactly one log line, naming the archive's full path.
        QCOMPARE(rig.log.lines, QStringList{"FTP Backup " + path});
        QCOMPARE(rig.backupFolderContent(), QStringList{name});

        // 7z t tests the archive's integrity; exit code 0 means it passed.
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
        // An empty temp folder still gives a valid archive, and hasBackupArchive then finds it.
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
        // Names for now and the next two seconds already exist, so the archive cannot take this
        // second's name, nor the next two even if it is made quickly.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList taken;
        for (int second = 0; second < 3; ++second) {
            taken.append(backupArchiveName(now.addSecs(second)));
            writeFileBytes(rig.backup() + taken.last(), "an earlier archive " + QByteArray::number(second));
        }

        const QString path = createBackupArchive(rig.state);

        const QString name = QFileInfo(path).fileName();
        // The fixed-width date names sort in time order, so the new name must sort after all three
        // taken ones.
        QVERIFY2(!taken.contains(name) && name > taken.last(), qPrintable(name));
        for (int second = 0; second < 3; ++second)
            QCOMPARE(readFileBytes(rig.backup() + taken.at(second)),
                     "an earlier archive " + QByteArray::number(second));
        QCOMPARE(filesListedBy7z(path), QStringList{"a.txt"});
        // The backup folder holds the three earlier files and the new archive, and nothing else
        // such as a .part file.
        QCOMPARE(rig.backupFolderContent(), QStringList(taken) << name);
    }

    void missingBackupFolderIsCreated() {
        ArchiveRig rig;
        // The rig never makes the backup folder, so createBackupArchive has to.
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
        // The empty row leaves no backup folder set, rather than naming a folder below the rig.
        rig.state.settings.lFldBck = backupFolder.isEmpty() ? QString() : rig.dir.filePath(backupFolder);

        QVERIFY_THROWS_EXCEPTION(ArchiveError, createBackupArchive(rig.state));

        QCOMPARE(rig.log.lines, QStringList());
        // Only the top of the rig folder is searched for archive or .part names.
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.7z", "*.part"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // Files arrive in any order while the archive is written; the archive holds each under its
    // path, with its size and time, as the 7z command sees them.
    void writerFedFileByFileHoldsEveryFile_data() {
        QTest::addColumn<QStringList>("files"); // in the order they are added; content: the name, "*" times
        QTest::addColumn<int>("repeat");
        QTest::newRow("nested, hidden, out of order")
            << QStringList{"sub/a.txt", "index.html", ".htaccess", "deep/er/c.css"} << 3;
        // With repeat 0, every file is empty, not only empty.txt.
        QTest::newRow("empty file among others") << QStringList{"empty.txt", "b.txt"} << 0;
        QTest::newRow("names beyond ASCII") << QStringList{"\u010Dl\u00E1nky/\u017Eiv\u00E9.html"} << 2;
        // "big/site.js" is 11 bytes, so 400000 repeats give 4400000 bytes.
        QTest::newRow("larger than a read block") << QStringList{"big/site.js"} << 400000;
        QTest::newRow("no file at all") << QStringList() << 1;
    }

    void writerFedFileByFileHoldsEveryFile() {
        QFETCH(QStringList, files);
        QFETCH(int, repeat);
        ArchiveRig rig;
        const QDateTime serverTime(QDate(2023, 4, 5), QTime(6, 7, 8));
        QMap<QString, QByteArray> contents;
        BackupArchiveTimes times;
        // The writer fills the counters in times while files are added and the archive is
        // finished.
        BackupArchiveWriter writer(rig.state.settings, &times);
        for (int i = 0; i < files.size(); ++i) {
            const QString& file = files.at(i);
            contents[file] = file.startsWith(u"empty") ? QByteArray() : file.toUtf8().repeated(repeat);
            writeFileBytes(rig.temp() + file, contents[file]);
            // File i gets serverTime minus i hours, so the third file (i = 2) gets 04:07:08.
            setModificationTime(rig.temp() + file, serverTime.addSecs(-3600 * i));
            // Each file is added right after it is written; the second argument is its path inside
            // the archive.
            writer.add(rig.temp() + file, file);
        }

        // finish writes the FTP Backup line to the given log and returns the archive's path.
        const QString path = writer.finish(rig.state.ActivityLog);

        QCOMPARE(rig.log.lines, QStringList{"FTP Backup " + path});
        QCOMPARE(rig.backupFolderContent(), QStringList{QFileInfo(path).fileName()});
        QCOMPARE(run7z({"t", path}), 0);
        QStringList sorted = files;
        sorted.sort();
        QCOMPARE(filesListedBy7z(path), sorted);
        const QString out = rig.dir.filePath("out");
        QCOMPARE(run7z({"x", "-o" + out, path}), 0);
        for (int i = 0; i < files.size(); ++i) {
            const QString& file = files.at(i);
            QCOMPARE(readFileBytes(out + '/' + file), contents[file]);
            // Each extracted file must carry the time set on it, to the second.
            QCOMPARE(QFileInfo(out + '/' + file).lastModified(), serverTime.addSecs(-3600 * i));
        }
        // The benches read these to tell a connection waiting on the archive from one that is not.
        QCOMPARE(times.files.load(), int(files.size()));
        // longestQueue and compressing must be positive exactly when some file was added; closing
        // must be positive in every row, even with no file.
        QCOMPARE(times.longestQueue.load() > 0, !files.isEmpty());
        QVERIFY(times.longestQueue.load() <= files.size());
        QCOMPARE(times.compressing.load() > 0, !files.isEmpty());
        QVERIFY(times.closing.load() > 0);
        QVERIFY(times.longestAdd.load() <= times.inAdd.load());
    }

    void unfinishedArchiveLeavesNothing_data() {
        QTest::addColumn<int>("filesAdded");
        QTest::addColumn<bool>("explicitDiscard"); // else the writer just goes out of scope
        QTest::newRow("discarded before the first file") << 0 << true;
        QTest::newRow("discarded after some files") << 3 << true;
        QTest::newRow("destroyed without finishing") << 3 << false;
    }

    void unfinishedArchiveLeavesNothing() {
        QFETCH(int, filesAdded);
        QFETCH(bool, explicitDiscard);
        ArchiveRig rig;
        {
            BackupArchiveWriter writer(rig.state.settings);
            // The writer creates its .part file in the backup folder when it is constructed,
            // before any file is added.
            QCOMPARE(rig.backupFolderContent().filter(QRegularExpression("^\\.backup-.*\\.part$")).size(), 1);
            for (int i = 0; i < filesAdded; ++i) {
                const QString file = QString("f%1.txt").arg(i);
                writeFileBytes(rig.temp() + file, QByteArray(50000, char('a' + i)));
                writer.add(rig.temp() + file, file);
            }
            if (explicitDiscard) {
                // discard removes the .part file at once.
                writer.discard();
                QCOMPARE(rig.backupFolderContent(), QStringList());
            }
        }
        // Leaving scope without finish also removes it, and neither way writes a log line.
        QCOMPARE(rig.backupFolderContent(), QStringList());
        QCOMPARE(rig.log.lines, QStringList());
        QVERIFY(!hasBackupArchive(rig.state.settings));
    }

    void finishedArchiveOutlivesDiscard() {
        ArchiveRig rig;
        writeFileBytes(rig.temp() + "a.txt", "a");
        BackupArchiveWriter writer(rig.state.settings);
        writer.add(rig.temp() + "a.txt", "a.txt");
        const QString path = writer.finish(rig.state.ActivityLog);
        // discard after finish keeps the finished archive.
        writer.discard();
        QCOMPARE(filesListedBy7z(path), QStringList{"a.txt"});
    }

    // A file that cannot be read would make an archive without it: the whole archive fails.
    void unreadableFileFailsTheArchive_data() {
        QTest::addColumn<QStringList>("files"); // "!" ahead of a name: added but never written
        QTest::newRow("missing file") << QStringList{"!gone.txt"};
        QTest::newRow("missing after readable ones") << QStringList{"a.txt", "b.txt", "!sub/gone.txt"};
        QTest::newRow("missing before readable ones") << QStringList{"!gone.txt", "a.txt", "b.txt"};
        // A "/" in front of a name means a folder is made under that name and added as if it were
        // a file.
        QTest::newRow("a folder in the file's place") << QStringList{"a.txt", "/folder"};
    }

    void unreadableFileFailsTheArchive() {
        QFETCH(QStringList, files);
        ArchiveRig rig;
        BackupArchiveWriter writer(rig.state.settings);
        // The block covers both add and finish, so it passes whichever of them throws
        // ArchiveError.
        QVERIFY_THROWS_EXCEPTION(ArchiveError, {
            for (const QString& file : files) {
                // Drops the one marker character: "!sub/gone.txt" becomes "sub/gone.txt".
                const QString name = file.mid(file.startsWith('!') || file.startsWith('/') ? 1 : 0);
                if (file.startsWith('/'))
                    QVERIFY(QDir().mkpath(rig.temp() + name));
                else if (!file.startsWith('!'))
                    writeFileBytes(rig.temp() + name, name.toUtf8());
                // For a "!" name this path was never written.
                writer.add(rig.temp() + name, name);
            }
            writer.finish(rig.state.ActivityLog);
        });
        // Gone while the writer still exists, not only when it is destroyed.
        QCOMPARE(rig.backupFolderContent(), QStringList());
        // The failure writes no log line.
        QCOMPARE(rig.log.lines, QStringList());
    }

    void newestArchiveIsTheLatestWritten_data() {
        QTest::addColumn<QStringList>("files"); // name=seconds after a fixed time; a "/" ends a folder
        QTest::addColumn<QString>("newest");    // empty: none
        QTest::newRow("no backup folder") << QStringList() << QString();
        // Names starting with "_", .part files and names not ending in .7z never count, whatever
        // their times.
        QTest::newRow("restored archives, unfinished ones and others do not count")
            << QStringList{"_20200101_000000.7z_=0", ".backup-Ab12Cd.part=5", "notes.txt=9"} << QString();
        QTest::newRow("a folder named like an archive does not count") << QStringList{"x.7z/=0"} << QString();
        // The later modification time wins, even though its name sorts first.
        QTest::newRow("later time wins over a later name")
            << QStringList{"20210101_000000.7z=0", "20200101_000000.7z=10"} << "20200101_000000.7z";
        // On equal times the name that sorts first is taken.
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
            // "20200101_000000.7z=10" gives the name 20200101_000000.7z and a time 10 seconds
            // after base.
            const QString name = file.section('=', 0, 0);
            const QString path = rig.backup() + name;
            // A trailing "/" makes a folder instead of a file; it gets a time too.
            if (name.endsWith('/'))
                QVERIFY(QDir().mkpath(path));
            else
                writeFileBytes(path, "x");
            setModificationTime(path, base.addSecs(file.section('=', 1).toInt()));
        }

        // The expected value is the full path in the backup folder, or an empty string when no
        // archive counts.
        QCOMPARE(newestBackupArchive(rig.state.settings),
                 newest.isEmpty() ? QString() : rig.backup() + newest);
        // hasBackupArchive agrees with newestBackupArchive in every row.
        QCOMPARE(hasBackupArchive(rig.state.settings), !newest.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BackupArchiveTest)
#include "tst_backuparchive.moc"
