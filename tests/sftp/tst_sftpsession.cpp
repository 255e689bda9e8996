// The engine over SFTP (OpenSSH's internal-sftp and ProFTPD's mod_sftp), through the session the
// factory makes for an SFTP site: the host-key question as the user meets it, the connection check's
// failure classes, links on the server, the mode and time of replaced files, several connections,
// and Cancel. The tables of the FTP end-to-end tests carry SFTP rows of their own beside these.
#include "engine/ConnectionCheck.h"
#include "engine/RemoteListing.h"
#include "engine/Upload.h"
#include "remote/HostKeyTrust.h"
#include "settings/TrustStore.h"
#include "util/CertificateFingerprint.h"

#include "FtpTestBed.h"
#include "SevenZipTool.h"
#include "TestFiles.h"
#include "UploadRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

using namespace StandardTree;

namespace {

enum class KnownHosts { none, thisKey, otherKey };

// A public key of the same type as the server's but another one: "type base64".
QString otherPublicKey(const QString& keyType, const QString& folder) {
    const QString type = keyType.startsWith(u"ssh-ed25519") ? QStringLiteral("ed25519")
                         : keyType.startsWith(u"ecdsa")     ? QStringLiteral("ecdsa")
                                                            : QStringLiteral("rsa");
    const QString file = folder + QStringLiteral("/other_key");
    QProcess::execute(QStringLiteral("ssh-keygen"),
                      {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                       QStringLiteral("-f"), file});
    const QList<QByteArray> fields = readFileBytes(file + QStringLiteral(".pub")).simplified().split(' ');
    return fields.size() < 2 ? QString() : QString::fromLatin1(fields.at(0) + ' ' + fields.at(1));
}

int modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
               ? static_cast<int>(status.st_mode & 07777)
               : -1;
}

QStringList temporaryLeftovers(const FtpTestServer& server) {
    return serverFiles(server, QStringLiteral("www")).filter(QRegularExpression(QStringLiteral("\\.part$")));
}

} // namespace

class SftpSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hostKeyIsAskedAboutOnce_data();
    void hostKeyIsAskedAboutOnce();
    void connectionCheckTellsWhatFailed_data();
    void connectionCheckTellsWhatFailed();
    void linksOnTheServerFollowTheLinkRule_data();
    void linksOnTheServerFollowTheLinkRule();
    void replacedFilesKeepTheirModeAndTakeTheLocalTime_data();
    void replacedFilesKeepTheirModeAndTakeTheLocalTime();
    void severalConnectionsLeaveTheServerAsOneDoes_data();
    void severalConnectionsLeaveTheServerAsOneDoes();
    void cancelStopsTheRunWithinASecond_data();
    void cancelStopsTheRunWithinASecond();

private:
    FtpTestBed bed;
};

void SftpSessionTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(!sevenZipCommand().isEmpty(),
             "the 7z command (Debian package 7zip) is needed to check archives");
    QVERIFY2(bed.start(&error, false, true), qPrintable(error));
}

void SftpSessionTest::cleanupTestCase() {
    bed.stop();
}

void SftpSessionTest::hostKeyIsAskedAboutOnce_data() {
    QTest::addColumn<bool>("trustedOtherBefore");
    QTest::addColumn<int>("knownHosts");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("keptInTrustList");
    const int none = static_cast<int>(KnownHosts::none);
    QTest::newRow("unknown key, trusted") << false << none << true << true << true << QString() << true;
    QTest::newRow("unknown key, refused")
        << false << none << false << true << false << QStringLiteral("is not trusted") << false;
    QTest::newRow("changed key, refused") << true << none << false << true << false
                                          << QStringLiteral("has changed since you trusted it") << false;
    QTest::newRow("changed key, the new one trusted")
        << true << none << true << true << true << QString() << true;
    QTest::newRow("key in known_hosts")
        << false << static_cast<int>(KnownHosts::thisKey) << false << false << true << QString() << false;
    QTest::newRow("another key in known_hosts")
        << false << static_cast<int>(KnownHosts::otherKey) << true << false << false
        << QStringLiteral("remove the old line for this server") << false;
}

// The window's question goes through the certificate seam: host, key type and SHA256 fingerprint, the
// key trusted before beside a changed one. "Trust" keeps the key, so the next connection asks nothing;
// known_hosts is used silently, and a key it holds another one for is refused without a question.
void SftpSessionTest::hostKeyIsAskedAboutOnce() {
    QFETCH(bool, trustedOtherBefore);
    QFETCH(int, knownHosts);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, connects);
    QFETCH(QString, message);
    QFETCH(bool, keptInTrustList);
    const FtpTestServer& server = bed.freshServer(QStringLiteral("sshd"));
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    const QString keyLine = server.knownHostsLine();
    const QString keyType = keyLine.section(u' ', 1, 1);
    QVERIFY(!keyType.isEmpty());
    if (knownHosts != static_cast<int>(KnownHosts::none)) {
        QDir().mkpath(home.filePath(QStringLiteral(".ssh")));
        const QString line = knownHosts == static_cast<int>(KnownHosts::thisKey)
                                 ? keyLine
                                 : keyLine.section(u' ', 0, 0) + u' ' + otherPublicKey(keyType, home.path());
        writeFileBytes(home.filePath(QStringLiteral(".ssh/known_hosts")), line.toLatin1() + '\n');
    }

    RecordingUserInterface ui;
    ui.trustCertificates = answer;
    AppState state{ui, remoteSessionFactory()};
    state.trustStore = TrustStore(home.filePath(QStringLiteral("trusted")));
    const QByteArray otherDigest(32, '\x5a');
    if (trustedOtherBefore)
        state.trustStore.remember(server.host(), server.port(), otherDigest, TrustStore::Kind::hostKey);
    state.settings.FTPParams = server.params();

    runConnectionCheck(state, state.settings.FTPParams);

    QCOMPARE(ui.certificateQuestions.size(), asked ? 1 : 0);
    if (asked) {
        const CertificateQuestion& question = ui.certificateQuestions.first();
        QCOMPARE(question.fingerprint, server.hostKeyFingerprint());
        QCOMPARE(question.changed, trustedOtherBefore);
        QCOMPARE(question.previousFingerprint,
                 trustedOtherBefore ? formatHostKeyFingerprint(otherDigest) : QString());
        QVERIFY(question.details.contains(std::pair{QStringLiteral("Key type"), keyType}));
        QVERIFY(question.text.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    }
    QCOMPARE(state.FTPSession->FTPConnectionState() == FCOK, connects);
    QVERIFY2(state.FTPSession->FTErrorMessage().contains(message),
             qPrintable(state.FTPSession->FTErrorMessage()));
    const std::optional<QByteArray> kept =
        state.trustStore.fingerprintFor(server.host(), server.port(), TrustStore::Kind::hostKey);
    QCOMPARE(kept && formatHostKeyFingerprint(*kept) == server.hostKeyFingerprint(), keptInTrustList);
    if (!connects) {
        QCOMPARE(state.FTPSession->failedStep(), FCConnecting);
        return;
    }
    // Trusted once, or vouched for by known_hosts: the next connection asks nothing.
    runConnectionCheck(state, state.settings.FTPParams);
    QCOMPARE(state.FTPSession->FTPConnectionState(), FCOK);
    QCOMPARE(ui.certificateQuestions.size(), asked ? 1 : 0);
}

void SftpSessionTest::connectionCheckTellsWhatFailed_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("failedStep");
    QTest::addColumn<int>("endState");
    QTest::addColumn<QString>("message");
    QTest::newRow("nobody listens") << "port" << static_cast<int>(FCConnecting)
                                    << static_cast<int>(FCConnectionFailed)
                                    << QStringLiteral("No listener at the");
    QTest::newRow("wrong password") << "password" << static_cast<int>(FCConnected)
                                    << static_cast<int>(FCConnectionFailed)
                                    << QStringLiteral("Wrong username or password");
    QTest::newRow("remote folder missing")
        << "folder" << static_cast<int>(FCUserLogged) << static_cast<int>(FCInitDirNOTExists)
        << QStringLiteral("does not exist on it");
}

// The failure classes of the check hold for SFTP, with SSH's own causes mapped to them.
void SftpSessionTest::connectionCheckTellsWhatFailed() {
    QFETCH(QString, failure);
    QFETCH(int, failedStep);
    QFETCH(int, endState);
    QFETCH(QString, message);
    const FtpTestServer& server = bed.freshServer(QStringLiteral("sshd"));
    UploadRig rig;
    rig.hostKeys.trusted = server.hostKeyFingerprint();
    TFTPConnectionParams params = server.params(QStringLiteral("www"));
    QDir().mkpath(server.rootPath() + QStringLiteral("/www"));
    server.handOverRoot();
    if (failure == u"port")
        params.Port = unusedLocalPort();
    else if (failure == u"password")
        params.Password = SealedSecret(QStringLiteral("not the password"));
    else
        params.RemoteFolder += QStringLiteral("/missing");

    runConnectionCheck(rig.state, params);

    const RemoteSession& session = *rig.state.FTPSession;
    QCOMPARE(static_cast<int>(session.FTPConnectionState()), endState);
    QCOMPARE(static_cast<int>(session.failedStep()), failedStep);
    QVERIFY2(session.FTErrorMessage().contains(message), qPrintable(session.FTErrorMessage()));
}

void SftpSessionTest::linksOnTheServerFollowTheLinkRule_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("sshd") << "sshd";
    QTest::newRow("proftpd-sftp") << "proftpd-sftp";
}

// A link to a folder is listed as the folder, a link to a file is compared as the file, a link that
// leads nowhere leaves the local file of its name unknown, and a link back up the tree is not
// entered again.
void SftpSessionTest::linksOnTheServerFollowTheLinkRule() {
    QFETCH(QString, server);
    const FtpTestServer& sftp = bed.freshServer(server);
    writeServerFile(sftp, QStringLiteral("www/real/a.txt"), "a", kServerTime);
    const QString www = sftp.rootPath() + QStringLiteral("/www/");
    QVERIFY(QFile::link(QStringLiteral("real"), www + QStringLiteral("linkdir")));
    QVERIFY(QFile::link(QStringLiteral("real/a.txt"), www + QStringLiteral("linkfile.txt")));
    QVERIFY(QFile::link(QStringLiteral("missing.txt"), www + QStringLiteral("dangling.txt")));
    QVERIFY(QFile::link(QStringLiteral(".."), www + QStringLiteral("real/up")));
    UploadRig rig;
    rig.writeLocal(QStringLiteral("real/a.txt"), "a", kServerTime);
    rig.writeLocal(QStringLiteral("linkdir/a.txt"), "a", kServerTime);
    rig.writeLocal(QStringLiteral("linkfile.txt"), "a", kServerTime);
    rig.writeLocal(QStringLiteral("dangling.txt"), "local", kLocalChangeTime);

    QVERIFY2(rig.connect(sftp, QStringLiteral("www")), qPrintable(rig.state.FTPSession->FTErrorMessage()));

    QCOMPARE(rig.verdict(QStringLiteral("real/a.txt")), QChar(u'='));
    QCOMPARE(rig.verdict(QStringLiteral("linkdir/a.txt")), QChar(u'='));
    QCOMPARE(rig.verdict(QStringLiteral("linkfile.txt")), QChar(u'='));
    QCOMPARE(rig.verdict(QStringLiteral("dangling.txt")), QChar(u'?'));
    // Listed again with the log kept: the link back up is seen and left alone.
    rig.clearLog();
    loadRemoteFileList(rig.state, rig.state.RemoteFileList, QString(), false, {});
    QVERIFY2(rig.logLines().contains(
                 QStringLiteral("FTP List: \"real/up/\" is a folder further up the path again, not listed")),
             qPrintable(rig.logLines().join(u'\n')));
}

void SftpSessionTest::replacedFilesKeepTheirModeAndTakeTheLocalTime_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("safe");
    for (const char* name : {"sshd", "proftpd-sftp"}) {
        QTest::addRow("%s, safe uploads", name) << QString::fromLatin1(name) << true;
        QTest::addRow("%s, direct uploads", name) << QString::fromLatin1(name) << false;
    }
}

// A replaced file keeps its mode (a script stays executable, a private file private) whether it was
// stored under a temporary name and renamed over or written in place; every stored file, new or
// replaced, has the local time; the archive holds the old content; no temporary file is left.
void SftpSessionTest::replacedFilesKeepTheirModeAndTakeTheLocalTime() {
    QFETCH(QString, server);
    QFETCH(bool, safe);
    const FtpTestServer& sftp = bed.freshServer(server);
    writeServerFile(sftp, QStringLiteral("www/run.sh"), "old script", kServerTime);
    writeServerFile(sftp, QStringLiteral("www/private.txt"), "old private", kServerTime);
    QVERIFY(::chmod(QFile::encodeName(sftp.rootPath() + "/www/run.sh").constData(), 0750) == 0);
    QVERIFY(::chmod(QFile::encodeName(sftp.rootPath() + "/www/private.txt").constData(), 0600) == 0);
    UploadRig rig;
    rig.state.settings.lSafeUpload = safe;
    rig.writeLocal(QStringLiteral("run.sh"), "new script", kLocalChangeTime);
    rig.writeLocal(QStringLiteral("private.txt"), "new private", kLocalChangeTime);
    const QDateTime newFileTime(QDate(2021, 5, 6), QTime(7, 8, 9));
    rig.writeLocal(QStringLiteral("new.txt"), "new", newFileTime);
    QVERIFY2(rig.connect(sftp, QStringLiteral("www")), qPrintable(rig.state.FTPSession->FTErrorMessage()));
    QCOMPARE(rig.verdicts(), (QStringList{"N new.txt", "> private.txt", "> run.sh"}));

    uploadAll(rig.state);

    QCOMPARE(readServerFile(sftp, QStringLiteral("www/run.sh")), QByteArray("new script"));
    QCOMPARE(readServerFile(sftp, QStringLiteral("www/private.txt")), QByteArray("new private"));
    QCOMPARE(modeOf(sftp.rootPath() + "/www/run.sh"), 0750);
    QCOMPARE(modeOf(sftp.rootPath() + "/www/private.txt"), 0600);
    QCOMPARE(QFileInfo(sftp.rootPath() + "/www/run.sh").lastModified(), kLocalChangeTime);
    QCOMPARE(QFileInfo(sftp.rootPath() + "/www/new.txt").lastModified(), newFileTime);
    QCOMPARE(temporaryLeftovers(sftp), QStringList());
    QCOMPARE(rig.archives().size(), 1);
    QCOMPARE(filesListedBy7z(rig.backupFolder() + rig.archives().first()), withRunRecord({"private.txt", "run.sh"}));
    QVERIFY(rig.logLines().contains("FTP PUT " + rig.localRoot() + "run.sh -> run.sh"));
    QCOMPARE(rig.verdicts(), (QStringList{"= new.txt", "= private.txt", "= run.sh"}));
    QVERIFY(rig.ui.messageBoxes.isEmpty());
}

void SftpSessionTest::severalConnectionsLeaveTheServerAsOneDoes_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("sshd") << "sshd";
    QTest::newRow("proftpd-sftp") << "proftpd-sftp";
}

// Four connections (siblings of the checked one, which trust its host key without a question) store
// the standard tree with its archive and the same log lines as one, in any order.
void SftpSessionTest::severalConnectionsLeaveTheServerAsOneDoes() {
    QFETCH(QString, server);
    const FtpTestServer& sftp = bed.freshServer(server);
    UploadRig rig;
    writeServer(sftp);
    writeLocal(rig);
    QVERIFY2(rig.connect(sftp, QStringLiteral("www")), qPrintable(rig.state.FTPSession->FTErrorMessage()));
    rig.state.settings.FTPConnections = 4;
    const int keysShown = rig.hostKeys.shown;

    uploadAll(rig.state);

    QCOMPARE(rig.archives().size(), 1);
    const QString archive = rig.backupFolder() + rig.archives().first();
    QStringList lines = rig.logLines();
    QStringList expected = runLogLines(rig.localRoot(), rig.tempFolder(), archive);
    lines.sort();
    expected.sort();
    QCOMPARE(lines, expected);
    for (const auto& [path, content] : localFiles())
        QCOMPARE(readServerFile(sftp, "www/" + path), content);
    QCOMPARE(filesListedBy7z(archive), withRunRecord({"index.html", "sub/a.txt"}));
    // The siblings asked no gate: they took the key the checked connection was shown.
    QCOMPARE(rig.hostKeys.shown, keysShown);
    QCOMPARE(rig.verdicts().filter(QRegularExpression("^[N>] ")), QStringList());
}

void SftpSessionTest::cancelStopsTheRunWithinASecond_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("safe");
    QTest::newRow("sshd, one connection") << "sshd" << 1 << true;
    QTest::newRow("sshd, four connections") << "sshd" << 4 << true;
    QTest::newRow("proftpd-sftp, four connections") << "proftpd-sftp" << 4 << true;
    // Stores cut short in the target itself: what they left is removed.
    QTest::newRow("sshd, four connections, direct uploads") << "sshd" << 4 << false;
    QTest::newRow("proftpd-sftp, four connections, direct uploads") << "proftpd-sftp" << 4 << false;
}

// Cancel after the first stored file ends the run within a second; whatever is on the server is
// whole (a local file's content, or what was there before), over safe and direct stores alike, and
// no temporary file is left once the reload has run. The archive of the replaced file stays, since a
// target changed.
void SftpSessionTest::cancelStopsTheRunWithinASecond() {
    QFETCH(QString, server);
    QFETCH(int, connections);
    QFETCH(bool, safe);
    const FtpTestServer& sftp = bed.freshServer(server);
    UploadRig rig;
    rig.state.settings.lSafeUpload = safe;
    writeServerFile(sftp, QStringLiteral("www/f000.bin"), "old", kServerTime);
    const QByteArray content(256 * 1024, 'k');
    for (int i = 0; i < 120; ++i)
        rig.writeLocal(QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0')), content, kLocalChangeTime);
    QVERIFY2(rig.connect(sftp, QStringLiteral("www")), qPrintable(rig.state.FTPSession->FTErrorMessage()));
    rig.state.settings.FTPConnections = connections;
    QElapsedTimer sinceCancel;
    std::atomic<bool> cancelled{false};
    std::atomic<qint64> stoppedAfterMs{-1};
    rig.ui.onEntryUploaded = [&](int) {
        if (!cancelled.exchange(true)) {
            sinceCancel.start();
            rig.state.cancel.request();
        }
    };
    rig.ui.onProgress = [&](const RunProgress& progress) {
        if (progress.phase == RunPhase::reloading && cancelled.load() && stoppedAfterMs.load() < 0)
            stoppedAfterMs.store(sinceCancel.elapsed());
    };

    QVERIFY_THROWS_EXCEPTION(RunCancelled, uploadAll(rig.state));

    QVERIFY(cancelled.load());
    QVERIFY2(stoppedAfterMs.load() >= 0 && stoppedAfterMs.load() < 1000,
             qPrintable(QString::number(stoppedAfterMs.load())));
    QCOMPARE(rig.archives().size(), 1);
    const QStringList onServer = serverFiles(sftp, QStringLiteral("www"));
    QVERIFY(onServer.size() < 120);
    for (const QString& path : onServer) {
        const QByteArray held = readServerFile(sftp, QStringLiteral("www/") + path);
        QVERIFY2(held == content || (path == u"f000.bin" && held == "old"), qPrintable(path));
    }
}

QTEST_GUILESS_MAIN(SftpSessionTest)
#include "tst_sftpsession.moc"
