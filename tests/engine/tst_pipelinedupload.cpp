#include "FtpSessionAccess.h"
#include "FtpTestBed.h"
#include "TestFiles.h"
#include "TestTimeZone.h"
#include "UploadRig.h"
#include "engine/Upload.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

// Safe uploads whose rename and time go out in one batch against the same uploads sent one command
// at a time, on the same server: what the user and the server see must not differ.

namespace {

using namespace StandardTree;

// What a run left: its log, its error, and the server's files with their content and times.
struct Outcome {
    bool connected = false;
    bool batchesAtLogin = false;
    QStringList log;
    QString error;
    QStringList messageBoxes;
    QStringList files;
    QList<QByteArray> contents;
    // To the second; a file whose time was not set shows the time of its store, which differs from
    // run to run and is compared as such.
    QStringList times;
    int roundTrips = 0;
    bool mfmtOffered = false;
    qsizetype stored = 0;
    // Passive commands of the session's connection, by verb.
    int epsv = 0;
    int pasv = 0;
};

// Temporary names are random: two runs are compared by the shape of them.
QString neutral(const UploadRig& rig, QString line) {
    static const QRegularExpression temporary(QStringLiteral("\\.kestrune-[0-9a-f]{32}\\.part"));
    static const QRegularExpression archive(QStringLiteral("\\d{8}_\\d{6}\\.7z"));
    line.replace(rig.localRoot(), QStringLiteral("<local>/"));
    line.replace(rig.tempFolder(), QStringLiteral("<temp>/"));
    line.replace(rig.backupFolder(), QStringLiteral("<backup>/"));
    line.replace(temporary, QStringLiteral("<temporary>"));
    return line.replace(archive, QStringLiteral("<archive>"));
}

// Upload All of the standard tree on a server whose www/ holds its server side, with batches as the
// server's test batch allowed them, or withdrawn before the upload.
Outcome uploadAllOnce(const FtpTestServer& server, bool batches) {
    Outcome outcome;
    UploadRig rig;
    writeServer(server);
    writeLocal(rig);
    outcome.connected = rig.connect(server, QStringLiteral("/www"));
    if (!outcome.connected) {
        outcome.error = rig.state.FTPSession ? rig.state.FTPSession->FTErrorMessage() : QString();
        outcome.log = rig.logLines();
        return outcome;
    }
    FtpClient& ftp = ftpClientOf(*rig.state.FTPSession);
    outcome.batchesAtLogin = ftp.sendsBatches();
    outcome.mfmtOffered = ftp.features().mfmt;
    if (!batches)
        ftp.capabilities()->noteBatchesRefused();
    const int tripsBefore = ftp.roundTrips();
    if (const auto failure = ftpErrorOf([&] { uploadAll(rig.state); }))
        outcome.error = neutral(rig, failure->message());
    outcome.roundTrips = ftp.roundTrips() - tripsBefore;
    outcome.epsv = ftp.commandCounts().value(QStringLiteral("EPSV"));
    outcome.pasv = ftp.commandCounts().value(QStringLiteral("PASV"));
    for (const QString& line : rig.logLines())
        outcome.log.append(neutral(rig, line));
    outcome.stored = outcome.log.filter(QRegularExpression(QStringLiteral("^FTP PUT "))).size();
    for (const RecordingUserInterface::MessageBox& box : std::as_const(rig.ui.messageBoxes))
        outcome.messageBoxes.append(neutral(rig, box.text));
    outcome.files = serverFiles(server, QStringLiteral("www"));
    for (const QString& path : std::as_const(outcome.files)) {
        outcome.contents.append(readServerFile(server, QStringLiteral("www/") + path));
        const QDateTime time = QFileInfo(server.rootPath() + QStringLiteral("/www/") + path).lastModified();
        outcome.times.append(time.secsTo(QDateTime::currentDateTime()) < 3600
                                 ? QStringLiteral("time of the store")
                                 : time.toUTC().toString(Qt::ISODate));
    }
    return outcome;
}

void compareOutcomes(const Outcome& batched, const Outcome& oneByOne) {
    QCOMPARE(batched.error, oneByOne.error);
    QCOMPARE(batched.log, oneByOne.log);
    QCOMPARE(batched.messageBoxes, oneByOne.messageBoxes);
    QCOMPARE(batched.files, oneByOne.files);
    QCOMPARE(batched.contents, oneByOne.contents);
    QCOMPARE(batched.times, oneByOne.times);
}

} // namespace

class PipelinedUploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void batchesChangeNothingButRoundTrips_data();
    void batchesChangeNothingButRoundTrips();
    void refusalInTheMiddleOfABatchIsMetWhereItWasSent_data();
    void refusalInTheMiddleOfABatchIsMetWhereItWasSent();

private:
    FtpTestBed bed;
};

void PipelinedUploadTest::initTestCase() {
    QString error;
    QVERIFY2(bed.start(&error, true), qPrintable(error));
}

void PipelinedUploadTest::cleanupTestCase() {
    bed.stop();
}

void PipelinedUploadTest::batchesChangeNothingButRoundTrips_data() {
    FtpTestBed::addServerRows(true);
}

// Every test server reads batches. Each safely stored file then costs two round trips fewer (its
// time, RNFR and RNTO in one), but the first where the server does not name its way of setting a
// time (vsftpd: SITE UTIME is refused first, then MDTM with a time). Over TLS each of those batches
// also carries the next transfer's EPSV, which saves the next store its own, but where the run goes
// on elsewhere: into sub/ (CWD, then MKD Bin) and, after the last file, to the lists read again; the
// two replies left unused are the only EPSVs more than one by one. Plain FTP sends no EPSV in a
// batch. Nothing else differs: the log, the files and their times, which are the local files' to
// the second.
void PipelinedUploadTest::batchesChangeNothingButRoundTrips() {
    const Outcome batched = uploadAllOnce(bed.freshServer(), true);
    QVERIFY2(batched.connected, qPrintable(batched.error + u'\n' + batched.log.join(u'\n')));
    QVERIFY(batched.batchesAtLogin);
    const Outcome oneByOne = uploadAllOnce(bed.freshServer(), false);
    QVERIFY2(oneByOne.connected, qPrintable(oneByOne.error + u'\n' + oneByOne.log.join(u'\n')));

    QCOMPARE(batched.error, QString());
    compareOutcomes(batched, oneByOne);
    QVERIFY(batched.stored > 0);
    QFETCH(QString, server);
    const bool tls =
        FtpTestBed::serverNames(true).mid(FtpTestBed::serverNames(false).size()).contains(server);
    const int timedBatches = static_cast<int>(batched.stored) - (batched.mfmtOffered ? 0 : 1);
    constexpr int kPassiveRepliesUnused = 2;
    QCOMPARE(batched.epsv + batched.pasv - (oneByOne.epsv + oneByOne.pasv), tls ? kPassiveRepliesUnused : 0);
    QCOMPARE(oneByOne.roundTrips - batched.roundTrips, 2 * timedBatches + (batched.mfmtOffered ? 0 : 1) +
                                                           (tls ? timedBatches - kPassiveRepliesUnused : 0));
    const QList<QPair<QString, QByteArray>> local = localFiles();
    for (const auto& [path, content] : local) {
        const qsizetype at = batched.files.indexOf(path);
        QVERIFY2(at >= 0, qPrintable(path));
        QCOMPARE(batched.contents.at(at), content);
    }
    // The files the run stored carry the local change time; the others kept the server's.
    const qsizetype index = batched.files.indexOf(QStringLiteral("index.html"));
    QCOMPARE(batched.times.at(index), kLocalChangeTime.toUTC().toString(Qt::ISODate));
    QVERIFY(!batched.times.contains(QStringLiteral("time of the store")));
}

void PipelinedUploadTest::refusalInTheMiddleOfABatchIsMetWhereItWasSent_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("number");
    // What the one-by-one run shows of the refusal: its error, or its log line; empty for a refused
    // EPSV, which shows as PASV from then on.
    QTest::addColumn<QString>("shows");
    // Over TLS the next transfer's EPSV rides in each batch too.
    QTest::addColumn<bool>("tls");
    for (const bool tls : {false, true}) {
        const auto row = [tls](const char* name) {
            return &QTest::newRow(
                qPrintable((tls ? QStringLiteral("TLS, ") : QString()) + QLatin1String(name)));
        };
        *row("RNFR of the second file") << "RNFR" << 2 << "^RNFR /www/.*<temporary>: 550 " << tls;
        *row("RNTO of the first file, over a file") << "RNTO" << 1 << "refuses to rename over" << tls;
        *row("RNTO of the second file, a new one") << "RNTO" << 2 << "^RNTO /www/new\\.txt: 550 " << tls;
        *row("time of the first file") << "MFMT" << 1 << "^MFMT \\d{14} /www/" << tls;
        *row("time of the third file") << "MFMT" << 3 << "^MFMT \\d{14} /www/" << tls;
        *row("EPSV of the fourth transfer") << "EPSV" << 4 << "" << tls;
    }
}

// A server that refuses one command of one file (pyftpdlib counting it over its life): the run with
// batches meets the refusal at the same file, with the same error or fall-back, and leaves the same
// server behind, its temporary file removed.
void PipelinedUploadTest::refusalInTheMiddleOfABatchIsMetWhereItWasSent() {
    QFETCH(QString, command);
    QFETCH(int, number);
    QFETCH(QString, shows);
    QFETCH(bool, tls);
    FtpTestServer::Setup setup;
    setup.refusedOnce.insert(command, number);
    if (tls)
        setup.tls = FtpTestServer::Tls::Explicit;
    Outcome outcomes[2];
    for (const bool batches : {true, false}) {
        FtpTestServer server(FtpTestServer::Kind::Pyftpdlib, setup);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        outcomes[batches ? 0 : 1] = uploadAllOnce(server, batches);
        QVERIFY(outcomes[batches ? 0 : 1].connected);
        QCOMPARE(serverFiles(server, QStringLiteral("www")).filter(QStringLiteral(".kestrune-")),
                 QStringList());
    }
    QVERIFY(outcomes[0].batchesAtLogin);
    if (shows.isEmpty()) {
        // Both runs went on with PASV after the refusal, and sent EPSV no more.
        for (const Outcome& outcome : outcomes) {
            QVERIFY(outcome.pasv > 0);
            QCOMPARE(outcome.epsv, number);
        }
    } else {
        const QRegularExpression refusal(shows);
        QVERIFY2(refusal.match(outcomes[1].error).hasMatch() || !outcomes[1].log.filter(refusal).isEmpty(),
                 qPrintable(outcomes[1].error + u'\n' + outcomes[1].log.join(u'\n')));
    }
    compareOutcomes(outcomes[0], outcomes[1]);
}

int main(int argc, char** argv) {
    useZoneAwayFromUtc();
    QCoreApplication app(argc, argv);
    PipelinedUploadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pipelinedupload.moc"
