/*
 * Tests the helpers that clear, check and prepare the temporary work folder. Each test builds
 * files below one QTemporaryDir, which init() empties, then calls clearFolder, tempFolderOf,
 * prepareTempFolder or a whole upload or rollback run, and inspects what is left on disk.
 * tempFolderOf is checked against a table of folder layouts: it must return the temp folder with a
 * trailing slash, or throw FileError when clearing that folder would also delete the local or
 * backup folder. The run test checks that uploadAll and rollBackLastUpload throw that refusal
 * before touching files or writing to the log.
 */
#include "RecordingLogTarget.h"
#include "RecordingUserInterface.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/Rollback.h"
#include "engine/Upload.h"
#include "protocols/RemoteSessionFactory.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class WorkFoldersTest : public QObject {
    Q_OBJECT

private:
    // One scratch folder shared by every test in the class; path() resolves names relative to it,
    // so "temp/" becomes that folder's temp subfolder with its trailing slash kept.
    QTemporaryDir dir;
    QString path(const QString& relative) const { return dir.filePath(relative); }

private slots:
    // Removing and recreating the whole scratch folder gives each test an empty start, whatever
    // the previous test left behind.
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Covers a leading-dot file, a hidden folder nested below a plain one, and a read-only file;
    // all of them must go while the folder itself stays.
    void clearFolderEmptiesEverythingButTheFolder() {
        writeFileBytes(path("temp/.htaccess"), "deny");
        writeFileBytes(path("temp/a.txt"), "a");
        writeFileBytes(path("temp/sub/.hidden/b.txt"), "b");
        writeFileBytes(path("temp/sub/deeper/c.txt"), "c");
        // The owner may only read this file, so clearFolder must remove it despite the missing
        // write permission.
        QFile::setPermissions(path("temp/a.txt"), QFileDevice::ReadOwner);

        clearFolder(path("temp/"));

        QVERIFY(QFileInfo(path("temp")).isDir());
        // Hidden and System are added to the listing so that dot files and special entries left
        // behind would still show up and fail the comparison.
        QCOMPARE(QDir(path("temp"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A link in the temp folder to a folder elsewhere goes; what it points to stays.
    void clearFolderRemovesLinksWithoutFollowingThem() {
        writeFileBytes(path("elsewhere/precious.txt"), "keep me");
        writeFileBytes(path("temp/a.txt"), "a");
        // Three kinds of link: one to a folder, one to a file, and one whose target does not
        // exist, which clearFolder must also remove.
        QVERIFY(QFile::link(path("elsewhere"), path("temp/folder-link")));
        QVERIFY(QFile::link(path("elsewhere/precious.txt"), path("temp/file-link")));
        QVERIFY(QFile::link(path("nowhere"), path("temp/dangling")));

        clearFolder(path("temp/"));

        QCOMPARE(QDir(path("temp"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        // The target keeping its content shows that clearFolder neither recursed through
        // folder-link nor deleted through file-link.
        QCOMPARE(readFileBytes(path("elsewhere/precious.txt")), QByteArray("keep me"));
    }

    // An empty folder text would otherwise name the working folder.
    void clearFolderOfNothingLeavesWorkingFolderAlone() {
        writeFileBytes(path("work/params.txt"), "settings");
        // The previous working folder is saved so it can be restored; clearFolder with an empty
        // text must not fall back to clearing the folder set here.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path("work")));
        clearFolder(QString());
        QDir::setCurrent(previous);
        QCOMPARE(readFileBytes(path("work/params.txt")), QByteArray("settings"));
    }

    // Each row gives the local, temp and backup folders relative to the scratch folder; expected
    // is the folder tempFolderOf must return, or empty when it must throw FileError.
    void tempFolderMustNotHoldWhatItWouldDelete_data() {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("the defaults: temp and backup below the local folder") << "app/"
                                                                              << "app/temp/"
                                                                              << "app/Bck/"
                                                                              << "app/temp/";
        // The returned folder gains the trailing slash, here "tmp" becomes "tmp/".
        QTest::newRow("written without the trailing slash") << "site/"
                                                            << "tmp"
                                                            << "Bck/"
                                                            << "tmp/";
        QTest::newRow("not set") << "site/"
                                 << ""
                                 << "Bck/"
                                 << "";
        QTest::newRow("the local folder itself") << "site/"
                                                 << "site/"
                                                 << "Bck/"
                                                 << "";
        QTest::newRow("above the local folder") << "work/site/"
                                                << "work/"
                                                << "Bck/"
                                                << "";
        // The backup folder lies inside the temp folder, so clearing temp would delete the
        // backups.
        QTest::newRow("above the backup folder") << "site/"
                                                 << "tmp/"
                                                 << "tmp/Bck/"
                                                 << "";
        // "site/sub/../" resolves to the local folder itself, so the check must compare resolved
        // paths, not the texts.
        QTest::newRow("the local folder by another spelling") << "site/"
                                                              << "site/sub/../"
                                                              << "Bck/"
                                                              << "";
    }

    void tempFolderMustNotHoldWhatItWouldDelete() {
        QFETCH(QString, local);
        QFETCH(QString, temp);
        QFETCH(QString, backup);
        QFETCH(QString, expected);
        // Creating site/sub lets "site/sub/../" name existing folders, so it can resolve to site/.
        QDir().mkpath(path("site/sub"));
        AppSettings settings;
        settings.lfolder = path(local);
        // An empty temp setting stays empty instead of going through path(), so the "not set" row
        // reaches tempFolderOf as an unset folder rather than as the scratch folder.
        settings.lFldTemp = temp.isEmpty() ? QString() : path(temp);
        settings.lFldBck = path(backup);
        if (expected.isEmpty())
            QVERIFY_THROWS_EXCEPTION(FileError, tempFolderOf(settings));
        else
            QCOMPARE(tempFolderOf(settings), path(expected));
    }

    // Refused before anything is deleted, fetched or sent.
    void runsRefuseTempFolderHoldingLocalFolder() {
        writeFileBytes(path("site/index.html"), "site");
        // A backup archive exists so that the rollback run has something it could act on if it did
        // not refuse first.
        writeFileBytes(path("Bck/20200101_000000.7z"), "not looked at");
        RecordingUserInterface ui;
        AppState state(ui, remoteSessionFactory());
        RecordingLogTarget log;
        state.ActivityLog.attachTarget(&log);
        state.settings.lfolder = path("site/");
        state.settings.lFldTemp = path("site/");
        state.settings.lFldBck = path("Bck/");

        // Both runs must throw; the temp folder equals the local folder, so clearing it would
        // delete the site.
        QVERIFY_THROWS_EXCEPTION(FileError, uploadAll(state));
        QVERIFY_THROWS_EXCEPTION(FileError, rollBackLastUpload(state));

        QCOMPARE(readFileBytes(path("site/index.html")), QByteArray("site"));
        // An empty log shows the refusal came before any step of either run reported anything.
        QCOMPARE(log.lines, QStringList());
    }

    void prepareTempFolderEmptiesOrCreates() {
        writeFileBytes(path("temp/stray.txt"), "stray");
        // An existing temp folder is emptied of its stray file.
        prepareTempFolder(path("temp/"));
        QVERIFY(QDir(path("temp")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        // A temp folder that does not exist yet is created.
        prepareTempFolder(path("fresh/"));
        QVERIFY(QFileInfo(path("fresh")).isDir());

        // The parent "missing/" does not exist, and prepareTempFolder throws rather than creating
        // the missing parents.
        QVERIFY_THROWS_EXCEPTION(FileError, prepareTempFolder(path("missing/temp/")));
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(WorkFoldersTest)
#include "tst_workfolders.moc"
