/*
 * Decides whether an SSH host key is accepted. A stored match passes; a preapproved key, or one
 * the user confirms, is stored and then passes. Each failure leaves its reason in refusal for the
 * caller.
 */
#include "sftp/HostKeyTrust.h"

#include "settings/TrustStore.h"
#include "util/Errors.h"

bool HostKeyTrust::accept(const PresentedHostKey& presented) {
    std::optional<QByteArray> trusted;
    try {
        trusted = store.fingerprintFor(presented.host, presented.port, TrustStore::Kind::hostKey);
    } catch (const FileError& error) {
        refusal = {HostKeyRefusal::trustListUnusable, {}, error.message()};
        return false;
    }
    if (trusted == presented.fingerprint)
        return true;
    if (preapproved == presented.fingerprint)
        return trustFromNowOn(presented);
    // A refusal names the old fingerprint only when one was stored; a first key that the user
    // declined gives a default HostKeyRefusal.
    if (!question.trustHostKey(presented, trusted)) {
        refusal = trusted ? HostKeyRefusal{HostKeyRefusal::changed, *trusted, {}} : HostKeyRefusal{};
        return false;
    }
    return trustFromNowOn(presented);
}

bool HostKeyTrust::trustFromNowOn(const PresentedHostKey& presented) {
    try {
        store.remember(presented.host, presented.port, presented.fingerprint, TrustStore::Kind::hostKey);
    } catch (const FileError& error) {
        refusal = {HostKeyRefusal::trustListUnusable, {}, error.message()};
        return false;
    }
    return true;
}
