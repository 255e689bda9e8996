/*
 * Tests the engine's 7z writer, lister and extractor against the external 7z command and against
 * archives crafted entry by entry. Each test starts from an emptied temporary folder, builds input
 * files there, calls writeSevenZipArchive, listSevenZipArchive or extractSevenZipArchive, then
 * checks the stored paths, the extracted bytes, or that an ArchiveError was raised. After each
 * refusal the test also checks the folders next to the destination, so a write that happened
 * before the throw is still caught. The libarchive entry types AE_IFREG, AE_IFDIR and AE_IFLNK
 * describe the crafted entries.
 */
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "engine/SevenZipArchive.h"
#include "util/Errors.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <thread>

// All tests share one QTemporaryDir, and init empties it before each test, so anything path()
// names starts out absent.
class SevenZipArchiveTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path(const QString& relative) const { return dir.filePath(relative); }

private slots:
    void initTestCase() {
        QVERIFY2(!sevenZipCommand().isEmpty(),
                 "the 7z command (Debian package 7zip) is needed to check archives");
    }
    // removeRecursively deletes the folder itself as well, so mkpath has to recreate it right
    // after for the next test to have a folder to work in.
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void archiveHoldsRelativePathsAndPassesThe7zCommand() {
        writeFileBytes(path(QStringLiteral("temp/sub/a.txt")), "alpha");
        writeFileBytes(path(QStringLiteral("temp/b.txt")), "beta");
        writeFileBytes(path(QStringLiteral("temp/.hidden")), "dot");
        // 3 MiB plus 17 bytes leaves a remainder of 17 for any power-of-two block size up to 1
        // MiB. The pattern repeats every 251 bytes, which is odd, so a chunk shifted by a
        // power-of-two offset would not compare equal.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 % 251);
        writeFileBytes(path(QStringLiteral("temp/deep/er/big.bin")), big);
        const QString archive = path(QStringLiteral("Bck/20210307_090503.7z"));
        QDir().mkpath(path(QStringLiteral("Bck")));

        writeSevenZipArchive(path(QStringLiteral("temp")), archive);

        // "t" makes 7z test the archive. "l -slt" prints one "Path = " line per entry, so finding
        // each bare name shows the paths were stored relative to temp, with no "temp/" in front,
        // and that the dot file was included.
        QCOMPARE(run7z({QStringLiteral("t"), archive}), 0);
        QString listing;
        QCOMPARE(run7z({QStringLiteral("l"), QStringLiteral("-slt"), archive}, &listing), 0);
        for (const char* name : {"sub/a.txt", "b.txt", ".hidden", "deep/er/big.bin"})
            QVERIFY2(listing.contains(QStringLiteral("Path = ") + QLatin1String(name)), name);
        // Four is the number of files, so the engine's listing has no entries of its own for the
        // folders sub, deep or deep/er.
        QCOMPARE(listSevenZipArchive(archive).size(), 4);

        extractSevenZipArchive(archive, path(QStringLiteral("out")));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/sub/a.txt"))), QByteArray("alpha"));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/b.txt"))), QByteArray("beta"));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/deep/er/big.bin"))), big);
    }

    // Even with nothing to store, the archive file is written, lists as empty and extracts to
    // nothing.
    void emptyFolderGivesAnEmptyArchive() {
        QDir().mkpath(path(QStringLiteral("temp")));
        const QString archive = path(QStringLiteral("empty.7z"));
        writeSevenZipArchive(path(QStringLiteral("temp")), archive);
        QVERIFY(QFile::exists(archive));
        QCOMPARE(listSevenZipArchive(archive), QStringList());
        extractSevenZipArchive(archive, path(QStringLiteral("out")));
        QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // This archive is made by the 7z command itself. It runs inside src so the stored names are
    // sub/a.txt and c.txt, and the test waits at most 60 s for it to finish.
    void archiveOf7zCommandExtracts() {
        writeFileBytes(path(QStringLiteral("src/sub/a.txt")), "from 7z");
        writeFileBytes(path(QStringLiteral("src/c.txt")), "c");
        QProcess process;
        process.setWorkingDirectory(path(QStringLiteral("src")));
        process.start(sevenZipCommand(), {QStringLiteral("a"), path(QStringLiteral("made.7z")),
                                          QStringLiteral("sub"), QStringLiteral("c.txt")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);

        extractSevenZipArchive(path(QStringLiteral("made.7z")), path(QStringLiteral("out")));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/sub/a.txt"))), QByteArray("from 7z"));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/c.txt"))), QByteArray("c"));
    }

    // Each row builds one entry that would land outside the destination out/temp. For example,
    // "../escaped.txt" and "sub/../../escaped.txt" both resolve to out/escaped.txt.
    void unsafeEntriesAreRefused_data() {
        QTest::addColumn<QByteArray>("entryPath");
        QTest::addColumn<int>("entryType");
        QTest::addColumn<QByteArray>("linkTarget");
        QTest::newRow("parent folder") << QByteArray("../escaped.txt") << int(AE_IFREG) << QByteArray();
        QTest::newRow("nested parent")
            << QByteArray("sub/../../escaped.txt") << int(AE_IFREG) << QByteArray();
        QTest::newRow("absolute path") << QByteArray("/escaped.txt") << int(AE_IFREG) << QByteArray();
        QTest::newRow("symbolic link") << QByteArray("link") << int(AE_IFLNK) << QByteArray("/etc/passwd");
    }
    void unsafeEntriesAreRefused() {
        QFETCH(QByteArray, entryPath);
        QFETCH(int, entryType);
        QFETCH(QByteArray, linkTarget);
        const QString archive = path(QStringLiteral("evil.7z"));
        // The absolute row would name a real file: point it inside the test folder instead.
        if (entryPath.startsWith('/'))
            entryPath = QFile::encodeName(path(QStringLiteral("escaped.txt")));
        // A harmless entry comes first, so the extractor must refuse the bad entry when it reaches
        // it, not only when the archive starts with one.
        writeCraftedArchive(
            archive, {{"first.txt", AE_IFREG, "ok", {}}, {entryPath, mode_t(entryType), "evil", linkTarget}});
        QVERIFY_THROWS_EXCEPTION(ArchiveError,
                                 extractSevenZipArchive(archive, path(QStringLiteral("out/temp"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("out/escaped.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("escaped.txt"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/temp/link"))));
    }

    // A link already in the folder (left there, or planted) must not carry a write outside it: an
    // entry whose path goes through one, or names one, is refused.
    void linksInTheFolderAreNotFollowed_data() {
        QTest::addColumn<QString>("linkName");
        QTest::addColumn<bool>("linkToFolder");
        QTest::addColumn<QByteArray>("entryPath");
        QTest::addColumn<int>("entryType");
        QTest::newRow("file below a folder link")
            << "sub" << true << QByteArray("sub/escaped.txt") << int(AE_IFREG);
        QTest::newRow("file deeper below it")
            << "sub" << true << QByteArray("sub/deeper/escaped.txt") << int(AE_IFREG);
        QTest::newRow("folder below it") << "sub" << true << QByteArray("sub/deeper") << int(AE_IFDIR);
        QTest::newRow("file named as a file link")
            << "escaped.txt" << false << QByteArray("escaped.txt") << int(AE_IFREG);
    }
    // outside/escaped.txt holds "kept". Depending on the row, a link in the destination named sub
    // leads to the folder outside, or a link named escaped.txt leads to that file. Following
    // sub/escaped.txt would overwrite the file, and following sub/deeper would add a folder next
    // to it.
    void linksInTheFolderAreNotFollowed() {
        QFETCH(QString, linkName);
        QFETCH(bool, linkToFolder);
        QFETCH(QByteArray, entryPath);
        QFETCH(int, entryType);
        const QString outside = path(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        writeFileBytes(outside + QStringLiteral("/escaped.txt"), "kept");
        const QString destination = path(QStringLiteral("out/temp"));
        QVERIFY(QDir().mkpath(destination));
        QVERIFY(QFile::link(linkToFolder ? outside : outside + QStringLiteral("/escaped.txt"),
                            destination + u'/' + linkName));
        const QString archive = path(QStringLiteral("through.7z"));
        writeCraftedArchive(archive, {{entryPath, mode_t(entryType), "evil", {}}});

        QVERIFY_THROWS_EXCEPTION(ArchiveError, extractSevenZipArchive(archive, destination));
        // outside must still hold only its one file, with its content unchanged.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"escaped.txt"});
        QCOMPARE(readFileBytes(outside + QStringLiteral("/escaped.txt")), QByteArray("kept"));
    }

    // A run extracts on a worker while the window thread and others may open files by relative
    // names: the process's working folder must be the same all the way through.
    void workingFolderStaysAsItWas() {
        // Forty files of 20000 bytes each go into five folders, d0 to d4 chosen by i % 5. Each
        // file is filled with one letter chosen by i % 26.
        for (int i = 0; i < 40; ++i)
            writeFileBytes(path(QStringLiteral("temp/d%1/f%2.txt").arg(i % 5).arg(i)),
                           QByteArray(20000, char('a' + i % 26)));
        const QString archive = path(QStringLiteral("many.7z"));
        writeSevenZipArchive(path(QStringLiteral("temp")), archive);
        const QString before = QDir::currentPath();
        std::atomic<bool> done{false};
        std::atomic<int> seenElsewhere{0};
        // The watcher polls the process's working folder for as long as the extractions run and
        // counts every moment it differs from the starting folder.
        std::thread watcher([&] {
            while (!done.load())
                if (QDir::currentPath() != before)
                    ++seenElsewhere;
        });
        for (int round = 0; round < 5; ++round)
            extractSevenZipArchive(archive, path(QStringLiteral("out%1").arg(round)));
        done = true;
        watcher.join();
        QCOMPARE(seenElsewhere.load(), 0);
        QCOMPARE(QDir::currentPath(), before);
        // f38 lies in d3 because 38 % 5 is 3, and it is filled with 'a' + 12.
        QCOMPARE(readFileBytes(path(QStringLiteral("out4/d3/f38.txt"))),
                 QByteArray(20000, char('a' + 38 % 26)));
    }

    // An index may declare any size, whatever the archive holds: a size no backup has is refused
    // before anything is unpacked.
    void declaredSizesAreBounded_data() {
        // The archive's index declares a size for b.txt but stores only the 5 bytes of "hello".
        // declared == 5 is the honest case, and every other row must fail one way or another.
        QTest::addColumn<quint64>("declared");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the size stored") << quint64(5) << false;
        // This size is within the bound, so the refusal comes from the file being shorter than
        // declared, and the message must lack "declares".
        QTest::newRow("the largest file a backup holds, truncated") << quint64(kLargestArchivedFile) << false;
        QTest::newRow("one byte beyond it") << quint64(kLargestArchivedFile) + 1 << true;
        QTest::newRow("9 GB") << quint64(9) * 1000 * 1000 * 1000 << true;
        // 2^63 is one more than the largest signed 64-bit value.
        QTest::newRow("beyond a signed size") << (quint64(1) << 63) << true;
    }
    void declaredSizesAreBounded() {
        QFETCH(quint64, declared);
        QFETCH(bool, refused);
        const QString archive = path(QStringLiteral("declared.7z"));
        writeFileBytes(archive, sevenZipDeclaringSize("b.txt", declared, "hello"));
        const QString out = path(QStringLiteral("out"));
        if (declared == 5) {
            extractSevenZipArchive(archive, out);
            QCOMPARE(readFileBytes(out + QStringLiteral("/b.txt")), QByteArray("hello"));
            return;
        }
        QString message;
        try {
            extractSevenZipArchive(archive, out);
        } catch (const ArchiveError& error) {
            message = error.message();
        }
        // Every dishonest size fails. Only the refused rows name the declared size, which is how
        // the two causes are told apart.
        QVERIFY2(!message.isEmpty(), "a file shorter than declared cannot be extracted");
        QCOMPARE(message.contains(QStringLiteral("declares")), refused);
        // Refused before extraction: not even the file's name appears.
        if (refused)
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/b.txt")));
    }

    // A missing archive and an output path whose folder does not exist both surface as
    // ArchiveError.
    void missingArchiveRaises() {
        QVERIFY_THROWS_EXCEPTION(ArchiveError, extractSevenZipArchive(path(QStringLiteral("none.7z")),
                                                                      path(QStringLiteral("out"))));
        QVERIFY_THROWS_EXCEPTION(ArchiveError, writeSevenZipArchive(path(QStringLiteral("temp")),
                                                                    path(QStringLiteral("no/such/x.7z"))));
    }
};

QTEST_GUILESS_MAIN(SevenZipArchiveTest)
#include "tst_sevenziparchive.moc"
