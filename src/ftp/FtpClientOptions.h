#pragma once

#include "ftp/TlsRunRecord.h"
#include "remote/CertificateGate.h"
#include "settings/AppSettings.h"

#include <QString>
#include <functional>

// How a client reaches the server: encryption, data connection mode, who decides about a
// certificate the system does not trust, and where its notices go.
struct FtpClientOptions {
    FtpEncryption encryption = FtpEncryption::explicitIfAvailable;
    // EPSV, else PASV; active (EPRT/PORT) when false.
    bool passive = true;
    // Asked once per control connection about a certificate the system does not trust; without a
    // gate such a certificate is refused.
    CertificateGate* gate = nullptr;
    // What the run learnt about encryption so far, shared by every connection of the run; the
    // client keeps a record of its own when none is given.
    TlsRunRecord* runRecord = nullptr;
    // Lines for the activity log (untranslated): the fall-back to active mode, a plain connection.
    std::function<void(const QString&)> notice;
};
