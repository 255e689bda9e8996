#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class TrustStore;
class Translator;
class UserInterface;
struct CertificateQuestion;

// The host key an SSH server showed that the user's known_hosts file does not vouch for.
struct PresentedHostKey {
    QString host;
    quint16 port = 0;
    // The key type as OpenSSH names it ("ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512" …).
    QString keyType;
    // The SHA-256 digest of the public key (32 bytes); formatHostKeyFingerprint writes "SHA256:…".
    QByteArray fingerprint;
};

// Why the last host key was refused, so that the user is told the right thing.
struct HostKeyRefusal {
    enum Reason {
        notTrusted,        // nobody trusted it: the user said no, or could not be asked
        changed,           // the server shows another key than the one trusted for it
        trustListUnusable, // the trust list could not be read or written
    };
    Reason reason = notTrusted;
    // The fingerprint trusted before, for a changed key.
    QByteArray previousFingerprint;
    // The trust list's problem, for trustListUnusable.
    QString detail;
};

// Decides whether an SSH connection may go on with a host key that known_hosts does not hold: nothing
// else, the password least of all, is sent until it has answered.
class HostKeyGate {
public:
    virtual ~HostKeyGate() = default;
    virtual bool accept(const PresentedHostKey& presented) = 0;
    virtual HostKeyRefusal lastRefusal() const { return {}; }
};

// Whoever can answer the question about a key: the window asks the user, kestrune-sync says no
// unless told otherwise, tests answer as they please. `previous` is set when the key changed.
class HostKeyQuestion {
public:
    virtual ~HostKeyQuestion() = default;
    virtual bool trustHostKey(const PresentedHostKey& presented,
                              const std::optional<QByteArray>& previous) = 0;
};

// The gate both programs use: a key whose fingerprint the user trusted for this host and port passes
// silently; any other is asked about, and "Trust" keeps it in the trust file for next time.
class HostKeyTrust : public HostKeyGate {
public:
    HostKeyTrust(TrustStore& store, HostKeyQuestion& question) : store(store), question(question) {}

    // A fingerprint the user gave for this run: exactly this key is trusted without a question, and
    // kept, also in place of a changed one.
    void setPreapprovedFingerprint(std::optional<QByteArray> fingerprint) {
        preapproved = std::move(fingerprint);
    }

    bool accept(const PresentedHostKey& presented) override;
    HostKeyRefusal lastRefusal() const override { return refusal; }

private:
    bool trustFromNowOn(const PresentedHostKey& presented);

    TrustStore& store;
    HostKeyQuestion& question;
    std::optional<QByteArray> preapproved;
    HostKeyRefusal refusal;
};

// The question about a host key put to the user through the same seam and dialog as a certificate's
// (UserInterface::askCertificateTrust): the host, the key type and the "SHA256:…" fingerprint, and
// for a changed key the one trusted before beside it, Cancel the default.
class HostKeyUserQuestion : public HostKeyQuestion {
public:
    HostKeyUserQuestion(UserInterface& ui, Translator& translator) : ui(ui), translator(translator) {}
    bool trustHostKey(const PresentedHostKey& presented, const std::optional<QByteArray>& previous) override;

private:
    UserInterface& ui;
    Translator& translator;
};

// The question about the key, every text translated.
CertificateQuestion hostKeyQuestion(const PresentedHostKey& presented,
                                    const std::optional<QByteArray>& previous, Translator& translator);
