#pragma once

#include "remote/HostKeyTrust.h"
#include "util/CertificateFingerprint.h"

#include <QString>

// Trusts exactly the host key of the test server ("SHA256:…"), as a user who compared it would, and
// counts the keys it was shown.
class TestHostKeyGate : public HostKeyGate {
public:
    bool accept(const PresentedHostKey& presented) override {
        ++shown;
        return !trusted.isEmpty() && formatHostKeyFingerprint(presented.fingerprint) == trusted;
    }
    QString trusted;
    int shown = 0;
};
