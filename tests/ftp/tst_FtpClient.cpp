/*
 * Runs FtpClient against real test servers from FtpTestBed (pyftpdlib and vsftpd rows, plus a
 * LIST-only pyftpdlib server), each test taking a fresh server for its data row. The tests cover
 * login and the features it reads, refused logins and connections, listings with their times and
 * time precisions, byte-exact transfers, downloads that must not overwrite or leave partial files,
 * folder commands, setting modification times, rejecting line breaks in names, and the fallback to
 * plain LIST. The expected listing times come from listedTime, which mirrors how each server
 * reports times. main moves the process to a time zone away from UTC first, so that mixing up
 * local time and UTC shows as a wrong time.
 */
#include "FtpTestBed.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "ftp/FtpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

Q_DECLARE_METATYPE(TIdDirItemType)
Q_DECLARE_METATYPE(TimePrecision)

namespace {

// Drops the milliseconds, keeping the date and the whole seconds. The result uses the default
// local time spec, so callers pass local times.
QDateTime toSeconds(const QDateTime& time) {
    const QTime t = time.time();
    return QDateTime(time.date(), QTime(t.hour(), t.minute(), t.second()));
}

// vsftpd (use_localtime=NO) writes UTC clock readings into its LIST lines; the client learns that
// from one MDTM and shows the true local time, to the minute. A day-precise line keeps the server's
// date.
QDateTime listedTime(const FtpTestServer& server, const QDateTime& time, TimePrecision precision) {
    // pyftpdlib's expected time is the local time to the second.
    if (server.kind() == FtpTestServer::Kind::Pyftpdlib)
        return toSeconds(time.toLocalTime());
    // Day precision keeps the UTC date at midnight. For example, 2021-03-04 05:06:07 UTC gives
    // 2021-03-04 00:00, even in a zone where the local date differs.
    if (precision == TimePrecision::Day)
        return QDateTime(time.toUTC().date(), QTime(0, 0));
    // Minute precision cuts off the seconds of the local reading: 05:06:07 becomes 05:06.
    const QDateTime local = time.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute()));
}

// Returns a pointer into items, valid only while that list lives unchanged. It returns nullptr
// when no name matches and the first match when names repeat.
const FtpListItem* findItem(const QList<FtpListItem>& items, const QString& name) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const FtpListItem& i) { return i.FileName == name; });
    return found == items.end() ? nullptr : &*found;
}

// The fixed seed yields the same content on every run, so a failure can be repeated. bounded(256)
// gives 0 to 255, which covers every byte value once cast.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(4711);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

} // namespace

class FtpClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void loginReadsFeatures_data();
    void loginReadsFeatures();
    void refusedLogin_data();
    void refusedLogin();
    void refusedConnectionIsToldApart();
    void listsFolderItems_data();
    void listsFolderItems();
    void listingFallsBackToPlainListForFolders();
    void storeThenRetrieveKeepsBytes_data();
    void storeThenRetrieveKeepsBytes();
    void retrieveNeverOverwrites_data();
    void retrieveNeverOverwrites();
    void failedRetrieveLeavesNoFile_data();
    void failedRetrieveLeavesNoFile();
    void makesAndChangesFolders_data();
    void makesAndChangesFolders();
    void setModTimeShowsInListing_data();
    void setModTimeShowsInListing();
    void lineBreakInNameIsNotSent_data();
    void lineBreakInNameIsNotSent();

private:
    FtpTestBed bed;
};

// The bed is started once for all tests and stopped in cleanupTestCase; each test asks it for a
// fresh server.
void FtpClientTest::initTestCase() {
    QString error;
    QVERIFY2(bed.start(&error), qPrintable(error));
}

void FtpClientTest::cleanupTestCase() {
    bed.stop();
}

// pyftpdlib advertises both MLST and MFMT and vsftpd neither; both rows must offer MDTM and SIZE.
void FtpClientTest::loginReadsFeatures_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("mlst");
    QTest::addColumn<bool>("mfmt");
    QTest::newRow("pyftpdlib") << "pyftpdlib" << true << true;
    QTest::newRow("vsftpd") << "vsftpd" << false << false;
}

void FtpClientTest::loginReadsFeatures() {
    const FtpTestServer& server = bed.freshServer();
    const auto client = FtpTestBed::loggedIn(server);
    QVERIFY(client->isConnected());
    QTEST(client->features().mlst, "mlst");
    QTEST(client->features().mfmt, "mfmt");
    QVERIFY(client->features().mdtm);
    QVERIFY(client->features().size);
    QCOMPARE(client->currentDir(), QStringLiteral("/"));
}

void FtpClientTest::refusedLogin_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("emptyUser");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("command");
    // With an empty user, pyftpdlib refuses USER with 501, while vsftpd takes USER and refuses
    // PASS with 503. lastCommand shows which step failed.
    QTest::newRow("pyftpdlib wrong password") << "pyftpdlib" << false << 530 << "PASS";
    QTest::newRow("vsftpd wrong password") << "vsftpd" << false << 530 << "PASS";
    QTest::newRow("pyftpdlib empty user") << "pyftpdlib" << true << 501 << "USER";
    QTest::newRow("vsftpd empty user") << "vsftpd" << true << 503 << "PASS";
}

void FtpClientTest::refusedLogin() {
    QFETCH(bool, emptyUser);
    const FtpTestServer& server = bed.freshServer();
    // Appending a character makes the password wrong. The checks at the end make sure it is echoed
    // neither in the error message nor in the reply text.
    const QString password = server.password() + u'x';
    FtpClient client;
    client.connectToHost(server.host(), server.port());
    const auto error = ftpErrorOf([&] { client.login(emptyUser ? QString() : server.user(), password.toUtf8()); });
    QVERIFY(error);
    QCOMPARE(error->kind(), FtpErrorKind::serverReply);
    QTEST(error->replyCode(), "code");
    QTEST(client.lastCommand(), "command");
    QVERIFY2(!error->message().contains(password), qPrintable(error->message()));
    QVERIFY(!error->replyText().contains(password));
}

void FtpClientTest::refusedConnectionIsToldApart() {
    FtpClient client;
    // No one listens on this port, so the kind must be connectionRefused and isConnectFailure must
    // hold, which tells it apart from a later failure.
    const quint16 port = unusedLocalPort();
    const auto error = ftpErrorOf([&] { client.connectToHost(QStringLiteral("127.0.0.1"), port); });
    QVERIFY(error);
    QCOMPARE(error->kind(), FtpErrorKind::connectionRefused);
    QVERIFY(error->isConnectFailure());
    QVERIFY(!client.isConnected());
}

void FtpClientTest::listsFolderItems_data() {
    FtpTestBed::addServerRows();
}

void FtpClientTest::listsFolderItems() {
    FtpTestServer& server = bed.freshServer();
    const QDir root(server.rootPath());
    // The recent time is two days old and cut to seconds. The old one is a fixed UTC moment years
    // back, which a plain LIST line shows only by its day.
    const QDateTime recent = toSeconds(QDateTime::currentDateTime().addDays(-2));
    const QDateTime old(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    writeFileBytes(root.filePath("a.txt"), "hello world");
    writeFileBytes(root.filePath("name with spaces.bin"), "x");
    // The dot file is among the expected names, so the listing must include hidden entries.
    writeFileBytes(root.filePath(".htaccess"), "Deny from all\n");
    writeFileBytes(root.filePath("old.txt"), "");
    writeFileBytes(root.filePath("sub folder/inner.txt"), "inner");
    QVERIFY(QFile::link("a.txt", root.filePath("link")));
    QVERIFY(setFileTime(root.filePath("a.txt"), recent));
    QVERIFY(setFileTime(root.filePath("old.txt"), old));
    server.handOverRoot();

    const auto client = FtpTestBed::loggedIn(server);
    const QList<FtpListItem> items = client->list();
    QStringList names;
    for (const FtpListItem& item : items)
        names.append(item.FileName);
    names.sort();
    QCOMPARE(names,
             (QStringList{".htaccess", "a.txt", "link", "name with spaces.bin", "old.txt", "sub folder"}));

    const FtpListItem* a = findItem(items, "a.txt");
    // 11 is the length of "hello world".
    QCOMPARE(a->Size, 11);
    QCOMPARE(a->ItemType, ditFile);
    // MLST gives seconds. Without it, a recent time in a LIST line gives minutes and an old one
    // only a day.
    const TimePrecision recentPrecision =
        client->features().mlst ? TimePrecision::Second : TimePrecision::Minute;
    QCOMPARE(a->Precision, recentPrecision);
    QCOMPARE(a->ModifiedDate, listedTime(server, recent, recentPrecision));
    const FtpListItem* oldItem = findItem(items, "old.txt");
    const TimePrecision oldPrecision = client->features().mlst ? TimePrecision::Second : TimePrecision::Day;
    QCOMPARE(oldItem->Precision, oldPrecision);
    QCOMPARE(oldItem->ModifiedDate, listedTime(server, old, oldPrecision));
    QCOMPARE(findItem(items, "name with spaces.bin")->Size, 1);
    QCOMPARE(findItem(items, "sub folder")->ItemType, ditDirectory);
    // pyftpdlib describes a link by what it points to.
    QCOMPARE(findItem(items, "link")->ItemType, client->features().mlst ? ditFile : ditSymbolicLink);

    // Listing a named folder leaves the current folder at "/", as the last check shows.
    // DirectoryListing holds this latest listing, and 5 is the length of "inner".
    QCOMPARE(client->list("sub folder").size(), 1);
    QCOMPARE(client->DirectoryListing().first().FileName, QStringLiteral("inner.txt"));
    QCOMPARE(client->DirectoryListing().first().Size, 5);
    QCOMPARE(client->currentDir(), QStringLiteral("/"));
}

void FtpClientTest::storeThenRetrieveKeepsBytes_data() {
    FtpTestBed::addServerRows();
}

void FtpClientTest::storeThenRetrieveKeepsBytes() {
    const FtpTestServer& server = bed.freshServer();
    QTemporaryDir local;
    // 3 MiB plus 17 bytes is odd, so the size is no multiple of any power of two above one and a
    // lost or doubled last block changes the bytes compared.
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    writeFileBytes(local.filePath("up.bin"), content);

    const auto client = FtpTestBed::loggedIn(server);
    client->Put(local.filePath("up.bin"), "stored.bin");
    QCOMPARE(client->size("stored.bin"), content.size());
    QCOMPARE(readFileBytes(QDir(server.rootPath()).filePath("stored.bin")), content);
    client->Get("stored.bin", local.filePath("down.bin"));
    QCOMPARE(readFileBytes(local.filePath("down.bin")), content);
}

void FtpClientTest::retrieveNeverOverwrites_data() {
    FtpTestBed::addServerRows();
}

void FtpClientTest::retrieveNeverOverwrites() {
    FtpTestServer& server = bed.freshServer();
    writeFileBytes(QDir(server.rootPath()).filePath("remote.txt"), "server copy");
    server.handOverRoot();
    QTemporaryDir local;
    writeFileBytes(local.filePath("keep.txt"), "local copy");

    const auto client = FtpTestBed::loggedIn(server);
    // Downloading onto an existing local file fails as a localFile error, and the local copy keeps
    // its content.
    const auto error = ftpErrorOf([&] { client->Get("remote.txt", local.filePath("keep.txt")); });
    QVERIFY(error);
    QCOMPARE(error->kind(), FtpErrorKind::localFile);
    QCOMPARE(readFileBytes(local.filePath("keep.txt")), QByteArray("local copy"));
}

void FtpClientTest::failedRetrieveLeavesNoFile_data() {
    FtpTestBed::addServerRows();
}

void FtpClientTest::failedRetrieveLeavesNoFile() {
    FtpTestServer& server = bed.freshServer();
    writeFileBytes(QDir(server.rootPath()).filePath("present.txt"), "here");
    server.handOverRoot();
    QTemporaryDir local;

    const auto client = FtpTestBed::loggedIn(server);
    const auto error = ftpErrorOf([&] { client->Get("missing.txt", local.filePath("missing.txt")); });
    QVERIFY(error);
    // The server's 550 for a missing file must not leave an empty or partial local file behind.
    QCOMPARE(error->replyCode(), 550);
    QVERIFY(!QFileInfo::exists(local.filePath("missing.txt")));
    // The failed transfer's replies are all taken: the next command gets its own.
    QCOMPARE(client->list().size(), 1);
    client->Get("present.txt", local.filePath("present.txt"));
    QCOMPARE(readFileBytes(local.filePath("present.txt")), QByteArray("here"));
}

void FtpClientTest::makesAndChangesFolders_data() {
    FtpTestBed::addServerRows();
}

void FtpClientTest::makesAndChangesFolders() {
    const FtpTestServer& server = bed.freshServer();
    const auto client = FtpTestBed::loggedIn(server);
    client->MakeDir("new folder");
    client->ChangeDir("new folder");
    QCOMPARE(client->currentDir(), QStringLiteral("/new folder"));
    // A PWD reply doubles quotes inside the quoted path (RFC 959), so this checks that the name
    // with quotes comes back exactly as made.
    client->MakeDir("say \"cheese\"");
    client->ChangeDir("say \"cheese\"");
    QCOMPARE(client->currentDir(), QStringLiteral("/new folder/say \"cheese\""));
    client->ChangeDirUp();
    QCOMPARE(client->currentDir(), QStringLiteral("/new folder"));
    QVERIFY(QFileInfo(QDir(server.rootPath()).filePath("new folder/say \"cheese\"")).isDir());

    // A failed CWD leaves the client's current folder where it was.
    const auto error = ftpErrorOf([&] { client->ChangeDir("missing"); });
    QVERIFY(error);
    QCOMPARE(error->replyCode(), 550);
    QCOMPARE(client->currentDir(), QStringLiteral("/new folder"));
}

void FtpClientTest::setModTimeShowsInListing_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("recent");
    // Recent against years-old decides whether vsftpd's LIST line shows minutes or only a day.
    QTest::newRow("pyftpdlib, two days ago") << "pyftpdlib" << true;
    QTest::newRow("pyftpdlib, years ago") << "pyftpdlib" << false;
    QTest::newRow("vsftpd, two days ago") << "vsftpd" << true;
    QTest::newRow("vsftpd, years ago") << "vsftpd" << false;
}

void FtpClientTest::setModTimeShowsInListing() {
    QFETCH(bool, recent);
    const FtpTestServer& server = bed.freshServer();
    QTemporaryDir local;
    writeFileBytes(local.filePath("page.html"), "<html></html>");
    const QDateTime time = recent ? toSeconds(QDateTime::currentDateTime().addDays(-2))
                                  : QDateTime(QDate(2019, 7, 1), QTime(23, 40, 5));

    const auto client = FtpTestBed::loggedIn(server);
    client->Put(local.filePath("page.html"), "page.html");
    client->SetModTime("page.html", time);
    // The file time on disk must equal the time set, to the second.
    QCOMPARE(QFileInfo(QDir(server.rootPath()).filePath("page.html")).lastModified(), time);

    // Setting a second, earlier time checks that the listing reflects the latest change rather
    // than an earlier one.
    client->SetModTime("page.html", time.addSecs(-3600));
    const QList<FtpListItem> items = client->list();
    QCOMPARE(items.size(), 1);
    const FtpListItem& item = items.first();
    // The precision expected: seconds with MLST, otherwise minutes for the recent row and a day
    // for the old one.
    const TimePrecision precision = client->features().mlst ? TimePrecision::Second
                                    : recent                ? TimePrecision::Minute
                                                            : TimePrecision::Day;
    QCOMPARE(item.Precision, precision);
    QCOMPARE(item.ModifiedDate, listedTime(server, time.addSecs(-3600), precision));
}

void FtpClientTest::lineBreakInNameIsNotSent_data() {
    FtpTestBed::addServerRows();
}

void FtpClientTest::lineBreakInNameIsNotSent() {
    const FtpTestServer& server = bed.freshServer();
    const auto client = FtpTestBed::loggedIn(server);
    // The CR LF must be rejected before anything is sent. The server root stays empty (neither
    // folder exists), and the connection still answers PWD afterwards.
    const auto error = ftpErrorOf([&] { client->MakeDir("harmless\r\nMKD injected"); });
    QVERIFY(error);
    QCOMPARE(error->kind(), FtpErrorKind::invalidArgument);
    QVERIFY(QDir(server.rootPath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(client->currentDir(), QStringLiteral("/"));
}

// A server without MLSD that reads "LIST -a sub" as a folder named "-a sub": the client learns to
// send plain LIST, and a folder that is really missing still fails.
void FtpClientTest::listingFallsBackToPlainListForFolders() {
    FtpTestServer server(FtpTestServer::Kind::PyftpdlibListOnly);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    writeFileBytes(server.rootPath() + QStringLiteral("/sub/page.html"), "<p>");
    writeFileBytes(server.rootPath() + QStringLiteral("/sub/deeper/a.txt"), "a");
    const auto client = FtpTestBed::loggedIn(server);
    QVERIFY(!client->features().mlst);

    QList<FtpListItem> items = client->list(QStringLiteral("sub"));
    QCOMPARE(items.size(), 2);
    QVERIFY(findItem(items, QStringLiteral("page.html")));
    QCOMPARE(findItem(items, QStringLiteral("deeper"))->ItemType, ditDirectory);
    // This count includes the LIST commands the client spent learning that the server needs plain
    // LIST.
    const int listsSent = client->commandCounts().value(QStringLiteral("LIST"));

    items = client->list(QStringLiteral("sub/deeper"));
    QCOMPARE(items.size(), 1);
    // Once learnt, one request per folder again.
    QCOMPARE(client->commandCounts().value(QStringLiteral("LIST")), listsSent + 1);
    // After the fallback, a folder that really is missing must still raise an error rather than
    // list as empty.
    QVERIFY(ftpErrorOf([&] { client->list(QStringLiteral("missing")); }));
}

int main(int argc, char** argv) {
    // The zone is set before anything else runs, so every time conversion in the tests sees a
    // local time that differs from UTC.
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    FtpClientTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FtpClient.moc"
