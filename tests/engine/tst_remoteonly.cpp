/*
 * Tests RemoteOnlyEntries, which picks remote entries with no local counterpart, and the removal
 * of such entries by removeFromServer and by uploadAll, against pyftpdlib and vsftpd. Each row
 * writes a server tree under www, each file holding its own path, and a local tree in an
 * UploadRig; rig.connect then lists both sides. The results are read back three ways: as sorted
 * remote-relative paths, as the files left on the server, and as what 7z extracts from the rig's
 * one backup archive. That archive content is compared with serverCopies, so a copy shows where it
 * came from.
 */
#include "FtpTestBed.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "UploadRig.h"
#include "engine/LocalScan.h"
#include "engine/RemoteListing.h"
#include "engine/RemoteOnly.h"
#include "engine/RemoteRemoval.h"
#include "engine/RunManifest.h"
#include "engine/Upload.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QScopeGuard>
#include <unistd.h>

namespace {

using namespace StandardTree;

// Every shared row is added once per server here; one row in
// removalLeavesWhatItCannotVouchFor_data is vsftpd only.
const char* const kServers[] = {"pyftpdlib", "vsftpd"};

QTestData& serverRow(const char* server, const char* caseName) {
    // Rows are named "server: case", with the server column already filled; callers stream the
    // remaining columns in their declared order.
    return QTest::addRow("%s: %s", server, caseName) << QString::fromLatin1(server);
}

// What each file on the server holds: its own path, so that an archived copy shows where it came from.
QByteArray contentOf(const QString& path) {
    // For example "gone/x.txt" holds "server copy of gone/x.txt"; serverCopies rebuilds the same
    // bytes for comparison.
    return "server copy of " + path.toUtf8();
}

void writeServerTree(const FtpTestServer& server, const QStringList& files) {
    for (const QString& file : files)
        writeServerFile(server, "www/" + file, contentOf(file), kServerTime);
}

void writeLocalTree(UploadRig& rig, const QStringList& files) {
    for (const QString& file : files)
        rig.writeLocal(file, "local " + file.toUtf8(), kLocalChangeTime);
}

QStringList remoteOnlyPaths(const AppState& state) {
    QStringList paths;
    // Built fresh from the current lists on each call, so it reflects any reload. Sorting removes
    // any dependence on index order.
    const RemoteOnlyEntries entries(state.settings, state.FolderTable, state.LocalFileList,
                                    state.RemoteFileList);
    for (const int index : entries.indexes())
        paths.append(remoteRelativePath(state.FolderTable, state.RemoteFileList, index));
    paths.sort();
    return paths;
}

// The RemoteFileList indexes of the paths (as remoteRelativePath gives them).
QList<int> remoteIndexesOf(const AppState& state, const QStringList& paths) {
    QList<int> indexes;
    for (int i = 0; i < state.RemoteFileList.count(); ++i) {
        // Folders match with their trailing slash, as in "gone/"; a path that is not found is
        // dropped without notice.
        if (paths.contains(remoteRelativePath(state.FolderTable, state.RemoteFileList, i)))
            indexes.append(i);
    }
    return indexes;
}

// The files of the rig's one archive, each with its content as 7z itself extracts it; empty without
// exactly one archive.
QMap<QString, QByteArray> archivedFiles(UploadRig& rig) {
    QMap<QString, QByteArray> files;
    const QStringList archives = rig.archives();
    // Zero archives or more than one give an empty map, so any non-empty expectation fails.
    if (archives.size() != 1)
        return files;
    const QString archive = rig.backupFolder() + archives.first();
    const QString out = rig.dir.filePath(QStringLiteral("unpacked"));
    // "t" tests the archive before "x" extracts it into "unpacked"; either failing gives an empty
    // map.
    if (run7z({QStringLiteral("t"), archive}) != 0 ||
        run7z({QStringLiteral("x"), QStringLiteral("-o") + out, archive}) != 0)
        return files;
    // The run's record beside them is what tst_rollbackrun reads; here only the user's files count.
    for (const QString& path : filesListedBy7z(archive)) {
        if (path != QLatin1String(kRunManifestName))
            files.insert(path, readFileBytes(out + u'/' + path));
    }
    return files;
}

QMap<QString, QByteArray> serverCopies(const QStringList& paths) {
    QMap<QString, QByteArray> files;
    for (const QString& path : paths)
        files.insert(path, contentOf(path));
    return files;
}

} // namespace

class RemoteOnlyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void entriesWithoutLocalCounterpart_data();
    void entriesWithoutLocalCounterpart();
    void whatTheLocalScanCouldNotReadIsNoEvidence_data();
    void whatTheLocalScanCouldNotReadIsNoEvidence();
    void removalArchivesBeforeItRemoves_data();
    void removalArchivesBeforeItRemoves();
    void removalLeavesWhatItCannotVouchFor_data();
    void removalLeavesWhatItCannotVouchFor();
    void uploadAllRemovesOnlyWhenAsked_data();
    void uploadAllRemovesOnlyWhenAsked();

private:
    FtpTestBed bed;
};

void RemoteOnlyTest::initTestCase() {
    QString error;
    // Checked before the servers start, since every removal check reads the archive with 7z.
    QVERIFY2(!sevenZipCommand().isEmpty(),
             "the 7z command (Debian package 7zip) is needed to check archives");
    QVERIFY2(bed.start(&error), qPrintable(error));
}

void RemoteOnlyTest::cleanupTestCase() {
    bed.stop();
}

void RemoteOnlyTest::entriesWithoutLocalCounterpart_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("serverFiles");
    QTest::addColumn<QStringList>("localFiles");
    QTest::addColumn<bool>("localFolderExists");
    QTest::addColumn<QString>("excluded");
    QTest::addColumn<QStringList>("expected");
    for (const char* server : kServers) {
        // The rows' outcomes differ as follows. A local readme.txt does not cover Readme.txt. A
        // local file x does not cover the remote folder x/, so x/ and x/f.txt are offered.
        // Excluded folders, written between semicolons, are never offered, with everything below
        // them. An empty local folder makes everything remote-only, while a missing one offers
        // nothing.
        serverRow(server, "a file deleted locally") << QStringList{"a.txt", "old.txt"} << QStringList{"a.txt"}
                                                    << true << QString() << QStringList{"old.txt"};
        serverRow(server, "a folder deleted locally, with everything below it")
            << QStringList{"keep.txt", "gone/x.txt", "gone/deep/y.txt"} << QStringList{"keep.txt"} << true
            << QString() << QStringList{"gone/", "gone/deep/", "gone/deep/y.txt", "gone/x.txt"};
        serverRow(server, "names compared with their letter case, as verdicts compare them")
            << QStringList{"Readme.txt"} << QStringList{"readme.txt"} << true << QString()
            << QStringList{"Readme.txt"};
        serverRow(server, "a folder where the local side has a file of that name")
            << QStringList{"x/f.txt"} << QStringList{"x"} << true << QString()
            << QStringList{"x/", "x/f.txt"};
        serverRow(server, "an excluded folder and everything below it")
            << QStringList{"pub.txt", "private/p.txt", "private/sub/q.txt"} << QStringList{"pub.txt"} << true
            << QStringLiteral(";private;") << QStringList();
        serverRow(server, "an excluded folder deeper down leaves its parent's other files")
            << QStringList{"docs/a.txt", "docs/old/b.txt"} << QStringList() << true
            << QStringLiteral(";docs/old;") << QStringList{"docs/", "docs/a.txt"};
        serverRow(server, "a local folder the scan does not enter says nothing")
            << QStringList{".cache/c.txt"} << QStringList{".cache/other.txt"} << true << QString()
            << QStringList();
        serverRow(server, "an empty local folder: everything")
            << QStringList{"a.txt"} << QStringList() << true << QString() << QStringList{"a.txt"};
        serverRow(server, "a missing local folder: nothing")
            << QStringList{"a.txt"} << QStringList() << false << QString() << QStringList();
    }
}

// Only what the local side really lacks is offered: a scan that saw nothing is no evidence.
void RemoteOnlyTest::entriesWithoutLocalCounterpart() {
    QFETCH(QStringList, serverFiles);
    QFETCH(QStringList, localFiles);
    QFETCH(bool, localFolderExists);
    QFETCH(QString, excluded);
    QFETCH(QStringList, expected);
    const FtpTestServer& server = bed.freshServer();
    writeServerTree(server, serverFiles);
    UploadRig rig;
    writeLocalTree(rig, localFiles);
    if (!localFolderExists)
        QVERIFY(QDir(rig.localRoot()).removeRecursively());
    rig.state.settings.lExcludedFolders = excluded;
    // Connecting lists the remote /www and the local root, filling both lists that
    // RemoteOnlyEntries compares.
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(remoteOnlyPaths(rig.state), expected);
    const RemoteOnlyEntries entries(rig.state.settings, rig.state.FolderTable, rig.state.LocalFileList,
                                    rig.state.RemoteFileList);
    // count agrees with the number of indexes, the expected paths being unique.
    QCOMPARE(entries.count(), expected.size());
}

void RemoteOnlyTest::whatTheLocalScanCouldNotReadIsNoEvidence_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("serverFiles");
    // The local tree: a.txt and sub/keep.txt, and then this.
    QTest::addColumn<QString>("localCase");
    QTest::addColumn<QStringList>("expected");
    for (const char* server : kServers) {
        // The files below the folder the scan saw again through a link are not deleted locally.
        serverRow(server, "a folder reached again through a link")
            << QStringList{"a.txt", "sub/keep.txt", "sub/loop/x.txt", "sub/old.txt"} << "loop"
            << QStringList{"sub/old.txt"};
        // The link stands for something of that name: nothing in its folder or below is judged.
        serverRow(server, "a link leading nowhere")
            << QStringList{"a.txt", "b.txt", "sub/keep.txt", "gone/c.txt"} << "dangling" << QStringList();
        serverRow(server, "a folder that cannot be opened")
            << QStringList{"a.txt", "sub/keep.txt", "sub/secret.txt", "old.txt"} << "unreadable"
            << QStringList{"old.txt"};
    }
}

// A local folder the scan could not read whole offers nothing below it for removal: what the list
// lacks there may well be on the disk.
void RemoteOnlyTest::whatTheLocalScanCouldNotReadIsNoEvidence() {
    QFETCH(QStringList, serverFiles);
    QFETCH(QString, localCase);
    QFETCH(QStringList, expected);
    // Cleared permissions do not keep root out, so this row would prove nothing as root.
    if (localCase == u"unreadable" && geteuid() == 0)
        QSKIP("permissions do not keep root out of a folder");
    const FtpTestServer& server = bed.freshServer();
    writeServerTree(server, serverFiles);
    UploadRig rig;
    writeLocalTree(rig, {"a.txt", "sub/keep.txt"});
    const QString sub = rig.localRoot() + QStringLiteral("sub/");
    if (localCase == u"loop")
        QVERIFY(QFile::link(QStringLiteral(".."), sub + QStringLiteral("loop")));
    else if (localCase == u"dangling")
        QVERIFY(QFile::link(QStringLiteral("nowhere"), rig.localRoot() + QStringLiteral("b.txt")));
    else
        QVERIFY(QFile::setPermissions(sub, QFileDevice::Permissions()));
    // Restores the owner's rights on sub on every way out of the test, a failed QVERIFY included,
    // so the temporary folder can be removed.
    const auto restore = qScopeGuard([&sub] { QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    QCOMPARE(remoteOnlyPaths(rig.state), expected);
}

void RemoteOnlyTest::removalArchivesBeforeItRemoves_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("foldersGone");
    for (const char* server : kServers) {
        // Selecting a folder removes everything below it; selecting a file along with its folder
        // removes nothing twice. keep.txt exists locally, so selecting it removes nothing,
        // archives nothing and counts 0.
        serverRow(server, "one file") << QStringList{"old.txt"} << QStringList{"old.txt"} << QStringList();
        serverRow(server, "a folder takes everything below it")
            << QStringList{"gone/"} << QStringList{"gone/deep/y.txt", "gone/x.txt"}
            << QStringList{"gone", "gone/deep"};
        serverRow(server, "a file and the folder that holds it")
            << QStringList{"gone/x.txt", "gone/"} << QStringList{"gone/deep/y.txt", "gone/x.txt"}
            << QStringList{"gone", "gone/deep"};
        serverRow(server, "a folder below another")
            << QStringList{"gone/deep/"} << QStringList{"gone/deep/y.txt"} << QStringList{"gone/deep"};
        serverRow(server, "a file that is also local is not removed")
            << QStringList{"keep.txt"} << QStringList() << QStringList();
    }
}

// Each removed file is in the run's archive as it was on the server; folders go once empty.
void RemoteOnlyTest::removalArchivesBeforeItRemoves() {
    QFETCH(QStringList, selected);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, foldersGone);
    const FtpTestServer& server = bed.freshServer();
    const QStringList tree{"gone/deep/y.txt", "gone/x.txt", "keep.txt", "old.txt"};
    writeServerTree(server, tree);
    UploadRig rig;
    writeLocalTree(rig, {"keep.txt"});
    QVERIFY(rig.connect(server, QStringLiteral("/www")));

    // Returns how many entries went, files and folders together.
    const int count = removeFromServer(rig.state, remoteIndexesOf(rig.state, selected));

    QStringList left = tree;
    for (const QString& file : removed)
        left.removeAll(file);
    // tree is written in sorted order, so left keeps that order after the removals.
    QCOMPARE(serverFiles(server, "www"), left);
    QCOMPARE(archivedFiles(rig), serverCopies(removed));
    QCOMPARE(rig.archives().size(), removed.isEmpty() ? 0 : 1);
    for (const QString& folder : {QStringLiteral("gone"), QStringLiteral("gone/deep")})
        QCOMPARE(QFileInfo(server.rootPath() + "/www/" + folder).isDir(), !foldersGone.contains(folder));
    // For the "a folder takes everything below it" row: two files plus two folders gives 4.
    QCOMPARE(count, removed.size() + foldersGone.size());
    // The lists were read again: what went is no longer offered.
    for (const QString& path : remoteOnlyPaths(rig.state))
        QVERIFY2(!removed.contains(path), qPrintable(path));
    // Nothing the removal staged is left in the rig's temporary folder.
    QCOMPARE(filesBelow(rig.tempFolder()), QStringList());
}

void RemoteOnlyTest::removalLeavesWhatItCannotVouchFor_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<bool>("withLink");
    QTest::addColumn<QStringList>("expectedLeft");
    QTest::addColumn<QStringList>("expectedRemoved");
    for (const char* server : kServers) {
        // The folder below the listing's bounds was never seen: neither it nor the folder holding it
        // goes, but the files of the folder that was listed completely do.
        serverRow(server, "a folder left unlisted")
            << 1 << false << QStringList{"gone/deep/y.txt", "keep.txt"}
            << QStringList{"gone/x.txt", "old.txt"};
    }
    // Only vsftpd shows a link as a link; pyftpdlib's MLSD shows what it leads to. The link is only on
    // the server, and so is what lies behind it, outside the remote folder: both stay.
    serverRow("vsftpd", "a link to a folder outside the remote folder")
        << 64 << true << QStringList{"keep.txt"} << QStringList{"gone/deep/y.txt", "gone/x.txt", "old.txt"};
}

void RemoteOnlyTest::removalLeavesWhatItCannotVouchFor() {
    QFETCH(int, maxDepth);
    QFETCH(bool, withLink);
    QFETCH(QStringList, expectedLeft);
    QFETCH(QStringList, expectedRemoved);
    const FtpTestServer& server = bed.freshServer();
    writeServerTree(server, {"gone/deep/y.txt", "gone/x.txt", "keep.txt", "old.txt"});
    if (withLink) {
        writeServerFile(server, "outside/o.txt", "outside the remote folder", kServerTime);
        QVERIFY(QFile::link(QStringLiteral("../outside"), server.rootPath() + "/www/lnk"));
        server.handOverRoot();
    }
    UploadRig rig;
    writeLocalTree(rig, {"keep.txt"});
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    RemoteListingBounds bounds;
    bounds.maxDepth = maxDepth;
    // The remote list is read again within the bounds, replacing the one rig.connect made. The
    // local list is then reloaded so the verdicts compare the new lists.
    loadRemoteFileList(rig.state, rig.state.RemoteFileList, QString(), false, ListingProgress(), bounds);
    loadLocalFileList(rig.state);
    // lnk/o.txt must be offered before the upload, so that its staying shows the removal held back
    // rather than the listing missing it.
    if (withLink)
        QVERIFY2(remoteOnlyPaths(rig.state).contains(QStringLiteral("lnk/o.txt")),
                 qPrintable(remoteOnlyPaths(rig.state).join(u' ')));

    // true asks the run to remove the remote-only entries as well.
    uploadAll(rig.state, true);

    const QStringList left = filesBelow(server.rootPath() + "/www");
    for (const QString& file : expectedLeft)
        QVERIFY2(left.contains(file), qPrintable(file));
    for (const QString& file : expectedRemoved)
        QVERIFY2(!left.contains(file), qPrintable(file));
    // keep.txt is newer locally: the run replaced it, and archived it with what it removed.
    QMap<QString, QByteArray> archived = serverCopies(expectedRemoved);
    // keep.txt is archived with the server's content, the copy the run replaced.
    archived.insert(QStringLiteral("keep.txt"), contentOf(QStringLiteral("keep.txt")));
    QCOMPARE(archivedFiles(rig), archived);
    if (withLink) {
        // The link itself and the file it leads to both survive.
        QVERIFY(QFileInfo(server.rootPath() + "/www/lnk").isSymLink());
        QCOMPARE(readServerFile(server, "outside/o.txt"), QByteArray("outside the remote folder"));
    }
}

void RemoteOnlyTest::uploadAllRemovesOnlyWhenAsked_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("remove");
    for (const char* server : kServers) {
        serverRow(server, "asked to remove") << true;
        serverRow(server, "not asked") << false;
    }
}

// The run replaces, adds and removes in one archive; an excluded folder stays as it is either way.
void RemoteOnlyTest::uploadAllRemovesOnlyWhenAsked() {
    QFETCH(bool, remove);
    const FtpTestServer& server = bed.freshServer();
    // The standard tree on both sides; the remote-only entries offered are old/, old/page.html and
    // remote-only.txt, while private/ is excluded.
    writeServer(server);
    writeServerFile(server, "www/private/p.txt", "excluded", kServerTime);
    writeServerFile(server, "www/old/page.html", "old page", kServerTime);
    UploadRig rig;
    writeLocal(rig);
    rig.state.settings.lExcludedFolders = QStringLiteral(";private;");
    QVERIFY(rig.connect(server, QStringLiteral("/www")));
    QCOMPARE(remoteOnlyPaths(rig.state), (QStringList{"old/", "old/page.html", "remote-only.txt"}));

    uploadAll(rig.state, remove);

    QStringList expectedOnServer{"private/p.txt"};
    for (const auto& file : localFiles())
        expectedOnServer.append(file.first);
    if (!remove)
        expectedOnServer << "old/page.html"
                         << "remote-only.txt";
    expectedOnServer.sort();
    QCOMPARE(serverFiles(server, "www"), expectedOnServer);
    // The old folder goes only once its page is removed.
    QCOMPARE(QFileInfo(server.rootPath() + "/www/old").isDir(), !remove);
    // index.html and sub/a.txt are replaced in both rows, so their old server copies are always
    // archived. The removed files join them only when asked.
    QMap<QString, QByteArray> archived{{"index.html", kOldIndex}, {"sub/a.txt", kOldA}};
    if (remove) {
        archived.insert("old/page.html", "old page");
        archived.insert("remote-only.txt", "kept");
    }
    QCOMPARE(archivedFiles(rig), archived);
    // After removal nothing more is offered; without it the three remote-only entries remain.
    QCOMPARE(remoteOnlyPaths(rig.state).isEmpty(), remove);
}

int main(int argc, char** argv) {
    // The zone is set before any test runs, as in the listing tests.
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    RemoteOnlyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remoteonly.moc"
