/*
 * Creates a self-signed RSA certificate and an unencrypted key by running the openssl command-line
 * tool, then loads the written PEM certificate back into a QSslCertificate. Both file paths are
 * filled in before openssl runs, so a failed run still returns them, with a null certificate.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

TestCertificate makeTestCertificate(const QString& folder, const QString& commonName, int days) {
    TestCertificate made;
    // Dots in the common name become underscores in the file stem, so "a.b.test" gives
    // "a_b_test.crt" and "a_b_test.key".
    const QString stem = QDir(folder).filePath(QString(commonName).replace(u'.', u'_'));
    made.certificateFile = stem + QStringLiteral(".crt");
    made.keyFile = stem + QStringLiteral(".key");
    const QStringList arguments{QStringLiteral("req"),     QStringLiteral("-x509"),   QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                          made.keyFile,               QStringLiteral("-out"),   made.certificateFile,
                          QStringLiteral("-subj"),    QStringLiteral("/O=Kestrune tests/CN=") + commonName,
                          QStringLiteral("-days"),    QString::number(days)};
    QProcess openssl;
    // Merging the channels lets the warning show openssl's error output together with its normal
    // output.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // A run still going after 60 seconds counts as a failure.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        qWarning("openssl req failed: %s", openssl.readAll().constData());
        return made;
    }
    QFile file(made.certificateFile);
    if (file.open(QIODevice::ReadOnly))
        made.certificate = QSslCertificate(&file, QSsl::Pem);
    return made;
}
