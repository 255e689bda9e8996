/*
 * Tests WriteRule, which decides whether a remote path may be written because a listing proved
 * nothing is there. ListedTree builds a small listed remote tree in a TFileList and TFolderTable,
 * WriteRule::fromListing turns it into a rule for a base folder, and allows() and check() are
 * asked about target paths; check() throws WriteRefused where allows() is false. The rule also
 * learns during a run through noteArchived, noteFolderMade and noteCompleteListing, which widen
 * what it allows. The last test has four threads noting and checking at once on one rule to show
 * these calls can overlap.
 */
#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "engine/WriteRule.h"

#include <QtTest>
#include <thread>
#include <vector>

namespace {

// A remote tree below /www: index.html, sub/ with a.txt, locked/ whose listing failed (unlisted),
// lnk (a link the walk did not follow).
struct ListedTree {
    // Maps each folder path, relative to the base, to the ID entries store in FldID; the base
    // itself is the empty string.
    TFolderTable folders;
    TFileList list;

    ListedTree() {
        // Names are added relative to the base; subfolder paths end with "/", as in "sub/".
        add(QString(), QStringLiteral("index.html"), ditFile);
        add(QString(), QStringLiteral("sub"), ditDirectory);
        add(QStringLiteral("sub/"), QStringLiteral("a.txt"), ditFile);
        add(QString(), QStringLiteral("locked"), ditDirectory);
        add(QString(), QStringLiteral("lnk"), ditSymbolicLink);
        // The listing of locked/ failed, so nothing is known about what it holds.
        list.markUnlisted(QStringLiteral("locked/"));
        // Marks the list as a successful listing; without this fromListing shows nothing as
        // absent.
        list.setListed(true);
    }

    // Adds one entry seen on the remote side; FTypeR carries the remote type, which decides
    // whether the name is a file, folder or link.
    void add(const QString& folder, const QString& name, TIdDirItemType type) {
        TFldList entry;
        entry.FldID = folders.getFolderID(folder);
        entry.FName = name;
        entry.FsrcType = tRemote;
        entry.FTypeR = type;
        list.append(entry);
    }
};

// A name of this temporary form may be written even where nothing else may; the shortened form in
// the data table is refused.
const QString kTemporary = QStringLiteral(".kestrune-0123456789abcdef0123456789abcdef.part");

} // namespace

class TestWriteRule : public QObject {
    Q_OBJECT

private slots:
    // allowed is true only where the listing proves the name absent from a folder whose contents
    // are fully known below the base.
    void listingDecides_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("absent from a complete folder") << "/www/new.html" << true;
        QTest::newRow("absent from a complete subfolder") << "/www/sub/b.txt" << true;
        QTest::newRow("present, not archived") << "/www/index.html" << false;
        QTest::newRow("present in a subfolder") << "/www/sub/a.txt" << false;
        QTest::newRow("a folder's name") << "/www/sub" << false;
        QTest::newRow("a link's name") << "/www/lnk" << false;
        QTest::newRow("below a link not followed") << "/www/lnk/a.txt" << false;
        QTest::newRow("in an unlisted folder") << "/www/locked/a.txt" << false;
        QTest::newRow("below an unlisted folder") << "/www/locked/deeper/a.txt" << false;
        // other/ never appears in the listing, so its contents are unknown and nothing may be
        // written there.
        QTest::newRow("in a folder nobody listed") << "/www/other/a.txt" << false;
        QTest::newRow("outside the base") << "/new.html" << false;
        // Names are compared with case, so "Index.html" counts as absent beside "index.html".
        QTest::newRow("case differs from a listed name") << "/www/Index.html" << true;
        QTest::newRow("a temporary name anywhere") << "/www/locked/" + kTemporary << true;
        QTest::newRow("not quite a temporary name") << "/www/locked/.kestrune-0123.part" << false;
        // A path ending in "/" names no file, so it is refused.
        QTest::newRow("no name") << "/www/" << false;
    }

    // For every refused path, check must also refuse, throwing WriteRefused that carries the path
    // and mentions it in its message.
    void listingDecides() {
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        ListedTree tree;
        const WriteRule rule = WriteRule::fromListing(tree.list, tree.folders, QStringLiteral("/www"));
        QCOMPARE(rule.allows(path), allowed);
        if (!allowed) {
            try {
                rule.check(path);
                // Reached only if check returned instead of throwing.
                QFAIL("the write was not refused");
            } catch (const WriteRefused& refused) {
                QCOMPARE(refused.remotePath(), path);
                QVERIFY(refused.message().contains(path));
            }
        }
    }

    // A root base folder joins names without a doubled "/".
    void rootBaseFolder() {
        ListedTree tree;
        // With base "/", "/sub/b.txt" must map to the listed sub/ folder, and "/index.html" to the
        // listed file.
        const WriteRule rule = WriteRule::fromListing(tree.list, tree.folders, QStringLiteral("/"));
        QVERIFY(rule.allows(QStringLiteral("/new.html")));
        QVERIFY(rule.allows(QStringLiteral("/sub/b.txt")));
        QVERIFY(!rule.allows(QStringLiteral("/index.html")));
    }

    // A list that is not a successful listing (empty after a failure, or never loaded) shows nothing
    // absent, however empty it looks.
    void listNotListedShowsNothingAbsent() {
        ListedTree tree;
        tree.list.setListed(false);
        // Same entries as before, but unmarked as listed, so even a name absent from the base is
        // refused.
        const WriteRule rule = WriteRule::fromListing(tree.list, tree.folders, QStringLiteral("/www"));
        QVERIFY(!rule.allows(QStringLiteral("/www/new.html")));
        TFileList empty;
        // A never-loaded list refuses too.
        const WriteRule none = WriteRule::fromListing(empty, tree.folders, QStringLiteral("/www"));
        QVERIFY(!none.allows(QStringLiteral("/www/new.html")));
    }

    // Each note widens the rule: an archived file may be overwritten, a folder made by the run may
    // take new children, and a complete listing of locked/ makes absent names there writable while
    // its listed names stay protected.
    void whatTheRunLearns() {
        ListedTree tree;
        WriteRule rule = WriteRule::fromListing(tree.list, tree.folders, QStringLiteral("/www"));
        rule.noteArchived(QStringLiteral("/www/sub/a.txt"));
        rule.noteFolderMade(QStringLiteral("/www/img"));
        rule.noteCompleteListing(QStringLiteral("/www/locked/"), {QStringLiteral("x.txt")});
        QVERIFY(rule.allows(QStringLiteral("/www/sub/a.txt")));
        // index.html was not archived, so it stays protected.
        QVERIFY(!rule.allows(QStringLiteral("/www/index.html")));
        QVERIFY(rule.allows(QStringLiteral("/www/img/a.png")));
        // Only the folder made is the run's own, not one below it that it did not make.
        QVERIFY(!rule.allows(QStringLiteral("/www/img/deeper/a.png")));
        QVERIFY(rule.allows(QStringLiteral("/www/locked/y.txt")));
        // x.txt appears in the new listing of locked/, so it is present and refused.
        QVERIFY(!rule.allows(QStringLiteral("/www/locked/x.txt")));
    }

    // The connections of a run note archived files and ask about targets at the same time.
    void connectionsAtOnce() {
        ListedTree tree;
        WriteRule rule = WriteRule::fromListing(tree.list, tree.folders, QStringLiteral("/www"));
        std::vector<std::thread> threads;
        // Four threads each note 500 archived paths in the unlisted folder and check each one
        // right after; check would throw inside a thread if the note from the same thread were not
        // yet visible.
        for (int connection = 0; connection < 4; ++connection) {
            threads.emplace_back([&rule, connection] {
                for (int file = 0; file < 500; ++file) {
                    const QString path = QStringLiteral("/www/locked/%1-%2.txt").arg(connection).arg(file);
                    rule.noteArchived(path);
                    rule.check(path);
                    rule.allows(QStringLiteral("/www/index.html"));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // The last path noted by the last thread is allowed, so no note was lost.
        QVERIFY(rule.allows(QStringLiteral("/www/locked/3-499.txt")));
        // No thread used connection number 4, so this path in the unlisted folder was never noted
        // and stays refused.
        QVERIFY(!rule.allows(QStringLiteral("/www/locked/4-0.txt")));
    }
};

QTEST_GUILESS_MAIN(TestWriteRule)
#include "tst_writerule.moc"
