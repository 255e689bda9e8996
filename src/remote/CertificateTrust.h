#pragma once

#include "remote/CertificateGate.h"

#include <QByteArray>
#include <optional>

class TrustStore;
class Translator;
class UserInterface;
struct CertificateQuestion;

// The gate of both programs: a certificate whose fingerprint the user trusted for this host and port
// passes silently; any other is put to the user through the user-interface seam (which, in
// kestrune-sync, says no unless it runs "trust"), and "Trust" keeps its fingerprint for next time.
// A certificate that differs from the one trusted before, or from the one this run saw for the same
// server, is put to the user as a changed one, both fingerprints shown; trusting it replaces the
// stored fingerprint.
class CertificateTrust : public CertificateGate {
public:
    CertificateTrust(TrustStore& store, UserInterface& ui, Translator& translator)
        : store(store), ui(ui), translator(translator) {}

    // A fingerprint the user gave for this run: the certificate with exactly this fingerprint is
    // trusted without a question, and kept.
    void setPreapprovedFingerprint(std::optional<QByteArray> fingerprint) {
        preapproved = std::move(fingerprint);
    }

    bool accept(const PresentedCertificate& presented) override;
    CertificateRefusal lastRefusal() const override { return refusal; }

private:
    bool refuse(CertificateRefusal::Reason reason, const QString& detail = QString());
    bool trustFromNowOn(const PresentedCertificate& presented, const QByteArray& fingerprint);

    TrustStore& store;
    UserInterface& ui;
    Translator& translator;
    std::optional<QByteArray> preapproved;
    CertificateRefusal refusal;
};

// The question about the certificate, every text translated. A changed certificate is shown with
// the fingerprint trusted before (previousFingerprint, raw bytes) beside its own.
CertificateQuestion certificateQuestion(const PresentedCertificate& presented, bool changed,
                                        Translator& translator, const QByteArray& previousFingerprint = {});
