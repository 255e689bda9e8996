#include "FtpTestBed.h"
#include "TestCertificateGate.h"
#include "TestFiles.h"
#include "engine/AppState.h"
#include "engine/ConnectionCheck.h"
#include "ftp/FtpClient.h"
#include "RecordingUserInterface.h"

#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(FtpTestServer::Kind)
Q_DECLARE_METATYPE(FtpTestServer::Tls)
Q_DECLARE_METATYPE(FtpErrorKind)
Q_DECLARE_METATYPE(FtpEncryption)

namespace {

using Kind = FtpTestServer::Kind;
using Tls = FtpTestServer::Tls;

std::unique_ptr<FtpTestServer> started(Kind kind, const FtpTestServer::Setup& setup) {
    auto server = std::make_unique<FtpTestServer>(kind, setup);
    QString error;
    if (!server->start(&error))
        qWarning("%s", qPrintable(error));
    return server;
}


} // namespace

class FtpTlsTest : public QObject {
    Q_OBJECT

private slots:
    void manyDataConnectionsInARow_data();
    void manyDataConnectionsInARow();
};

// Session reuse is where FTPS clients fail: a server that insists on it refuses the first data
// connection that does not resume, and a TLS 1.3 ticket resumes once. Listings, uploads and
// downloads alternate here for long enough to use up every ticket more than once.
void FtpTlsTest::manyDataConnectionsInARow_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<QString>("maxVersion");
    QTest::addColumn<QSsl::SslProtocol>("expectedProtocol");
    QTest::newRow("vsftpd TLS 1.3") << Kind::Vsftpd << Tls::Explicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("vsftpd TLS 1.2") << Kind::Vsftpd << Tls::Explicit << QStringLiteral("TLSv1.2") << QSsl::TlsV1_2;
    QTest::newRow("vsftpd implicit") << Kind::Vsftpd << Tls::Implicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("pyftpdlib TLS 1.3") << Kind::Pyftpdlib << Tls::Explicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("pyftpdlib TLS 1.2") << Kind::Pyftpdlib << Tls::Explicit << QStringLiteral("TLSv1.2") << QSsl::TlsV1_2;
    QTest::newRow("pure-ftpd TLS 1.3") << Kind::PureFtpd << Tls::Explicit << QString() << QSsl::TlsV1_3;
    QTest::newRow("pure-ftpd TLS 1.2") << Kind::PureFtpd << Tls::Explicit << QStringLiteral("TLSv1.2") << QSsl::TlsV1_2;
}

void FtpTlsTest::manyDataConnectionsInARow() {
    QFETCH(Kind, kind);
    QFETCH(Tls, tls);
    QFETCH(QString, maxVersion);
    QFETCH(QSsl::SslProtocol, expectedProtocol);
    FtpTestServer::Setup setup;
    setup.tls = tls;
    setup.maxTlsVersion = maxVersion;
    const auto server = started(kind, setup);
    QVERIFY(server->port() != 0);
    TestCertificateGate gate;
    gate.trusted = {server->certificate()};
    const auto client = FtpTestBed::loggedIn(*server, &gate);
    QVERIFY(client->isEncrypted());
    QCOMPARE(client->sessionProtocol(), expectedProtocol);
    QCOMPARE(gate.questions, 1);

    QTemporaryDir local;
    for (int round = 0; round < 6; ++round) {
        const QString name = QStringLiteral("file%1.bin").arg(round);
        const QByteArray content = QByteArray(1000 * (round + 1) + round, char('a' + round));
        writeFileBytes(local.filePath(name), content);
        client->Put(local.filePath(name), name);
        QCOMPARE(client->list().size(), round + 1);
        client->Get(name, local.filePath(name + QStringLiteral(".back")));
        QCOMPARE(readFileBytes(local.filePath(name + QStringLiteral(".back"))), content);
    }
    QCOMPARE(readFileBytes(server->rootPath() + QStringLiteral("/file5.bin")), QByteArray(6005, 'f'));
    QCOMPARE(gate.questions, 1);
}

QTEST_GUILESS_MAIN(FtpTlsTest)
#include "tst_FtpTls.moc"
