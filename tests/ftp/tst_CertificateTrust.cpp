/*
 * Tests CertificateTrust, which decides whether a server certificate presented during TLS is
 * accepted, and certificateQuestion, which builds what the user is shown. Two test certificates
 * are made once per run; each test gets a fresh config folder for its TrustStore file. A test
 * fills the store, may set a preapproved fingerprint on the gate, sets how RecordingUserInterface
 * answers, then calls accept and checks the outcome, how many questions were asked, the refusal
 * reason and what the store holds afterwards. The fingerprint shown to the user is compared with
 * one the openssl command computes.
 */
#include "remote/CertificateTrust.h"
#include "settings/TrustStore.h"
#include "translation/Translator.h"
#include "util/CertificateFingerprint.h"

#include "RecordingUserInterface.h"
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

// The fingerprint as openssl itself computes it, so that ours is checked against another's.
QString opensslFingerprint(const QString& certificateFile) {
    // Runs the openssl command line tool and waits up to 60 seconds for it.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-noout"),
                                              QStringLiteral("-fingerprint"), QStringLiteral("-sha256"),
                                              QStringLiteral("-in"), certificateFile});
    openssl.waitForFinished(60000);
    // "sha256 Fingerprint=AB:CD:…"
    return QString::fromLatin1(openssl.readAllStandardOutput()).section(u'=', 1).trimmed();
}

// Returns the value of the first detail with that label, or a "(no label)" text, so a missing
// detail fails a comparison visibly instead of matching an empty string.
QString detail(const CertificateQuestion& question, const QString& label) {
    for (const auto& [name, value] : question.details)
        if (name == label)
            return value;
    return QStringLiteral("(no %1)").arg(label);
}

} // namespace

class CertificateTrustTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void decides_data();
    void decides();
    void trustedOnceIsNotAskedAgain();
    void questionShowsTheCertificate_data();
    void questionShowsTheCertificate();
    void unusableTrustListRefusesWithoutAsking();

private:
    PresentedCertificate presented(const TestCertificate& made, quint16 port = 21) const;

    // The certificates folder is filled once in initTestCase; config is emplaced again in init,
    // which destroys the previous folder with its trust list, so every test starts with no stored
    // trust.
    std::optional<QTemporaryDir> certificates;
    std::optional<QTemporaryDir> config;
    // Two different certificates, made out for different host names, so that showing second where
    // first is stored reads as a changed certificate.
    TestCertificate first;
    TestCertificate second;
    Translator translator;
    // Records each certificate question and answers it with trustCertificates.
    RecordingUserInterface ui;
};

void CertificateTrustTest::initTestCase() {
    certificates.emplace();
    first = makeTestCertificate(certificates->path(), QStringLiteral("ftp.example.org"));
    second = makeTestCertificate(certificates->path(), QStringLiteral("ftp2.example.org"));
    QVERIFY(!first.certificate.isNull());
    QVERIFY(!second.certificate.isNull());
}

void CertificateTrustTest::init() {
    config.emplace();
    ui.certificateQuestions.clear();
    // Resetting the answer to "cancel" keeps a test's trust answer from carrying over to the next.
    ui.trustCertificates = false;
}

// The host is always ftp.example.org whichever certificate is passed, and the single error says
// the certificate signs itself.
PresentedCertificate CertificateTrustTest::presented(const TestCertificate& made, quint16 port) const {
    return {QStringLiteral("ftp.example.org"), port, made.certificate,
            {QSslError(QSslError::SelfSignedCertificate, made.certificate)}};
}

void CertificateTrustTest::decides_data() {
    // Each column names a certificate: "" for none, otherwise the fingerprint of first or second.
    QTest::addColumn<QString>("stored");      // "", "first" or "second", for ftp.example.org:21
    QTest::addColumn<QString>("preapproved"); // the same
    QTest::addColumn<QString>("shown");       // "first" or "second"
    QTest::addColumn<bool>("userTrusts");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("askedAsChanged");
    // A reason from CertificateRefusal, or -1 when the test does not check it.
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("storedAfter");

    const int notTrusted = CertificateRefusal::notTrusted;
    const int changed = CertificateRefusal::changed;
    QTest::newRow("unknown, user trusts") << "" << "" << "first" << true << true << 1 << false << -1 << "first";
    QTest::newRow("unknown, user cancels")
        << "" << "" << "first" << false << false << 1 << false << notTrusted << "";
    // The stored fingerprint matches, so the certificate is accepted without a question even
    // though the user would cancel.
    QTest::newRow("trusted before") << "first" << "" << "first" << false << true << 0 << false << -1 << "first";
    QTest::newRow("changed, user cancels")
        << "first" << "" << "second" << false << false << 1 << true << changed << "first";
    QTest::newRow("changed, user trusts the new one")
        << "first" << "" << "second" << true << true << 1 << true << -1 << "second";
    QTest::newRow("fingerprint given for this run")
        << "" << "first" << "first" << false << true << 0 << false << -1 << "first";
    // A preapproved fingerprint that does not match falls back to asking; the user cancels and
    // nothing is stored.
    QTest::newRow("fingerprint given is another's")
        << "" << "second" << "first" << false << false << 1 << false << notTrusted << "";
    // A matching preapproved fingerprint accepts a changed certificate without asking and replaces
    // the stored one.
    QTest::newRow("fingerprint given for a changed certificate")
        << "first" << "second" << "second" << false << true << 0 << false << -1 << "second";
    // The preapproved fingerprint matches only the old certificate, so the new one is asked about
    // as changed.
    QTest::newRow("fingerprint given does not override a change")
        << "first" << "first" << "second" << false << false << 1 << true << changed << "first";
}

void CertificateTrustTest::decides() {
    QFETCH(QString, stored);
    QFETCH(QString, preapproved);
    QFETCH(QString, shown);
    QFETCH(bool, userTrusts);
    QFETCH(int, refusal);
    QFETCH(QString, storedAfter);
    // Turns a column into a fingerprint, or nullopt for "", which storedAfter uses to mean the
    // store must hold nothing for ftp.example.org:21.
    const auto digestOf = [this](const QString& which) -> std::optional<QByteArray> {
        if (which.isEmpty())
            return std::nullopt;
        return certificateFingerprint(which == u"first" ? first.certificate : second.certificate);
    };
    TrustStore store(config->filePath(QStringLiteral("trusted")));
    if (const auto digest = digestOf(stored))
        store.remember(QStringLiteral("ftp.example.org"), 21, *digest);
    CertificateTrust gate(store, ui, translator);
    gate.setPreapprovedFingerprint(digestOf(preapproved));
    ui.trustCertificates = userTrusts;

    // QTEST compares the result with the row's "accepted" column.
    QTEST(gate.accept(presented(shown == u"first" ? first : second)), "accepted");
    QTEST(int(ui.certificateQuestions.size()), "questions");
    if (!ui.certificateQuestions.isEmpty())
        QTEST(ui.certificateQuestions.first().changed, "askedAsChanged");
    if (refusal >= 0)
        QCOMPARE(int(gate.lastRefusal().reason), refusal);
    // fingerprintFor must report exactly the expected fingerprint, or nothing when storedAfter is
    // empty.
    QCOMPARE(store.fingerprintFor(QStringLiteral("ftp.example.org"), 21), digestOf(storedAfter));
}

void CertificateTrustTest::trustedOnceIsNotAskedAgain() {
    // Both stores read and write this one file, standing for two runs of the program.
    const QString file = config->filePath(QStringLiteral("trusted"));
    TrustStore store(file);
    CertificateTrust gate(store, ui, translator);
    ui.trustCertificates = true;
    QVERIFY(gate.accept(presented(first)));
    QCOMPARE(ui.certificateQuestions.size(), 1);

    // The next run of the program, with a store and a gate of its own.
    ui.trustCertificates = false;
    TrustStore nextStore(file);
    CertificateTrust nextGate(nextStore, ui, translator);
    QVERIFY(nextGate.accept(presented(first)));
    QCOMPARE(ui.certificateQuestions.size(), 1);
    // The trust is for that port only.
    QVERIFY(!nextGate.accept(presented(first, 990)));
    // The port 990 certificate was asked about and refused, bringing the count to two.
    QCOMPARE(ui.certificateQuestions.size(), 2);
}

// The reasons line lists one sentence per distinct problem, joined with "\n" in the order the
// errors come; the two issuer errors give one line, and no errors give a general sentence.
void CertificateTrustTest::questionShowsTheCertificate_data() {
    QTest::addColumn<QList<QSslError::SslError>>("errors");
    QTest::addColumn<QString>("reasons");
    QTest::newRow("self-signed") << QList<QSslError::SslError>{QSslError::SelfSignedCertificate}
                                 << "The certificate is signed by itself, not by an authority this system trusts";
    QTest::newRow("self-signed, other host name, expired")
        << QList<QSslError::SslError>{QSslError::SelfSignedCertificate, QSslError::HostNameMismatch,
                                      QSslError::CertificateExpired}
        << "The certificate is signed by itself, not by an authority this system trusts\n"
           "The certificate is not made out for this host name\nThe certificate has expired";
    QTest::newRow("unknown issuer, said twice")
        << QList<QSslError::SslError>{QSslError::UnableToGetLocalIssuerCertificate,
                                      QSslError::UnableToVerifyFirstCertificate}
        << "The certificate is not signed by an authority this system trusts";
    QTest::newRow("not valid yet") << QList<QSslError::SslError>{QSslError::CertificateNotYetValid}
                                   << "The certificate is not valid yet";
    QTest::newRow("no reason given") << QList<QSslError::SslError>{}
                                     << "This system does not trust the certificate";
}

void CertificateTrustTest::questionShowsTheCertificate() {
    QFETCH(QList<QSslError::SslError>, errors);
    QFETCH(QString, reasons);
    PresentedCertificate shown = presented(first, 2121);
    // Replaces the single self-signed error from presented() with the row's errors.
    shown.errors.clear();
    for (QSslError::SslError error : errors)
        shown.errors.append(QSslError(error, first.certificate));
    // false asks for the question about a certificate not trusted before.
    const CertificateQuestion question = certificateQuestion(shown, false, translator);

    const QString fingerprint = opensslFingerprint(first.certificateFile);
    // An uppercase SHA-256 fingerprint: 32 hexadecimal pairs separated by colons.
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$")).match(fingerprint).hasMatch());
    QCOMPARE(question.fingerprint, fingerprint);
    QCOMPARE(detail(question, QStringLiteral("SHA-256 fingerprint")), fingerprint);
    QCOMPARE(detail(question, QStringLiteral("Host")), QStringLiteral("ftp.example.org:2121"));
    QCOMPARE(detail(question, QStringLiteral("Subject")), QStringLiteral("CN=ftp.example.org, O=Kestrune tests"));
    QCOMPARE(detail(question, QStringLiteral("Issuer")), QStringLiteral("CN=ftp.example.org, O=Kestrune tests"));
    // The validity dates are checked with one day of slack on each bound, against a certificate
    // valid for about 30 days from when it was made.
    const QDate today = QDate::currentDate();
    QVERIFY(detail(question, QStringLiteral("Valid from")).startsWith(today.addDays(-1).toString(Qt::ISODate)) ||
            detail(question, QStringLiteral("Valid from")).startsWith(today.toString(Qt::ISODate)));
    QVERIFY2(detail(question, QStringLiteral("Valid until")).startsWith(today.addDays(30).toString(Qt::ISODate)) ||
                 detail(question, QStringLiteral("Valid until")).startsWith(today.addDays(29).toString(Qt::ISODate)),
             qPrintable(detail(question, QStringLiteral("Valid until"))));
    QCOMPARE(detail(question, QStringLiteral("Why it is not trusted")), reasons);
    QVERIFY(question.text.contains(u"ftp.example.org:2121"));
    QCOMPARE(question.trustButton, QStringLiteral("Trust"));
    QCOMPARE(question.cancelButton, QStringLiteral("Cancel"));

    // true asks for the question about a certificate that differs from the trusted one; its first
    // reason line says so.
    const CertificateQuestion changed = certificateQuestion(shown, true, translator);
    QVERIFY(changed.text.contains(u"has changed since you trusted it"));
    QCOMPARE(detail(changed, QStringLiteral("Why it is not trusted")).section(u'\n', 0, 0),
             QStringLiteral("The certificate differs from the one you trusted for this server"));
}

void CertificateTrustTest::unusableTrustListRefusesWithoutAsking() {
    // A folder everybody may write into: whoever could put their fingerprint there would be trusted.
    const QString folder = config->filePath(QStringLiteral("open"));
    TrustStore store(folder + QStringLiteral("/trusted"));
    store.remember(QStringLiteral("ftp.example.org"), 21, certificateFingerprint(first.certificate));
    // Sets every Qt read, write and execute flag on the folder, so other users may change the
    // trust list inside it.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    CertificateTrust gate(store, ui, translator);
    ui.trustCertificates = true;
    // Refused even though the store holds this certificate's fingerprint and the user would trust
    // it.
    QVERIFY(!gate.accept(presented(first)));
    // No question is asked when the trust list cannot be used.
    QVERIFY(ui.certificateQuestions.isEmpty());
    QCOMPARE(gate.lastRefusal().reason, CertificateRefusal::trustListUnusable);
    QVERIFY2(gate.lastRefusal().detail.contains(u"other users can change it"), qPrintable(gate.lastRefusal().detail));
}

QTEST_GUILESS_MAIN(CertificateTrustTest)
#include "tst_CertificateTrust.moc"
