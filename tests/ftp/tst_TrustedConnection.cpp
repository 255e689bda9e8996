#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "protocols/RemoteSessionFactory.h"
#include "settings/TrustStore.h"
#include "util/CertificateFingerprint.h"

#include "RecordingUserInterface.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "TrustTestServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

// Connections to a server that requires TLS and shows a certificate no authority signed: the user is
// asked once, the answer is kept for the host and port, and a certificate that changes afterwards is
// put to the user as a changed one, beside the one trusted before, and refused unless trusted anew.
class TrustedConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void untrustedCertificateIsPutToTheUser_data();
    void untrustedCertificateIsPutToTheUser();
    void trustedOnceIsNotAskedNextRun();
    void changedCertificateIsRefusedThenAskedAgain();
    void certificateChangedWhileTheProgramRunsIsPutToTheUser_data();
    void certificateChangedWhileTheProgramRunsIsPutToTheUser();

private:
    // Result of one connect() call: what runConnectionCheck returned, the session state
    // afterwards, each question put to the user, the text of every message box, and the size of
    // the remote listing.
    struct Run {
        bool usable = false;
        TFTPConnectionState state = FCUnnknown;
        QList<CertificateQuestion> questions;
        QStringList errors;
        int remoteEntries = 0;
    };
    // One run of the program: its own state, one connection check, the user answering as given.
    Run connect(bool userTrusts);
    // Formats the fingerprint the way a CertificateQuestion carries it, while TrustStore values
    // are compared raw through certificateFingerprint.
    QString fingerprintOf(const TestCertificate& made) const {
        return formatFingerprint(certificateFingerprint(made.certificate));
    }

    // Optional so the temporary directory is created in initTestCase, after test mode is on, and
    // is not built with the object.
    std::optional<QTemporaryDir> work;
    TestCertificate first;
    TestCertificate second;
    TrustTestServer server;
};

void TrustedConnectionTest::initTestCase() {
    // Turned on before anything resolves a standard location, so any path resolved later comes
    // from Qt's test directories.
    QStandardPaths::setTestModeEnabled(true);
    work.emplace();
    first = makeTestCertificate(work->path(), QStringLiteral("first.example"));
    second = makeTestCertificate(work->path(), QStringLiteral("second.example"));
    // Later tests compare both fingerprints and have the server load both key pairs, so neither
    // certificate may be null.
    QVERIFY(!first.certificate.isNull() && !second.certificate.isNull());
    QVERIFY(QDir().mkpath(work->filePath(QStringLiteral("local"))));
    // This is the only remote file, which is why a successful listing is expected to hold exactly
    // one entry.
    writeFileBytes(server.rootPath() + QStringLiteral("/index.html"), "<h1>remote</h1>");
}

void TrustedConnectionTest::init() {
    // With no stored fingerprint, the first connection in every test meets an unknown certificate.
    QFile::remove(trustStoreFileName());
    QString error;
    // Starts with the first certificate even when the previous test left the server on the second.
    QVERIFY2(server.start(first.certificateFile, first.keyFile, &error), qPrintable(error));
}

void TrustedConnectionTest::cleanupTestCase() {
    server.stop();
    QFile::remove(trustStoreFileName());
}

TrustedConnectionTest::Run TrustedConnectionTest::connect(bool userTrusts) {
    RecordingUserInterface ui;
    ui.trustCertificates = userTrusts;
    AppState state(ui, remoteSessionFactory());
    state.settings.lfolder = work->filePath(QStringLiteral("local/"));
    state.settings.FTPParams = server.params();
    Run run;
    // A new AppState on each call stands for a fresh program run, so the trust store file is the
    // only thing carried between calls.
    run.usable = runConnectionCheck(state, state.settings.FTPParams);
    run.state = state.FTPSession->FTPConnectionState();
    run.questions = ui.certificateQuestions;
    for (const RecordingUserInterface::MessageBox& box : ui.messageBoxes)
        run.errors.append(box.text);
    run.remoteEntries = static_cast<int>(state.RemoteFileList.count());
    return run;
}

void TrustedConnectionTest::untrustedCertificateIsPutToTheUser_data() {
    QTest::addColumn<bool>("userTrusts");
    QTest::newRow("Trust") << true;
    QTest::newRow("Cancel") << false;
}

void TrustedConnectionTest::untrustedCertificateIsPutToTheUser() {
    QFETCH(bool, userTrusts);
    const Run run = connect(userTrusts);
    // Exactly one question is asked whichever way the user answers.
    QCOMPARE(run.questions.size(), 1);
    const CertificateQuestion& question = run.questions.first();
    QCOMPARE(question.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(question.port, server.port());
    QCOMPARE(question.fingerprint, fingerprintOf(first));
    // This is not a changed certificate because init emptied the store.
    QVERIFY(!question.changed);

    const std::optional<QByteArray> stored = TrustStore().fingerprintFor(QStringLiteral("127.0.0.1"), server.port());
    if (userTrusts) {
        QVERIFY(run.usable);
        QCOMPARE(run.state, FCOK);
        QCOMPARE(run.errors, QStringList());
        QCOMPARE(run.remoteEntries, 1);
        // Trusting stores the raw fingerprint of the certificate that was shown.
        QCOMPARE(stored, std::optional(certificateFingerprint(first.certificate)));
    } else {
        QVERIFY(!run.usable);
        QCOMPARE(run.state, FCConnectionFailed);
        QCOMPARE(run.errors, QStringList{"Connection to FTP server failed. \r\nThe certificate of (127.0.0.1:" +
                                         QString::number(server.port()) + ") is not trusted"});
        // Cancelling stores nothing, so the next run would ask again.
        QCOMPARE(stored, std::optional<QByteArray>());
    }
}

void TrustedConnectionTest::trustedOnceIsNotAskedNextRun() {
    QVERIFY(connect(true).usable);
    // The user would now say no: only a question would fail the next run.
    const Run next = connect(false);
    // The user would refuse here, so getting no question and a full listing shows that the stored
    // fingerprint alone let the run through.
    QCOMPARE(next.questions.size(), 0);
    QCOMPARE(next.state, FCOK);
    QCOMPARE(next.remoteEntries, 1);
}

void TrustedConnectionTest::changedCertificateIsRefusedThenAskedAgain() {
    QVERIFY(connect(true).usable);
    QString error;
    // The server now shows the second certificate while the store still holds the first.
    QVERIFY2(server.start(second.certificateFile, second.keyFile, &error), qPrintable(error));

    const Run refused = connect(false);
    QVERIFY(!refused.usable);
    QCOMPARE(refused.errors, QStringList{"Connection to FTP server failed. \r\nThe certificate of (127.0.0.1:" +
                                         QString::number(server.port()) + ") has changed since you trusted it"});
    // The refusal above came after a question flagged as changed, which shows both fingerprints
    // and offers its own trust button.
    QCOMPARE(refused.questions.size(), 1);
    QVERIFY(refused.questions.first().changed);
    QCOMPARE(refused.questions.first().fingerprint, fingerprintOf(second));
    QCOMPARE(refused.questions.first().previousFingerprint, fingerprintOf(first));
    QCOMPARE(refused.questions.first().trustButton, QStringLiteral("Trust the new certificate"));
    // Refusing leaves the earlier trust in place rather than clearing it.
    QCOMPARE(TrustStore().fingerprintFor(QStringLiteral("127.0.0.1"), server.port()),
             std::optional(certificateFingerprint(first.certificate)));

    // Asked again, the user trusts the new certificate; from then on it is the one kept.
    const Run trusted = connect(true);
    QVERIFY(trusted.usable);
    // The user is still asked, as a changed certificate, because the store still held the first
    // fingerprint.
    QCOMPARE(trusted.questions.size(), 1);
    QVERIFY(trusted.questions.first().changed);
    // A later refusing run is not asked at all, so the second fingerprint has replaced the first.
    QCOMPARE(connect(false).questions.size(), 0);
    QCOMPARE(TrustStore().fingerprintFor(QStringLiteral("127.0.0.1"), server.port()),
             std::optional(certificateFingerprint(second.certificate)));
}

void TrustedConnectionTest::certificateChangedWhileTheProgramRunsIsPutToTheUser_data() {
    QTest::addColumn<bool>("userTrusts");
    QTest::newRow("Trust the new certificate") << true;
    QTest::newRow("Cancel") << false;
}

// The window keeps one state for its whole run: a reconnection after the server's certificate
// changed must ask about the new one, not refuse it unseen because the run saw another before.
void TrustedConnectionTest::certificateChangedWhileTheProgramRunsIsPutToTheUser() {
    QFETCH(bool, userTrusts);
    RecordingUserInterface ui;
    // The first check trusts the first certificate within this same state.
    ui.trustCertificates = true;
    AppState state(ui, remoteSessionFactory());
    state.settings.lfolder = work->filePath(QStringLiteral("local/"));
    QVERIFY(runConnectionCheck(state, server.params()));
    QString error;
    QVERIFY2(server.start(second.certificateFile, second.keyFile, &error), qPrintable(error));

    ui.trustCertificates = userTrusts;
    // Cleared so only questions from the reconnection are counted.
    ui.certificateQuestions.clear();
    // The check succeeds exactly when the user trusts the new certificate.
    QCOMPARE(runConnectionCheck(state, server.params()), userTrusts);
    QCOMPARE(ui.certificateQuestions.size(), 1);
    const CertificateQuestion& question = ui.certificateQuestions.first();
    QVERIFY(question.changed);
    QCOMPARE(question.fingerprint, fingerprintOf(second));
    QCOMPARE(question.previousFingerprint, fingerprintOf(first));
    const auto stored = TrustStore().fingerprintFor(QStringLiteral("127.0.0.1"), server.port());
    // The store holds whichever certificate the user last agreed to: the second if trusted,
    // otherwise still the first.
    QCOMPARE(stored, std::optional(certificateFingerprint((userTrusts ? second : first).certificate)));
    QCOMPARE(state.FTPSession->FTPConnectionState(), userTrusts ? FCOK : FCConnectionFailed);
    // A message box appears only when the user refuses.
    QCOMPARE(ui.messageBoxes.isEmpty(), userTrusts);
    if (!userTrusts)
        QVERIFY2(ui.messageBoxes.last().text.endsWith(QStringLiteral("has changed since you trusted it")),
                 qPrintable(ui.messageBoxes.last().text));
}

QTEST_GUILESS_MAIN(TrustedConnectionTest)
#include "tst_TrustedConnection.moc"
