/*
 * Runs kestrune-sync as a child process on the two sites that TwoSites prepares, and checks the
 * exit code, the output lines, the error text, and what the servers and backup folders hold
 * afterwards. The servers start once in initTestCase. init gives each test a new temporary working
 * folder and has the sites prepared in it, so every test starts from the same files. Runs within
 * one test see what earlier runs changed: the archive that client's upload-all leaves is the one
 * its rollback uses later.
 */
#include "TestFiles.h"
#include "TwoSites.h"
#include "engine/Sites.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One run's result. exitCode stays -1 when the run timed out or ended by a signal; out is standard
// output split into non-empty lines; err is standard error as it came.
struct Run {
    int exitCode = -1;
    QStringList out;
    QString err;
};

} // namespace

// kestrune-sync on two sites of one working folder, each on a server of its own.
class SyncSitesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests; if the servers cannot start, the reason is shown and the test
    // case fails.
    void initTestCase() {
        QString error;
        QVERIFY2(sites.start(&error), qPrintable(error));
    }
    // emplace destroys the previous test's temporary folder, removing its files, before a new one
    // is made, so nothing written in one test is seen by the next.
    void init() {
        work.emplace();
        sites.prepare(work->path());
    }

    void sitesListsEverySiteDefaultFirst();
    void eachCommandRunsOnTheSiteAsked();
    void rollBackTakesTheSitesOwnBackups();
    void siteArgumentsThatAreUsageErrors_data();
    void siteArgumentsThatAreUsageErrors();

private:
    // Needs work to be set, which init does before each test.
    Run sync(const QStringList& arguments);

    TwoSites sites;
    std::optional<QTemporaryDir> work;
};

// TZ is fixed to UTC and XDG_CONFIG_HOME points into the working folder, so neither the machine's
// time zone nor the user's own configuration can change the output.
Run SyncSitesTest::sync(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(work->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");
    environment.insert("XDG_CONFIG_HOME", work->filePath("config"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRUNE_SYNC_PROGRAM), arguments);
    // Closing the write channel gives the program end of input at once, so anything it reads from
    // standard input gets nothing instead of waiting.
    process.closeWriteChannel();
    Run run;
    // After 120 seconds the process is killed and the Run goes back with exit code -1 and no
    // output.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also gives -1, so a comparison with 0 or 1 cannot pass by chance.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // SkipEmptyParts drops the empty piece after the last newline and any blank line, so
    // "a\n\nb\n" gives {"a", "b"}.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

void SyncSitesTest::sitesListsEverySiteDefaultFirst() {
    // A file whose name could not be a site's is not listed.
    writeFileBytes(work->filePath("sites/.hidden.txt"), "FTP_Host=127.0.0.1\r\n");
    const Run run = sync({"sites"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"Default", "client"}));
    // Listing the sites writes nothing to standard error.
    QCOMPARE(run.err, QString());
}

// Without --site the run is on Default, as every script before sites expects.
void SyncSitesTest::eachCommandRunsOnTheSiteAsked() {
    // Each site's status names its own local-only file plus page.html; an explicit --site Default
    // must give the same lines as no --site.
    Run run = sync({"status"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"N only-default.txt", "> page.html"}));
    run = sync({"--site", "client", "status"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"N only-client.txt", "> page.html"}));
    run = sync({"--site", "Default", "status"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"N only-default.txt", "> page.html"}));

    // Uploading on client changes only client's server page; Default's server still has the old
    // page.
    run = sync({"--site", "client", "upload", "page.html"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sites.serverPage(TwoSites::kClient), TwoSites::newPage(TwoSites::kClient));
    QCOMPARE(sites.serverPage(kDefaultSite), TwoSites::oldPage(kDefaultSite));
}

void SyncSitesTest::rollBackTakesTheSitesOwnBackups() {
    // upload-all on client leaves one archive for client and none for Default.
    Run run = sync({"--site", "client", "upload-all"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sites.archivesOf(TwoSites::kClient).size(), 1);
    QCOMPARE(sites.archivesOf(kDefaultSite), QStringList());
    QCOMPARE(sites.serverPage(TwoSites::kClient), TwoSites::newPage(TwoSites::kClient));

    // Default has no archive of its own: the client's is not taken for it.
    run = sync({"rollback"});
    // The rollback on Default fails with exit code 1 and leaves Default's page and client's
    // archive as they were.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("No backup archive to roll back"), qPrintable(run.err));
    QCOMPARE(sites.serverPage(kDefaultSite), TwoSites::oldPage(kDefaultSite));
    QCOMPARE(sites.archivesOf(TwoSites::kClient).size(), 1);

    // Client's own rollback then brings back client's old page from that archive.
    run = sync({"--site", "client", "rollback"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sites.serverPage(TwoSites::kClient), TwoSites::oldPage(TwoSites::kClient));
}

// Each row pairs arguments with the first line of standard error; the message is checked as a
// prefix followed by a newline.
void SyncSitesTest::siteArgumentsThatAreUsageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("with --config")
        << QStringList{"--site", "client", "--config", "params.txt", "status"}
        << "--site and --config cannot be used together: a site is a settings file of its own";
    QTest::newRow("--config first")
        << QStringList{"--config", "params.txt", "--site", "client", "status"}
        << "--site and --config cannot be used together: a site is a settings file of its own";
    // A near miss is not corrected; the error lists the known sites instead.
    QTest::newRow("unknown site") << QStringList{"--site", "clinet", "status"}
                                  << "Unknown site: clinet; the sites are: Default, client";
    // A name holding a path gets the same unknown-site error and list as any other unknown name.
    QTest::newRow("site naming a path") << QStringList{"--site", "../params", "status"}
                                        << "Unknown site: ../params; the sites are: Default, client";
    // --site as the last argument has no value to take.
    QTest::newRow("no name") << QStringList{"status", "--site"} << "--site needs the name of a site";
}

// A usage error touches no server: nothing is listed, nothing changes.
void SyncSitesTest::siteArgumentsThatAreUsageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run run = sync(arguments);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QStringList());
    QVERIFY2(run.err.startsWith(message + '\n'), qPrintable(run.err));
    QVERIFY2(run.err.contains("Usage: kestrune-sync"), qPrintable(run.err));
    // The absence of an FTP List line in standard error shows that no listing was attempted.
    QVERIFY2(!run.err.contains("FTP List"), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(SyncSitesTest)
#include "tst_syncsites.moc"
