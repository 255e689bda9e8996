/*
 * Tests the run manifest, the text record of one upload run: its server, remote folder, start time
 * and one line for each file or folder action. The tests check that this text is written and read
 * back unchanged, and that damaged or hostile text is refused with ArchiveError. They also check
 * that records noted from several threads all survive, and how the manifest is stored inside a 7z
 * backup archive and read back from it. The archive tests need the 7z command, so initTestCase
 * stops the whole run when it is missing.
 */
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "engine/RunManifest.h"
#include "engine/SevenZipArchive.h"
#include "util/Errors.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

namespace {

const QByteArray
    kHead("kestrune-run 1\nserver ftp 2121 127.0.0.1\nfolder /www\ntime 2026-12-16T05:30:00.000Z\n");

// One record of each of the five actions. Only "added" carries a size and a time; the others use
// -1 and an empty time. The path with a space and the start time with 250 ms check that the text
// keeps both exactly.
RunManifestContents sampleContents() {
    RunManifestContents contents;
    contents.server = {QStringLiteral("ftp"), QStringLiteral("ftp.example.org"), 21};
    contents.remoteFolder = QStringLiteral("/www/my site");
    contents.time = QDateTime(QDate(2026, 12, 16), QTime(5, 30, 1, 250), Qt::UTC);
    contents.records = {
        {RunAction::replaced, QStringLiteral("index.html"), -1, {}},
        {RunAction::added, QStringLiteral("docs/read me.txt"), 1234,
         QDateTime(QDate(2023, 2, 10), QTime(12, 0, 0, 5), Qt::UTC)},
        // A name with a line break and a "%" in it: still one record, read back as written.
        {RunAction::removed, QStringLiteral("old/50%\npage.html"), -1, {}},
        {RunAction::folderMade, QStringLiteral("docs"), -1, {}},
        {RunAction::folderRemoved, QStringLiteral("old"), -1, {}},
    };
    return contents;
}

} // namespace

class RunManifestTest : public QObject {
    Q_OBJECT

private slots:
    // Failing here skips every test, not just the archive ones, so a missing 7z is reported once
    // and not as scattered failures.
    void initTestCase() {
        QVERIFY2(!sevenZipCommand().isEmpty(),
                 "the 7z command (Debian package 7zip) is needed to check archives");
    }

    void writtenManifestReadsBackTheSame() {
        const RunManifestContents contents = sampleContents();
        // Round trip through the text form. Every field compared below must survive it, including
        // the record order.
        const RunManifestContents read = parseRunManifest(runManifestText(contents));
        QCOMPARE(read.server, contents.server);
        QCOMPARE(read.remoteFolder, contents.remoteFolder);
        QCOMPARE(read.time, contents.time);
        QCOMPARE(read.records, contents.records);
        // pathsOf keeps only records of the given action; sampleContents has exactly one added
        // record.
        QCOMPARE(read.pathsOf(RunAction::added), QStringList{"docs/read me.txt"});
    }

    // Refused rows leave "records" empty because the test returns before comparing it.
    void readerTakesGoodAndRefusesDamagedOrHostile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // The records read, as "kind path".
        QTest::addColumn<QStringList>("records");

        QTest::newRow("only the head") << kHead << true << QStringList();
        QTest::newRow("every kind") << kHead + "replaced a.txt\nadded 5 2023-02-10T12:00:00Z sub/b.txt\n"
                                               "removed c\nfolder-made sub\nfolder-removed old/deeper\n"
                                    << true
                                    << QStringList{"replaced a.txt", "added sub/b.txt", "removed c",
                                                   "folder-made sub", "folder-removed old/deeper"};
        // The escaped bytes %0A decode to a line break inside the one path.
        QTest::newRow("escaped line break") << kHead + "replaced a%0Ab\n"
                                            << true << QStringList{"replaced a\nb"};

        QTest::newRow("empty") << QByteArray() << false << QStringList();
        QTest::newRow("another format")
            << QByteArray(kHead).replace("kestrune-run 1", "kestrune-run 2") << false << QStringList();
        // The last line has no closing newline, so it is taken as cut off, not as a short record.
        QTest::newRow("cut in a line") << kHead + "replaced a.t" << false << QStringList();
        QTest::newRow("server missing")
            << QByteArray("kestrune-run 1\nfolder /www\ntime 2026-12-16T05:30:00Z\n"
                          "replaced a\n")
            << false << QStringList();
        QTest::newRow("port out of range")
            << QByteArray("kestrune-run 1\nserver ftp 70000 h\nfolder /www\ntime 2026-12-16T05:30:00Z\n")
            << false << QStringList();
        QTest::newRow("relative folder")
            << QByteArray("kestrune-run 1\nserver ftp 21 h\nfolder www\ntime 2026-12-16T05:30:00Z\n") << false
            << QStringList();
        QTest::newRow("unreadable time")
            << QByteArray("kestrune-run 1\nserver ftp 21 h\nfolder /www\ntime yesterday\n") << false
            << QStringList();
        QTest::newRow("unknown kind") << kHead + "renamed a b\n" << false << QStringList();
        QTest::newRow("added without size") << kHead + "added a.txt\n" << false << QStringList();
        QTest::newRow("negative size") << kHead + "added -5 2023-02-10T12:00:00Z a.txt\n"
                                       << false << QStringList();
        QTest::newRow("bad escape") << kHead + "replaced a%zz\n" << false << QStringList();
        // The record line is "replaced " plus kLongestManifestLine letters, so it is longer than
        // the limit whatever the prefix.
        QTest::newRow("line too long") << kHead + "replaced " + QByteArray(kLongestManifestLine, 'a') + "\n"
                                       << false << QStringList();

        QTest::newRow("absolute path") << kHead + "added 1 2023-02-10T12:00:00Z /etc/passwd\n"
                                       << false << QStringList();
        QTest::newRow("climbing path") << kHead + "removed sub/../../etc/passwd\n" << false << QStringList();
        // %2E%2E decodes to "..", so the path checks must run on the decoded name, not the raw
        // text.
        QTest::newRow("climbing through escapes") << kHead + "removed %2E%2E/x\n" << false << QStringList();
        // "a//b" has an empty segment between the slashes.
        QTest::newRow("empty name") << kHead + "folder-made a//b\n" << false << QStringList();
        QTest::newRow("dot name") << kHead + "replaced ./a\n" << false << QStringList();
        QTest::newRow("NUL in a name") << kHead + "replaced a%00b\n" << false << QStringList();
        QTest::newRow("backslash start") << kHead + "replaced \\etc\n" << false << QStringList();
    }

    void readerTakesGoodAndRefusesDamagedOrHostile() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QFETCH(QStringList, records);
        if (!accepted) {
            // Any refusal must come as ArchiveError; another exception type, or a result, fails
            // the row.
            QVERIFY_THROWS_EXCEPTION(ArchiveError, parseRunManifest(text));
            return;
        }
        const RunManifestContents contents = parseRunManifest(text);
        QStringList read;
        // Indexed by the numeric value of RunAction, so the test relies on the actions counting
        // from zero in exactly this order.
        const QList<QByteArray> kinds{"replaced", "added", "removed", "folder-made", "folder-removed"};
        for (const RunRecord& record : contents.records)
            read.append(QString::fromLatin1(kinds.at(static_cast<int>(record.action))) + u' ' + record.path);
        QCOMPARE(read, records);
        // Every accepted row starts with kHead, so all of them share this server and folder.
        QCOMPARE(contents.server, (RunServer{"ftp", "127.0.0.1", 2121}));
        QCOMPARE(contents.remoteFolder, QStringLiteral("/www"));
    }

    // The connections of a run record at once: no record is lost.
    void recordsFromSeveralThreadsAllArrive() {
        // Four threads noting 250 records each must give 1000 records.
        RunManifest manifest({"ftp", "h", 21}, QStringLiteral("/www"), QDateTime::currentDateTimeUtc());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&manifest, t] {
                for (int i = 0; i < 250; ++i)
                    manifest.noteAdded(QStringLiteral("t%1/f%2").arg(t).arg(i), i,
                                       QDateTime::currentDateTimeUtc());
            });
        for (std::thread& thread : threads)
            thread.join();
        const RunManifestContents contents = parseRunManifest(manifest.toText());
        QCOMPARE(contents.records.size(), 1000);
        const QStringList added = contents.pathsOf(RunAction::added);
        // Putting the paths in a set checks that they are all distinct. Names run t0/f0 to
        // t3/f249, so a record lost or overwritten by a race shows as fewer than 1000.
        QCOMPARE(QSet<QString>(added.begin(), added.end()).size(), 1000);
    }

    // The archive keeps its files and time; the 7z command unpacks the user's files and the record.
    void addedToArchiveBesideTheUserFiles_data() {
        QTest::addColumn<QStringList>("userFiles");
        QTest::newRow("no files") << QStringList();
        // Includes a hidden file two folders deep, so hidden and nested entries must both pass
        // through the archive.
        QTest::newRow("files in folders") << QStringList{"index.html", "sub/a.txt", "sub/deeper/.htaccess"};
    }

    void addedToArchiveBesideTheUserFiles() {
        QFETCH(QStringList, userFiles);
        QTemporaryDir dir;
        // Ends in a slash so that the file names can be appended directly.
        const QString source = dir.filePath("source") + u'/';
        QDir().mkpath(source);
        // A fixed modification time, checked after unpacking, shows that rewriting the archive
        // keeps each user file's time.
        const QDateTime fileTime(QDate(2023, 1, 10), QTime(12, 0));
        for (const QString& file : userFiles) {
            writeFileBytes(source + file, "content of " + file.toUtf8());
            QFile f(source + file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(fileTime, QFileDevice::FileModificationTime));
        }
        const QString archive = dir.filePath("20261216_053000.7z");
        writeSevenZipArchive(source, archive);
        const QDateTime archiveTime = QFileInfo(archive).lastModified();
        // An archive without a manifest gives nullopt rather than an exception.
        QCOMPARE(readRunManifest(archive), std::nullopt);

        addRunManifest(archive, sampleContents());

        // Adding the manifest must not change the archive's own modification time.
        QCOMPARE(QFileInfo(archive).lastModified(), archiveTime);
        QCOMPARE(archivedUserFiles(archive), userFiles);
        const std::optional<RunManifestContents> read = readRunManifest(archive);
        QVERIFY(read.has_value());
        QCOMPARE(read->records, sampleContents().records);
        // Added a second time, the record replaces the first rather than standing beside it.
        addRunManifest(archive, sampleContents());
        // Exactly one entry of that name, so the second add replaced the first.
        QCOMPARE(listSevenZipArchive(archive).count(QLatin1String(kRunManifestName)), 1);

        const QString unpacked = dir.filePath("unpacked");
        // An independent 7z must unpack the rewritten archive with exit code 0.
        QCOMPARE(run7z({QStringLiteral("x"), QStringLiteral("-o") + unpacked, archive}), 0);
        QStringList expected = userFiles;
        expected.append(QLatin1String(kRunManifestName));
        // Sorted so that the comparison with filesBelowFolder does not depend on order.
        expected.sort();
        QCOMPARE(filesBelowFolder(unpacked), expected);
        for (const QString& file : userFiles) {
            QCOMPARE(readFileBytes(unpacked + u'/' + file), "content of " + file.toUtf8());
            QCOMPARE(QFileInfo(unpacked + u'/' + file).lastModified(), fileTime);
        }
        // No ".backup-*" file, hidden ones included, may stay in the folder after the rewrites.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".backup-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A manifest larger than any run records is not read into memory.
    void oversizedManifestInArchiveIsRefused() {
        QTemporaryDir dir;
        const QString archive = dir.filePath("big.7z");
        // The archive entry declares one byte over kLargestRunManifest but holds only kHead. The
        // refusal must therefore come from the declared size before the entry is read.
        writeFileBytes(archive, sevenZipDeclaringSize(kRunManifestName, kLargestRunManifest + 1, kHead));
        QVERIFY_THROWS_EXCEPTION(ArchiveError, readRunManifest(archive));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(RunManifestTest)
#include "tst_runmanifest.moc"
