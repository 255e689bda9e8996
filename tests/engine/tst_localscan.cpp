/*
 * Tests the local scan, in which loadLocalFileList walks the folder named by settings.lfolder and
 * fills LocalFileList with one entry per item, giving each a one-character verdict from comparing
 * it with RemoteFileList; it also tests the two functions that choose which indexes
 * LocalDisplayList shows. Each test builds a ScanFixture: a temporary tree with chosen sizes and
 * modification times, and remote entries added by hand through the same FolderTable. It then runs
 * the scan and checks the verdicts, the entry fields or the recorded message boxes. Remote entries
 * must be in place before the scan, because verdicts are set during it. Each data-driven test
 * pairs a _data method, which declares columns and rows, with a test method that fetches them by
 * column name.
 */
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/DisplayList.h"
#include "engine/LocalScan.h"
#include "protocols/RemoteSessionFactory.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The default time for local items and remote entries; it has whole seconds, so rows that add
// milliseconds test how sub-second offsets are judged.
const QDateTime kBaseTime(QDate(2024, 3, 5), QTime(12, 34, 56));

// A local tree in a temporary folder, the state that scans it, and a hand-built remote list.
struct ScanFixture {
    // The tree lives here and is removed when the fixture is destroyed, so each test starts from
    // an empty folder.
    QTemporaryDir dir;
    // Records every message box, so tests can check that a scan showed none, or exactly one.
    RecordingUserInterface ui;
    // Declared after ui, so ui is constructed first; members are initialised in declaration order
    // and state keeps the reference it is given.
    AppState state{ui, remoteSessionFactory()};

    // Points the scan at the temporary folder, with a trailing slash; one test overrides this to
    // check the form without the slash.
    ScanFixture() { state.settings.lfolder = root(); }

    QString root() const { return dir.path() + u'/'; }

    // The bytes are written first and the time set afterwards, since writing would otherwise
    // replace the chosen modification time.
    void file(const QString& path, qint64 size = 10, const QDateTime& time = kBaseTime) {
        writeFileBytes(root() + path, QByteArray(size, 'x'));
        setModificationTime(root() + path, time);
    }

    // mkpath also creates missing parents; the time is set last, so callers must add a folder's
    // content before calling this for that folder.
    void folder(const QString& path, const QDateTime& time = kBaseTime) {
        QVERIFY(QDir().mkpath(root() + path));
        setModificationTime(root() + path, time);
    }

    // Adds one entry as a server listing would give it. folderPath is relative and ends in "/"
    // ("sub/"), and it is empty for the top folder; FolderTable gives the ID that the local side
    // must also reach for a match.
    void remote(const QString& folderPath, const QString& name, qint64 size = 10,
                const QDateTime& time = kBaseTime, TIdDirItemType type = ditFile,
                TimePrecision precision = TimePrecision::Second) {
        TFldList entry;
        entry.FldID = state.FolderTable.getFolderID(folderPath);
        entry.FName = name;
        entry.FSize = size;
        entry.FDate = toTDateTime(time);
        entry.FsrcType = tRemote;
        entry.FTypeR = type;
        entry.FDatePrecision = precision;
        state.RemoteFileList.append(entry);
    }

    // Relative path of an entry, as used in the tests' expectations: the top folder contributes
    // nothing (an entry there yields "item"), and a subfolder name ends in "/".
    QString pathOf(const TFldList& entry) const {
        return state.FolderTable.getFolderName(entry.FldID) + entry.FName;
    }

    // Linear search by relative path; it returns a pointer into LocalFileList, valid only until
    // the next scan, or nullptr when no entry has that path.
    const TFldList* local(const QString& path) const {
        for (const TFldList& entry : state.LocalFileList) {
            if (pathOf(entry) == path)
                return &entry;
        }
        return nullptr;
    }

    // Every local entry as "path=verdict", sorted by path.
    QStringList verdicts() const {
        // The list is sorted so that expectations do not depend on the order in which the scan
        // reads the folders.
        QStringList result;
        for (const TFldList& entry : state.LocalFileList)
            result.append(pathOf(entry) + u'=' + entry.Action);
        result.sort();
        return result;
    }
};

// Only the first character of an expected string is compared, so the string must not be empty.
QChar verdictOf(const QString& text) {
    return text.at(0);
}

} // namespace

class TestLocalScan : public QObject {
    Q_OBJECT

private slots:
    // One local item "item" at the top, against one remote entry (or none of that name).
    void verdicts_data() {
        QTest::addColumn<bool>("localFolder");
        QTest::addColumn<QDateTime>("localTime");
        QTest::addColumn<qint64>("localSize");
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<int>("remoteType");
        QTest::addColumn<QDateTime>("remoteTime");
        QTest::addColumn<qint64>("remoteSize");
        QTest::addColumn<int>("remotePrecision");
        QTest::addColumn<QString>("expected");

        // Remote item types and precisions are stored as int in the table and cast back in
        // verdicts().
        const int file = ditFile;
        // The first rows give the remote time to the millisecond: the rule itself, before any cut.
        const int msec = int(TimePrecision::Millisecond);
        const int second = int(TimePrecision::Second);
        const int minute = int(TimePrecision::Minute);
        // 12:34:56.789 locally; under minute precision it is compared as 12:34 and under day
        // precision as the date alone.
        const QDateTime withMsecs = kBaseTime.addMSecs(789);
        // newRow returns a reference; the lambda turns it into a pointer, so each row is written
        // as *row(name) << values, in column order.
        auto row = [](const char* name) { return &QTest::newRow(name); };
        *row("same size and time") << false << kBaseTime << qint64(10) << "item" << file << kBaseTime
                                   << qint64(10) << msec << "=";
        *row("0.5 s apart") << false << kBaseTime.addMSecs(500) << qint64(10) << "item" << file << kBaseTime
                            << qint64(10) << msec << "=";
        *row("local 1 s later") << false << kBaseTime.addSecs(1) << qint64(10) << "item" << file << kBaseTime
                                << qint64(10) << msec << ">";
        *row("remote 1 s later") << false << kBaseTime << qint64(10) << "item" << file << kBaseTime.addSecs(1)
                                 << qint64(10) << msec << "<";
        *row("same time, sizes differ")
            << false << kBaseTime << qint64(10) << "item" << file << kBaseTime << qint64(11) << msec << "<";
        *row("local 0.5 s later, sizes differ") << false << kBaseTime.addMSecs(500) << qint64(10) << "item"
                                                << file << kBaseTime << qint64(11) << msec << ">";
        *row("sizes differ above 32 bits") << false << kBaseTime << qint64(10) << "item" << file << kBaseTime
                                           << (qint64(10) + (qint64(1) << 32)) << msec << "<";
        *row("no remote entry") << false << kBaseTime << qint64(10) << "other" << file << kBaseTime
                                << qint64(10) << msec << "N";
        *row("remote folder of the same name") << false << kBaseTime << qint64(0) << "item"
                                               << int(ditDirectory) << kBaseTime << qint64(0) << msec << "N";
        *row("remote name in other case")
            << false << kBaseTime << qint64(10) << "Item" << file << kBaseTime << qint64(10) << msec << "N";
        *row("folders, same time") << true << kBaseTime << qint64(0) << "item" << int(ditDirectory)
                                   << kBaseTime << qint64(0) << msec << "=";
        *row("folders compare sizes too") << true << kBaseTime << qint64(0) << "item" << int(ditDirectory)
                                          << kBaseTime << qint64(4096) << msec << "<";
        *row("second listing, local 0.9 s later") << false << kBaseTime.addMSecs(900) << qint64(10) << "item"
                                                  << file << kBaseTime << qint64(10) << second << "=";
        *row("millisecond listing keeps the local time")
            << false << kBaseTime.addMSecs(900) << qint64(10) << "item" << file << kBaseTime << qint64(10)
            << int(TimePrecision::Millisecond) << ">";
        *row("minute listing, same minute")
            << false << withMsecs << qint64(10) << "item" << file
            << QDateTime(kBaseTime.date(), QTime(12, 34)) << qint64(10) << minute << "=";
        *row("minute listing, remote next minute")
            << false << withMsecs << qint64(10) << "item" << file
            << QDateTime(kBaseTime.date(), QTime(12, 35)) << qint64(10) << minute << "<";
        *row("minute listing, local next minute")
            << false << withMsecs.addSecs(60) << qint64(10) << "item" << file
            << QDateTime(kBaseTime.date(), QTime(12, 34)) << qint64(10) << minute << ">";
        *row("day listing, same day")
            << false << withMsecs << qint64(10) << "item" << file << QDateTime(kBaseTime.date(), QTime(0, 0))
            << qint64(10) << int(TimePrecision::Day) << "=";
    }

    void verdicts() {
        QFETCH(bool, localFolder);
        QFETCH(QDateTime, localTime);
        QFETCH(qint64, localSize);
        QFETCH(QString, remoteName);
        QFETCH(int, remoteType);
        QFETCH(QDateTime, remoteTime);
        QFETCH(qint64, remoteSize);
        QFETCH(int, remotePrecision);
        QFETCH(QString, expected);

        ScanFixture fixture;
        if (localFolder)
            fixture.folder(QStringLiteral("item"), localTime);
        else
            fixture.file(QStringLiteral("item"), localSize, localTime);
        fixture.remote(QString(), remoteName, remoteSize, remoteTime, static_cast<TIdDirItemType>(remoteType),
                       static_cast<TimePrecision>(remotePrecision));
        loadLocalFileList(fixture.state);

        // The scan lists local items only, so the remote entry never adds a second local entry,
        // even when the remote entry has another name.
        QCOMPARE(fixture.state.LocalFileList.count(), 1);
        // Pins what the rows expect. With millisecond precision, 0.5 s apart is "=" but 0.9 s
        // later is ">". Under second precision, 0.9 s later is "=". A size difference gives "<" at
        // equal times and ">" when the local item is later. The sizes 10 and 4294967306 (10 +
        // 2^32) would look equal if cut to 32 bits, but the row expects "<". A remote folder, or
        // the same name in other case, does not match a file, so the verdict is "N".
        QCOMPARE(fixture.state.LocalFileList.at(0).Action, verdictOf(expected));
        // No verdict, including "N" for an item with no match, raises a message.
        QVERIFY(fixture.ui.messageBoxes.isEmpty());
    }

    // Without remote entries, checks the fields the scan copies from disk into each local entry.
    void entryFields() {
        ScanFixture fixture;
        const QDateTime time = kBaseTime.addMSecs(123);
        // The 123 ms offset shows that local times keep their milliseconds; FDatePrecision is
        // expected to say so.
        fixture.file(QStringLiteral("sub/page.html"), 1234, time);
        // A name starting with a dot is expected to carry the hidden attribute in FTypeL.
        fixture.file(QStringLiteral(".htaccess"), 5);
        // Owner-read-only permissions are expected to show up as the read-only attribute.
        QVERIFY(QFile::setPermissions(fixture.root() + "sub/page.html", QFileDevice::ReadOwner));
        // Set after page.html is written, because adding a file would change the folder's
        // modification time; the folder's FSize is expected to be 0.
        fixture.folder(QStringLiteral("sub"), time);
        loadLocalFileList(fixture.state);

        const TFldList* page = fixture.local(QStringLiteral("sub/page.html"));
        QVERIFY(page);
        QCOMPARE(page->FSize, qint64(1234));
        QCOMPARE(page->FDate, toTDateTime(time));
        QCOMPARE(page->FsrcType, tLocal);
        QCOMPARE(page->FDatePrecision, TimePrecision::Millisecond);
        QCOMPARE(page->FTypeL, kAttributeReadOnly);
        // With an empty remote list no comparison is made, so the verdict stays undetermined
        // ("?").
        QCOMPARE(page->Action, kActionUndetermined);

        const TFldList* sub = fixture.local(QStringLiteral("sub"));
        QVERIFY(sub);
        QVERIFY(sub->isDirectory());
        QCOMPARE(sub->FSize, qint64(0));
        QCOMPARE(sub->FDate, toTDateTime(time));

        const TFldList* hidden = fixture.local(QStringLiteral(".htaccess"));
        QVERIFY(hidden);
        QCOMPARE(hidden->FTypeL, kAttributeHidden);
    }

    // Names in and beyond ASCII, the longest a name can be, with and without an entry of that name
    // on the server, mixed in one folder so that they are read in turn: each entry carries its own
    // name as on disk, and only the names the server has compare with it.
    void namesAsOnDisk() {
        // QString(255, u'a') is the longest name the test uses on the server side; 日本語.txt takes
        // 13 bytes in UTF-8 (three 3-byte letters plus ".txt").
        const QStringList onServer = {QStringLiteral("index.html"), QStringLiteral("čerešňa.html"),
                                      QString(255, u'a'), QStringLiteral("日本語.txt")};
        // 253 'b' plus 'é' is 254 characters but 255 bytes in UTF-8, since 'é' takes two bytes;
        // "z" is a one-letter name.
        const QStringList onlyHere = {QStringLiteral("about.html"), QStringLiteral("jahôdka.html"),
                                      QString(253, u'b') + u'é', QStringLiteral("z")};
        ScanFixture fixture;
        QStringList expected;
        // Files with and without a server match are written into one folder, so a name read
        // earlier cannot leak into the entry read next.
        for (const QString& name : onServer + onlyHere) {
            fixture.file(QStringLiteral("site/") + name);
            expected.append(QStringLiteral("site/") + name + u'=' +
                            (onServer.contains(name) ? kActionUnchanged : kActionNew));
        }
        // Created after its files, so its time stays kBaseTime and matches the remote folder entry
        // added next.
        fixture.folder(QStringLiteral("site"));
        // The remote folder has size 0 and the same time, so the local "site" entry is expected to
        // be "=".
        fixture.remote(QString(), QStringLiteral("site"), 0, kBaseTime, ditDirectory);
        for (const QString& name : onServer)
            fixture.remote(QStringLiteral("site/"), name);
        loadLocalFileList(fixture.state);

        expected.append(QStringLiteral("site=") + kActionUnchanged);
        expected.sort();
        QCOMPARE(fixture.verdicts(), expected);
        // The scan must leave RemoteFileList as built: every remote name is still one the test
        // added.
        for (const TFldList& entry : fixture.state.RemoteFileList)
            QVERIFY2(onServer.contains(entry.FName) || entry.FName == u"site", qPrintable(entry.FName));
    }

    // Both sides reach the same folder table index for the same relative folder, also when the
    // local folder setting lacks its final "/"; the loaded list is sorted and shown whole.
    void sidesMatchThroughFolderTable() {
        ScanFixture fixture;
        fixture.file(QStringLiteral("sub/a.txt"));
        fixture.file(QStringLiteral("sub/B.txt"));
        fixture.file(QStringLiteral("index.html"));
        fixture.folder(QStringLiteral("sub"));
        fixture.remote(QStringLiteral("sub/"), QStringLiteral("a.txt"));
        // The setting lacks its final "/"; relative folder names must come out the same as with
        // the slash.
        fixture.state.settings.lfolder = fixture.dir.path();
        // This narrows LocalDisplayList first, so the check below shows that the scan resets it to
        // every entry.
        fillDisplayListToBeUploaded(fixture.state);
        loadLocalFileList(fixture.state);

        const TFldList* local = fixture.local(QStringLiteral("sub/a.txt"));
        QVERIFY(local);
        QCOMPARE(local->FldID, fixture.state.RemoteFileList.at(0).FldID);
        QCOMPARE(local->Action, kActionUnchanged);

        QStringList keys;
        for (const TFldList& entry : fixture.state.LocalFileList)
            keys.append(entry.getFullNameForSort(fixture.state.FolderTable));
        // Each sort key is the folder name, "D" or "F", a backslash and the name, with "./" for
        // the top folder. Folders sort before files in the same folder, and "B.txt" comes before
        // "a.txt" because upper case sorts before lower case.
        QCOMPARE(keys, (QStringList{"./D\\sub", "./F\\index.html", "sub/F\\B.txt", "sub/F\\a.txt"}));
        QCOMPARE(fixture.state.LocalDisplayList, (QList<qint32>{0, 1, 2, 3}));
    }

    // Rows: the excluded-folders setting, whether the remote list is empty, and the verdict of
    // every local entry.
    void exclusion_data() {
        // excludedFolders is the raw setting: names between ";" separators, with "\" between
        // folder levels.
        QTest::addColumn<QString>("excludedFolders");
        QTest::addColumn<bool>("remoteEmpty");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("excludeBelow");
        // "bücher" has a letter outside a to z, used to show that case folding covers a to z only.
        const QString books = QStringLiteral("b\u00fccher");
        // Builds the sorted expectation for the nine entries of the tree in exclusion(), given the
        // verdict of each; "docs", "docs/x.txt" and "top.txt" always share rest.
        auto all = [&](const QString& img, const QString& imgA, const QString& old, const QString& oldB,
                       const QString& book, const QString& bookF, const QString& rest) {
            QStringList result{"docs=" + rest,      "docs/x.txt=" + rest, "img=" + img,
                               "img/a.png=" + imgA, "img/old=" + old,     "img/old/b.png=" + oldB,
                               "top.txt=" + rest,   books + "=" + book,   books + "/f.txt=" + bookF};
            result.sort();
            return result;
        };
        // An empty setting and a lone ";" exclude nothing, so every entry is "N" against a
        // non-empty remote list.
        QTest::newRow("none") << "" << false << all("N", "N", "N", "N", "N", "N", "N") << false;
        QTest::newRow("empty list") << ";" << false << all("N", "N", "N", "N", "N", "N", "N") << false;
        // Without whole-tree exclusion, ";img;" marks img, its file and its subfolder "old", but
        // not b.png one level lower.
        QTest::newRow("folder and its direct content")
            << ";img;" << false << all("X", "X", "X", "N", "N", "N", "N") << false;
        QTest::newRow("a to z without regard to case")
            << ";IMG;" << false << all("X", "X", "X", "N", "N", "N", "N") << false;
        QTest::newRow("backslash between names")
            << ";img\\old;" << false << all("N", "N", "X", "X", "N", "N", "N") << false;
        QTest::newRow("other letters only as written")
            << ";B\u00dcCHER;" << false << all("N", "N", "N", "N", "N", "N", "N") << false;
        // "BüCHER" matches "bücher", because only A to Z are folded; "BÜCHER" in the row above
        // does not.
        QTest::newRow("other letters as written, a to z folded")
            << ";B\u00fcCHER;" << false << all("N", "N", "N", "N", "X", "X", "N") << false;
        QTest::newRow("part of a name is no match")
            << ";im;mg;" << false << all("N", "N", "N", "N", "N", "N", "N") << false;
        // With no remote entries, only the excluded folder's own entry gets "X"; everything else
        // is "?", including img/a.png.
        QTest::newRow("remote empty: only the folder's own entry")
            << ";img;" << true << all("X", "?", "?", "?", "?", "?", "?") << false;
        // With exclusion of whole trees, everything below an excluded folder is "X" at any depth.
        QTest::newRow("whole tree") << ";img;" << false << all("X", "X", "X", "X", "N", "N", "N") << true;
        QTest::newRow("whole tree of a folder deeper down")
            << ";img\\old;" << false << all("N", "N", "X", "X", "N", "N", "N") << true;
        QTest::newRow("whole tree, no list entry") << ";" << false << all("N", "N", "N", "N", "N", "N", "N")
                                                   << true;
        // With whole-tree exclusion and an empty remote list, both folders under the rule get "X"
        // but the files stay "?".
        QTest::newRow("whole tree, remote empty: folders' own entries")
            << ";img;" << true << all("X", "?", "X", "?", "?", "?", "?") << true;
    }

    void exclusion() {
        QFETCH(QString, excludedFolders);
        QFETCH(bool, remoteEmpty);
        QFETCH(QStringList, expected);
        QFETCH(bool, excludeBelow);
        ScanFixture fixture;
        // Set before the scan, which reads it to decide whether an exclusion reaches below the
        // folder's direct content.
        fixture.state.settings.lExcludeBelow = excludeBelow;
        fixture.file(QStringLiteral("top.txt"));
        fixture.file(QStringLiteral("img/a.png"));
        fixture.file(QStringLiteral("img/old/b.png"));
        fixture.file(QStringLiteral("docs/x.txt"));
        fixture.file(QStringLiteral("b\u00fccher/f.txt"));
        // A remote entry of another name keeps the remote list non-empty, so unmatched items get
        // "N" rather than "?".
        if (!remoteEmpty)
            fixture.remote(QString(), QStringLiteral("only-on-server.txt"));
        fixture.state.settings.lExcludedFolders = excludedFolders;
        loadLocalFileList(fixture.state);
        QCOMPARE(fixture.verdicts(), expected);
    }

    // Only the leading local folder is cut off a path before it is looked up in the list, even when
    // the local folder's text occurs again further down.
    void exclusionKeyWhenLocalFolderTextRecurs() {
        ScanFixture fixture;
        // With a root of, say, "/tmp/t/", nested is "sub/tmp/t/deep/", so the root's text recurs
        // inside the relative path.
        const QString nested = QStringLiteral("sub") + fixture.root() + QStringLiteral("deep/");
        fixture.file(nested + QStringLiteral("c.txt"));
        fixture.remote(QString(), QStringLiteral("only-on-server.txt"));

        // chopped(1) drops the final "/"; the rule names the full relative folder, and the file in
        // it must be "X".
        fixture.state.settings.lExcludedFolders = u';' + nested.chopped(1) + u';';
        loadLocalFileList(fixture.state);
        QCOMPARE(fixture.local(nested + QStringLiteral("c.txt"))->Action, kActionExcluded);

        // "subdeep" is what would remain if every occurrence of "/tmp/t/" were cut out; it must
        // not match, so the file is "N".
        fixture.state.settings.lExcludedFolders = QStringLiteral(";subdeep;");
        loadLocalFileList(fixture.state);
        QCOMPARE(fixture.local(nested + QStringLiteral("c.txt"))->Action, kActionNew);
    }

    void dotFoldersListedNotEntered() {
        ScanFixture fixture;
        fixture.file(QStringLiteral(".git/config"));
        fixture.file(QStringLiteral(".git/objects/ab"));
        fixture.file(QStringLiteral(".htaccess"));
        fixture.file(QStringLiteral("css/.keep"));
        fixture.remote(QString(), QStringLiteral(".htaccess"));
        loadLocalFileList(fixture.state);
        // ".git" is listed but not entered, so its files are absent. A dot file such as css/.keep
        // in an ordinary folder is listed, and ".htaccess" matches its remote entry.
        QCOMPARE(fixture.verdicts(), (QStringList{".git=N", ".htaccess==", "css/.keep=N", "css=N"}));
    }

    // Links to folders are followed; items that are neither files nor folders, and links to
    // nothing, are left out.
    void linksAndSpecialItems() {
        ScanFixture fixture;
        fixture.file(QStringLiteral("a/file.txt"));
        fixture.folder(QStringLiteral("b"));
        // Builds a path below the root in the system's file name encoding, as the POSIX calls
        // need.
        auto at = [&](const char* path) { return QByteArray(QFile::encodeName(fixture.root()) + path); };
        // A relative target, resolved from the link's own folder, so "link" leads to "a".
        QCOMPARE(symlink("a", at("link").constData()), 0);
        QCOMPARE(symlink("missing", at("b/dangling").constData()), 0);
        // A named pipe is neither a file nor a folder, so it is left out like the dangling link in
        // the same folder.
        QCOMPARE(mkfifo(at("b/pipe").constData(), 0600), 0);
        loadLocalFileList(fixture.state);

        // The linked folder's content is listed under the link's path; with no remote entries,
        // every verdict is "?".
        QCOMPARE(fixture.verdicts(),
                 (QStringList{"a/file.txt=?", "a=?", "b=?", "link/file.txt=?", "link=?"}));
        QVERIFY(fixture.local(QStringLiteral("link"))->isDirectory());
    }

    // A link back up the tree is listed, but the folder it leads to is already being scanned and is
    // not entered again.
    void linkLoopIsNotFollowed() {
        ScanFixture fixture;
        fixture.file(QStringLiteral("a/b/file.txt"));
        auto at = [&](const char* path) { return QByteArray(QFile::encodeName(fixture.root()) + path); };
        // "up" leads from a/b back to a, and "top" leads to the root by an absolute path; both
        // targets are already being scanned.
        QCOMPARE(symlink("..", at("a/b/up").constData()), 0);
        QCOMPARE(symlink(QFile::encodeName(fixture.dir.path()).constData(), at("a/top").constData()), 0);
        loadLocalFileList(fixture.state);

        // Both links are listed as folders, but nothing is listed below them, so the scan does not
        // repeat.
        QCOMPARE(fixture.verdicts(), (QStringList{"a/b/file.txt=?", "a/b/up=?", "a/b=?", "a/top=?", "a=?"}));
        QVERIFY(fixture.local(QStringLiteral("a/b/up"))->isDirectory());
        QVERIFY(fixture.local(QStringLiteral("a/top"))->isDirectory());
    }

    void folderThatCannotBeListed() {
        // Permission bits do not stop root from reading a folder, so the test cannot work there.
        if (geteuid() == 0)
            QSKIP("permissions do not keep root out of a folder");
        ScanFixture fixture;
        fixture.file(QStringLiteral("locked/inside.txt"));
        fixture.file(QStringLiteral("open.txt"));
        // Write-only: the folder can be seen in its parent but not listed.
        QVERIFY(QFile::setPermissions(fixture.root() + "locked", QFileDevice::WriteOwner));
        loadLocalFileList(fixture.state);
        // Permissions are restored before any check, since a failing QCOMPARE returns early and
        // the temporary folder must stay removable.
        QFile::setPermissions(fixture.root() + "locked",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The locked folder itself is listed, its content is not, and the failure is not reported
        // to the user.
        QCOMPARE(fixture.verdicts(), (QStringList{"locked=?", "open.txt=?"}));
        QVERIFY(fixture.ui.messageBoxes.isEmpty());
    }

    // A local folder that is missing, empty or not a folder gives an empty list and no message.
    void noLocalFolder_data() {
        QTest::addColumn<QString>("localFolder");
        QTest::newRow("missing") << "missing/";
        QTest::newRow("empty setting") << "";
        QTest::newRow("a file") << "plain.txt/";
    }

    void noLocalFolder() {
        QFETCH(QString, localFolder);
        ScanFixture fixture;
        fixture.file(QStringLiteral("plain.txt"));
        fixture.remote(QString(), QStringLiteral("plain.txt"));
        // An empty row gives a null setting. The other rows append to the root a missing folder,
        // or a file name followed by "/".
        fixture.state.settings.lfolder = localFolder.isEmpty() ? QString() : fixture.root() + localFolder;
        loadLocalFileList(fixture.state);
        QVERIFY(fixture.state.LocalFileList.isEmpty());
        QVERIFY(fixture.state.LocalDisplayList.isEmpty());
        QVERIFY(fixture.ui.messageBoxes.isEmpty());
    }

    void errorEmptiesListsAndShowsBox() {
        ScanFixture fixture;
        fixture.file(QStringLiteral("a.txt"));
        loadLocalFileList(fixture.state);
        // One entry exists first, so the empty lists below show that the failed scan cleared the
        // earlier result.
        QCOMPARE(fixture.state.LocalFileList.count(), 1);

        // A path with a NUL in it would name some other folder to the system.
        fixture.state.settings.lfolder = fixture.dir.path() + QChar(u'\0') + QStringLiteral("x/");
        loadLocalFileList(fixture.state);
        QVERIFY(fixture.state.LocalFileList.isEmpty());
        QVERIFY(fixture.state.LocalDisplayList.isEmpty());
        QCOMPARE(fixture.ui.messageBoxes.size(), 1);
        const RecordingUserInterface::MessageBox& box = fixture.ui.messageBoxes.first();
        // The message has "\r\n" between its two sentences and must match exactly.
        QCOMPARE(box.text, QStringLiteral("Error occurred while loading content of local directory. \r\n"
                                          "Please check application settings."));
        QCOMPARE(box.kind, mtError);
        // An error box with a single OK button.
        QCOMPARE(box.buttons, TMsgDlgButtons(mbOK));
    }

    // Before the user chose a local folder nothing is listed, not even the working folder, and
    // nothing is reported as wrong.
    void noLocalFolderListsNothing() {
        ScanFixture fixture;
        fixture.file(QStringLiteral("a.txt"));
        loadLocalFileList(fixture.state);
        QCOMPARE(fixture.state.LocalFileList.count(), 1);
        const QString oldCurrent = QDir::currentPath();
        // The working folder is switched to the tree holding a.txt, so a scan that fell back to
        // the working folder would list it.
        QVERIFY(QDir::setCurrent(fixture.dir.path()));
        fixture.state.settings.lfolder.clear();
        loadLocalFileList(fixture.state);
        // Restored before the checks, so a failure cannot leave later tests in the wrong working
        // folder.
        QDir::setCurrent(oldCurrent);
        QVERIFY(fixture.state.LocalFileList.isEmpty());
        QVERIFY(fixture.state.LocalDisplayList.isEmpty());
        QVERIFY(fixture.ui.messageBoxes.isEmpty());
    }

    // Rows: the verdicts of a hand-made local list, one character per entry, and the indexes of the
    // entries to be uploaded.
    void displayLists_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QList<qint32>>("toBeUploaded");
        // In "=N<>X", only "N" at index 1 and ">" at index 3 are to be uploaded.
        QTest::newRow("mixed") << "=N<>X" << QList<qint32>{1, 3};
        QTest::newRow("no entries") << "" << QList<qint32>{};
        QTest::newRow("all to be uploaded") << "N>N>" << QList<qint32>{0, 1, 2, 3};
        // "?", "X", "=" and "<" never go to the upload list.
        QTest::newRow("none to be uploaded") << "?X=<" << QList<qint32>{};
    }

    void displayLists() {
        QFETCH(QString, actions);
        QFETCH(QList<qint32>, toBeUploaded);
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        // Entries are built by hand with only Action set, so the display functions are tested
        // without a scan.
        for (QChar action : actions) {
            TFldList entry;
            entry.Action = action;
            state.LocalFileList.append(entry);
        }
        QList<qint32> all;
        for (qint32 i = 0; i < actions.size(); ++i)
            all.append(i);

        fillDisplayListToBeUploaded(state);
        QCOMPARE(state.LocalDisplayList, toBeUploaded);
        // Called after the upload filter; it must replace that list with every index, in order.
        fillDisplayListAll(state);
        QCOMPARE(state.LocalDisplayList, all);
    }
};

// Generates main() with a QCoreApplication and no GUI, then runs every private slot of
// TestLocalScan.
QTEST_GUILESS_MAIN(TestLocalScan)
#include "tst_localscan.moc"
