#include "TestFiles.h"
#include "engine/SevenZipArchive.h"
#include "util/Errors.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

namespace {

// Debian's 7zip package installs the command as 7zz; p7zip installs it as 7z.
QString sevenZipCommand() {
    const QString zz = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    return zz.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("7z")) : zz;
}

// Runs the 7z command and returns its exit code; its output goes to `output`.
int run7z(const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(sevenZipCommand(), arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
}

struct CraftedEntry {
    QByteArray path;
    mode_t type;
    QByteArray content;    // for files
    QByteArray linkTarget; // for symbolic links
};

// Writes a 7z archive entry by entry, so that a test can store what no archiver of ours would.
void writeCraftedArchive(const QString& path, const QList<CraftedEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    QVERIFY(archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK);
    for (const CraftedEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.linkTarget.constData());
        archive_entry_set_size(entry, e.type == AE_IFREG ? e.content.size() : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG)
            archive_write_data(a, e.content.constData(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace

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

    void missingArchiveRaises() {
        QVERIFY_THROWS_EXCEPTION(ArchiveError, extractSevenZipArchive(path(QStringLiteral("none.7z")),
                                                                      path(QStringLiteral("out"))));
        QVERIFY_THROWS_EXCEPTION(ArchiveError, writeSevenZipArchive(path(QStringLiteral("temp")),
                                                                    path(QStringLiteral("no/such/x.7z"))));
    }
};

QTEST_GUILESS_MAIN(SevenZipArchiveTest)
#include "tst_sevenziparchive.moc"
