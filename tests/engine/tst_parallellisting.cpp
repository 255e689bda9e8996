#include "FtpTestBed.h"
#include "SessionState.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "engine/ConnectionPool.h"
#include "engine/RemoteListing.h"
#include "util/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(FtpTestServer::Kind)
Q_DECLARE_METATYPE(FtpTestServer::Tls)

using namespace Qt::StringLiterals;

namespace {

const QString kLeftover = QStringLiteral(".kestrune-0123456789abcdef0123456789abcdef.part");

// Below "site": ten folders, each with files, four subfolders holding files and a folder "deep", and
// a folder holding only a folder (so that a connection's first listing may show no file to learn
// the server's clock from); a folder the server will not list, the leftover of a cut upload and,
// where the server follows links, a link back up the tree. Every time is recent, so that a Unix
// listing gives it to the minute, and set anew on each call: the leftover's removal changes its
// folder's time.
void buildTree(const FtpTestServer& server) {
    const QString site = server.rootPath() + QStringLiteral("/site/");
    // One time for every build of the tree in a run: a build in the next minute must list the same.
    static const QDateTime stamp = [] {
        const QDateTime now = QDateTime::currentDateTime().addDays(-20);
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
    }();
    QStringList folders;
    for (int top = 0; top < 10; ++top) {
        const QString dir = site + QStringLiteral("dir%1/").arg(top);
        for (int file = 0; file < 5; ++file)
            writeFileBytes(dir + QStringLiteral("f%1.txt").arg(file), QByteArray(top * 10 + file, 'f'));
        for (int sub = 0; sub < 4; ++sub) {
            const QString subDir = dir + QStringLiteral("sub%1/").arg(sub);
            for (int file = 0; file < 6; ++file)
                writeFileBytes(subDir + QStringLiteral("g%1.dat").arg(file), QByteArray(file + sub, 'g'));
            for (int file = 0; file < 3; ++file)
                writeFileBytes(subDir + QStringLiteral("deep/h%1").arg(file), "h");
            folders << subDir + QStringLiteral("deep") << subDir;
        }
        writeFileBytes(dir + QStringLiteral("only-folders/inner/i.txt"), "i");
        folders << dir + QStringLiteral("only-folders/inner") << dir + QStringLiteral("only-folders") << dir;
    }
    writeFileBytes(site + QStringLiteral("dir2/unlistable/x.txt"), "x");
    writeFileBytes(site + QStringLiteral("dir3/sub1/") + kLeftover, "cut");
    if (server.kind() != FtpTestServer::Kind::Vsftpd)
        ::symlink("..", QFile::encodeName(site + QStringLiteral("dir1/sub0/up")).constData());
    QDirIterator files(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        setModificationTime(files.next(), stamp);
    folders << site + QStringLiteral("dir2/unlistable") << site;
    for (const QString& folder : std::as_const(folders))
        setModificationTime(folder, stamp);
    server.handOverRoot();
    // vsftpd acts as a user of its own, who cannot enter a folder of mode 000.
    if (server.kind() == FtpTestServer::Kind::Vsftpd)
        ::chmod(QFile::encodeName(site + QStringLiteral("dir2/unlistable")).constData(), 0);
}

// Everything a listing leaves behind, in a form to compare.
struct ListingOutcome {
    QStringList entries;
    QStringList folderTable;
    QStringList unlisted;
    QStringList log;
    QStringList asked;
};

void describe(const SessionState& session, ListingOutcome& outcome) {
    const AppState& state = session.state;
    for (const TFldList& entry : state.RemoteFileList)
        outcome.entries << QStringLiteral("%1 %2%3 %4 %5 %6 %7")
                               .arg(QString::number(entry.FldID), state.FolderTable.getFolderName(entry.FldID),
                                    entry.FName, QString::number(entry.FSize),
                                    fromTDateTime(entry.FDate).toString(Qt::ISODateWithMs),
                                    QString::number(entry.FTypeR), QString::number(entry.FModeR));
    for (qint32 id = 0; id < state.FolderTable.count(); ++id)
        outcome.folderTable << state.FolderTable.element(id);
    outcome.unlisted = state.RemoteFileList.unlistedFolders().values();
    outcome.unlisted.sort();
    outcome.log = session.logLines();
}

// Lists "site" on a fresh state with the given connections; the callback answers true (skip) from
// the given call on, calling atAbort the first time. A listing does not wait for the extra
// connections' logins; with afterLogins it starts once they are over, so that every connection the
// server lets in takes part however slow its logins are.
ListingOutcome listSite(const FtpTestServer& server, int connections, int abortFromCall = -1,
                        const std::function<void()>& atAbort = {}, bool afterLogins = false) {
    SessionState session;
    ListingOutcome outcome;
    if (!session.connect(server, connections)) {
        outcome.log << QStringLiteral("not connected: ") + session.state.FTPSession->FTErrorMessage();
        return outcome;
    }
    // Borrowed by the listing.
    ConnectionPool pool(session.state);
    if (afterLogins) {
        pool.open();
        pool.waitForLogins();
    }
    loadRemoteFileList(session.state, session.state.RemoteFileList, QStringLiteral("/site"), false,
                       [&](const QString& folder) {
                           outcome.asked << folder;
                           const bool abort = abortFromCall >= 0 && outcome.asked.size() > abortFromCall;
                           if (abort && outcome.asked.size() == abortFromCall + 1 && atAbort)
                               atAbort();
                           return abort;
                       });
    describe(session, outcome);
    return outcome;
}

int listingConnections(FtpTestServer& server) {
    return connectionsSending(commandsByConnection(server), {QStringLiteral("MLSD"), QStringLiteral("LIST")});
}

// The commands a server logged, counted again once nothing more can be on its way.
qsizetype commandsAfterQuiet(FtpTestServer& server) {
    QThread::msleep(400);
    return server.receivedCommands().size();
}

} // namespace

class ParallelListingTest : public QObject {
    Q_OBJECT

private slots:
    void sameListingAsOneConnection_data();
    void sameListingAsOneConnection();
    void abortStopsEveryConnection();
    void cancelStopsEveryConnectionQuickly();
    void ungreetedConnectionsDoNotHoldTheListingUp();
};

void ParallelListingTest::sameListingAsOneConnection_data() {
    QTest::addColumn<FtpTestServer::Kind>("kind");
    QTest::addColumn<FtpTestServer::Tls>("tls");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("accepted");
    using Kind = FtpTestServer::Kind;
    using Tls = FtpTestServer::Tls;
    QTest::newRow("pyftpdlib MLSD") << Kind::PyftpdlibHostile << Tls::None << 0 << 4;
    QTest::newRow("pyftpdlib LIST, links followed") << Kind::PyftpdlibHostileListOnly << Tls::None << 0 << 4;
    QTest::newRow("vsftpd") << Kind::Vsftpd << Tls::None << 0 << 4;
    QTest::newRow("vsftpd TLS") << Kind::Vsftpd << Tls::Explicit << 0 << 4;
    QTest::newRow("vsftpd, two per address") << Kind::Vsftpd << Tls::None << 2 << 2;
}

void ParallelListingTest::sameListingAsOneConnection() {
    QFETCH(FtpTestServer::Kind, kind);
    QFETCH(FtpTestServer::Tls, tls);
    QFETCH(int, perAddress);
    QFETCH(int, accepted);
    FtpTestServer::Setup setup;
    setup.tls = tls;
    setup.maxConnectionsPerAddress = perAddress;
    setup.logCommands = true;
    FtpTestServer server(kind, setup);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    buildTree(server);
    const ListingOutcome one = listSite(server, 1);
    QCOMPARE(listingConnections(server), 1);
    const QList<QString> connectionsOfOne = commandsByConnection(server).keys();
    buildTree(server);
    ListingOutcome four = listSite(server, 4, -1, {}, true);

    QVERIFY2(one.entries.size() > 300, qPrintable(one.log.join(u'\n')));
    // What the fixture is there for shows in the listing of one connection already.
    QVERIFY(one.unlisted.contains(QStringLiteral("dir2/unlistable/")));
    QVERIFY(one.log.contains(QStringLiteral("FTP DELE dir3/sub1/%1: left over from an upload that did not finish")
                                 .arg(kLeftover)));
    if (kind != FtpTestServer::Kind::Vsftpd)
        QVERIFY(one.log.contains(
            QStringLiteral("FTP List: \"dir1/sub0/up/\" is a folder further up the path again, not listed")));

    const QString refusal =
        QStringLiteral("The FTP server accepted only %1 simultaneous connections; going on with them").arg(accepted);
    QCOMPARE(four.log.count(refusal), accepted < 4 ? 1 : 0);
    four.log.removeAll(refusal);
    QCOMPARE(four.entries, one.entries);
    QCOMPARE(four.folderTable, one.folderTable);
    QCOMPARE(four.unlisted, one.unlisted);
    QCOMPARE(four.log, one.log);
    QCOMPARE(four.asked, one.asked);
    // Every connection the server let in took part in the listing.
    QMap<QString, QStringList> ofFour = commandsByConnection(server);
    for (const QString& connection : connectionsOfOne)
        ofFour.remove(connection);
    QCOMPARE(connectionsSending(ofFour, {QStringLiteral("MLSD"), QStringLiteral("LIST")}), accepted);
}

void ParallelListingTest::abortStopsEveryConnection() {
    FtpTestServer::Setup setup;
    setup.replyDelayMs = 20;
    setup.logCommands = true;
    FtpTestServer server(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    buildTree(server);

    // Aborted at the first folder below the top: the other nine are queued for the extra connections.
    const ListingOutcome one = listSite(server, 1, 1);
    qsizetype commandsAtAbort = -1;
    // The extra connections are at work when the abort comes.
    const ListingOutcome four = listSite(
        server, 4, 1, [&] { commandsAtAbort = server.receivedCommands().size(); }, true);
    // The listing returns only once the extra connections are idle: nothing reaches the server later.
    const QStringList commands = server.receivedCommands();
    QCOMPARE(commandsAfterQuiet(server), commands.size());
    // Each extra connection stops at its next folder: after the abort, at most one more listing each.
    QVERIFY(commandsAtAbort > 0);
    QVERIFY(commands.mid(commandsAtAbort).filter(QRegularExpression(u"^MLSD\\b"_s)).size() <= 3);

    // The callback was asked about the folders after the abort as well, and each was left unlisted.
    QCOMPARE(one.asked.size(), 11);
    for (qsizetype call = 1; call < one.asked.size(); ++call)
        QVERIFY(one.unlisted.contains(one.asked.at(call)));
    QCOMPARE(four.entries, one.entries);
    QCOMPARE(four.folderTable, one.folderTable);
    QCOMPARE(four.unlisted, one.unlisted);
    QCOMPARE(four.log, one.log);
    QCOMPARE(four.asked, one.asked);
}

void ParallelListingTest::cancelStopsEveryConnectionQuickly() {
    FtpTestServer::Setup setup;
    setup.replyDelayMs = 100;
    setup.logCommands = true;
    FtpTestServer server(FtpTestServer::Kind::Pyftpdlib, setup);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    buildTree(server);
    SessionState session;
    QVERIFY(session.connect(server, 4));

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> cancelledAtMs = -1;
    std::thread canceller([&] {
        QThread::msleep(1500);
        cancelledAtMs = clock.elapsed();
        session.state.cancel.request();
    });
    bool raised = false;
    try {
        loadRemoteFileList(session.state, session.state.RemoteFileList, QStringLiteral("/site"), false);
    } catch (const RunCancelled&) {
        raised = true;
    }
    const qint64 stoppedAfterMs = clock.elapsed() - cancelledAtMs;
    canceller.join();
    // A command sent just before the return may reach the server's log a reply's delay later; one
    // sent by a connection still at work after the return shows in the wait after this.
    QThread::msleep(250);
    const qsizetype commandsAtReturn = server.receivedCommands().size();

    QVERIFY(cancelledAtMs >= 0);
    QVERIFY(raised);
    // Each reply takes 100 ms: the listing stops within a folder or so, not after the tree.
    QVERIFY2(stoppedAfterMs < 1000, qPrintable(QString::number(stoppedAfterMs)));
    QVERIFY(session.state.RemoteFileList.isEmpty());
    QCOMPARE(session.state.connectionPool, nullptr);
    QCOMPARE(commandsAfterQuiet(server), commandsAtReturn);
}

// A server that accepts further connections but never greets them (as an overloaded one may): the
// listing runs on the session's own connection from the start, takes about as long as with one
// connection, and says nothing about the server, having ended well before the greeting limit.
void ParallelListingTest::ungreetedConnectionsDoNotHoldTheListingUp() {
    FtpTestServer::Setup setup;
    // The session of each of the two listings below.
    setup.greetedConnections = 2;
    FtpTestServer server(FtpTestServer::Kind::PyftpdlibHostile, setup);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    buildTree(server);
    QElapsedTimer clock;
    clock.start();
    const ListingOutcome one = listSite(server, 1);
    const qint64 oneMs = clock.restart();
    buildTree(server);
    clock.restart();
    const ListingOutcome four = listSite(server, 4);
    const qint64 fourMs = clock.elapsed();

    QVERIFY2(one.entries.size() > 300, qPrintable(one.log.join(u'\n')));
    QVERIFY2(fourMs < oneMs + 1000,
             qPrintable(QStringLiteral("%1 ms, one connection %2 ms").arg(fourMs).arg(oneMs)));
    QCOMPARE(four.entries, one.entries);
    QCOMPARE(four.unlisted, one.unlisted);
    QCOMPARE(four.log, one.log);
    QCOMPARE(four.asked, one.asked);
}

int main(int argc, char** argv) {
    // A listing's clock is learnt per connection: away from UTC, a time taken without it shows.
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    ParallelListingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_parallellisting.moc"
