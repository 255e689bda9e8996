#pragma once

#include <QSslCertificate>
#include <QString>

// A self-signed certificate made by `openssl req -x509` for a test, with its key, in a folder of the
// test's own. The two files are what a TLS test server is started with.
struct TestCertificate {
    QSslCertificate certificate;
    QString certificateFile;
    QString keyFile;
};

// Makes a new key and certificate for the common name, valid from now for the days given, named
// after the name in the folder. A null certificate when openssl fails, with its output in a warning.
TestCertificate makeTestCertificate(const QString& folder, const QString& commonName, int days = 30);
