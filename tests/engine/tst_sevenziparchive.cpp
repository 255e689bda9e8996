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
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void archiveHoldsRelativePathsAndPassesThe7zCommand() {
        writeFileBytes(path(QStringLiteral("temp/sub/a.txt")), "alpha");
        writeFileBytes(path(QStringLiteral("temp/b.txt")), "beta");
        writeFileBytes(path(QStringLiteral("temp/.hidden")), "dot");
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 % 251);
        writeFileBytes(path(QStringLiteral("temp/deep/er/big.bin")), big);
        const QString archive = path(QStringLiteral("Bck/20210307_090503.7z"));
        QDir().mkpath(path(QStringLiteral("Bck")));

        writeSevenZipArchive(path(QStringLiteral("temp")), archive);

        QCOMPARE(run7z({QStringLiteral("t"), archive}), 0);
        QString listing;
        QCOMPARE(run7z({QStringLiteral("l"), QStringLiteral("-slt"), archive}, &listing), 0);
        for (const char* name : {"sub/a.txt", "b.txt", ".hidden", "deep/er/big.bin"})
            QVERIFY2(listing.contains(QStringLiteral("Path = ") + QLatin1String(name)), name);
        QCOMPARE(listSevenZipArchive(archive).size(), 4);

        extractSevenZipArchive(archive, path(QStringLiteral("out")));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/sub/a.txt"))), QByteArray("alpha"));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/b.txt"))), QByteArray("beta"));
        QCOMPARE(readFileBytes(path(QStringLiteral("out/deep/er/big.bin"))), big);
    }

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
        writeCraftedArchive(
            archive, {{"first.txt", AE_IFREG, "ok", {}}, {entryPath, mode_t(entryType), "evil", linkTarget}});
        QVERIFY_THROWS_EXCEPTION(ArchiveError,
                                 extractSevenZipArchive(archive, path(QStringLiteral("out/temp"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("out/escaped.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("escaped.txt"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/temp/link"))));
    }

    // An index may declare any size, whatever the archive holds: a size no backup has is refused
    // before anything is unpacked.
    void declaredSizesAreBounded_data() {
        QTest::addColumn<quint64>("declared");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the size stored") << quint64(5) << false;
        QTest::newRow("the largest file a backup holds, truncated") << quint64(kLargestArchivedFile) << false;
        QTest::newRow("one byte beyond it") << quint64(kLargestArchivedFile) + 1 << true;
        QTest::newRow("9 GB") << quint64(9) * 1000 * 1000 * 1000 << true;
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
        QVERIFY2(!message.isEmpty(), "a file shorter than declared cannot be extracted");
        QCOMPARE(message.contains(QStringLiteral("declares")), refused);
        // Refused before extraction: not even the file's name appears.
        if (refused)
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/b.txt")));
    }

    void missingArchiveRaises() {
        QVERIFY_THROWS_EXCEPTION(ArchiveError, extractSevenZipArchive(path(QStringLiteral("none.7z")),
                                                                      path(QStringLiteral("out"))));
        QVERIFY_THROWS_EXCEPTION(ArchiveError, writeSevenZipArchive(path(QStringLiteral("temp")),
                                                                    path(QStringLiteral("no/such/x.7z"))));
    }
};

QTEST_GUILESS_MAIN(SevenZipArchiveTest)
#include "tst_sevenziparchive.moc"
