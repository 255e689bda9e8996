#pragma once

#include "remote/CertificateGate.h"

#include <QList>
#include <QSslCertificate>

// Trusts exactly the certificates it was given (the test servers' own), and counts the questions.
class TestCertificateGate : public CertificateGate {
public:
    bool accept(const PresentedCertificate& presented) override {
        ++questions;
        lastQuestion = presented;
        return trusted.contains(presented.certificate);
    }

    QList<QSslCertificate> trusted;
    int questions = 0;
    PresentedCertificate lastQuestion;
};
