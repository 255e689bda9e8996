/*
 * Decides on SSH host keys the way CertificateTrust decides on certificates. accept checks the
 * host-key entry stored for the host and port, then the preapproved fingerprint, and otherwise
 * leaves it to the HostKeyQuestion. A yes is stored by trustFromNowOn. hostKeyQuestion builds the
 * dialog content, and HostKeyUserQuestion shows it through the same askCertificateTrust call that
 * certificates use.
 */
#include "remote/HostKeyTrust.h"

#include "settings/TrustStore.h"
#include "translation/Translator.h"
#include "util/CertificateFingerprint.h"
#include "util/Errors.h"
#include "util/UserInterface.h"

bool HostKeyTrust::accept(const PresentedHostKey& presented) {
    std::optional<QByteArray> trusted;
    try {
        // The hostKey kind keeps key entries apart from certificate entries for the same host and
        // port.
        trusted = store.fingerprintFor(presented.host, presented.port, TrustStore::Kind::hostKey);
    } catch (const FileError& error) {
        // A list that cannot be read refuses the key with the file's message and no earlier
        // fingerprint.
        refusal = {HostKeyRefusal::trustListUnusable, {}, error.message()};
        return false;
    }
    // An empty optional never matches, so an unknown host is asked about.
    if (trusted == presented.fingerprint)
        return true;
    if (preapproved == presented.fingerprint)
        return trustFromNowOn(presented);
    // A stored fingerprint that did not match is passed as previous, so the question treats the
    // key as changed.
    if (!question.trustHostKey(presented, trusted)) {
        // A refusal of a changed key keeps the stored fingerprint so the user can be shown it. A
        // refusal of an unknown key is the plain notTrusted default.
        refusal = trusted ? HostKeyRefusal{HostKeyRefusal::changed, *trusted, {}} : HostKeyRefusal{};
        return false;
    }
    return trustFromNowOn(presented);
}

bool HostKeyTrust::trustFromNowOn(const PresentedHostKey& presented) {
    try {
        // Remembering replaces any stored key for the host and port. When it fails, the key is
        // refused even though the user said yes.
        store.remember(presented.host, presented.port, presented.fingerprint, TrustStore::Kind::hostKey);
    } catch (const FileError& error) {
        refusal = {HostKeyRefusal::trustListUnusable, {}, error.message()};
        return false;
    }
    return true;
}

CertificateQuestion hostKeyQuestion(const PresentedHostKey& presented,
                                    const std::optional<QByteArray>& previous, Translator& translator) {
    // An IPv6 literal is bracketed before the port, so "fe80::1" and 22 give "[fe80::1]:22".
    const QString server = (presented.host.contains(u':') ? u'[' + presented.host + u']' : presented.host) +
                           u':' + QString::number(presented.port);
    // The key counts as changed exactly when an earlier fingerprint is given.
    const bool changed = previous.has_value();
    CertificateQuestion question;
    question.host = presented.host;
    question.port = presented.port;
    // The raw 32-byte digest is written in the "SHA256:…" form for display.
    question.fingerprint = formatHostKeyFingerprint(presented.fingerprint);
    question.changed = changed;
    if (changed)
        question.previousFingerprint = formatHostKeyFingerprint(*previous);
    question.caption = translator.translateText(QStringLiteral("Host key of the SSH server"));
    question.text =
        changed
            ? translator.formatTranslated(
                  QStringLiteral("The host key of the server %s has changed since you trusted it. A changed "
                                 "key can mean that the server was reinstalled, but also that someone is "
                                 "intercepting the connection. Trust the new one only if your provider "
                                 "confirms the change."),
                  {server})
            : translator.formatTranslated(
                  QStringLiteral("The host key of the server %s is not known yet. Trust it only if you know "
                                 "it is your server's: compare its SHA256 fingerprint with the one your "
                                 "provider gives. Nothing, not even the password, is sent before you do."),
                  {server});
    question.details = {
        {translator.translateText(QStringLiteral("Host")), server},
        {translator.translateText(QStringLiteral("Key type")), presented.keyType},
        {translator.translateText(QStringLiteral("SHA-256 fingerprint")), question.fingerprint},
    };
    // The earlier fingerprint follows the new one, so the two can be compared side by side.
    if (changed)
        question.details.append(
            {translator.translateText(QStringLiteral("SHA-256 fingerprint trusted before")),
             question.previousFingerprint});
    // Trusting a changed key is a decision of its own: the button says what it replaces.
    question.trustButton =
        translator.translateText(changed ? QStringLiteral("Trust the new key") : QStringLiteral("Trust"));
    question.cancelButton = translator.translateText(QStringLiteral("Cancel"));
    return question;
}

bool HostKeyUserQuestion::trustHostKey(const PresentedHostKey& presented,
                                       const std::optional<QByteArray>& previous) {
    // True only when the user chose the trust button.
    return ui.askCertificateTrust(hostKeyQuestion(presented, previous, translator));
}
