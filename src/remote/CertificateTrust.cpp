/*
 * Decides on TLS certificates the system does not trust, and builds the question the user is shown
 * about them. accept looks up the fingerprint stored for the host and port, then the fingerprint
 * preapproved for this run, and only then asks the user through certificateQuestion. A yes is
 * written to the trust store by trustFromNowOn. Every refusal passes through refuse, which keeps
 * its reason for lastRefusal. The helpers in the anonymous namespace turn errors, names, times and
 * host:port into the texts the question shows.
 */
#include "remote/CertificateTrust.h"

#include "settings/TrustStore.h"
#include "translation/Translator.h"
#include "util/CertificateFingerprint.h"
#include "util/Errors.h"
#include "util/UserInterface.h"

#include <QDateTime>

namespace {

// Our own words for the usual reasons, so that they are translated like every other text; Qt's
// own text for the rare rest.
QString reasonText(const QSslError& error, Translator& translator) {
    // Several Qt codes share one text. SelfSignedCertificate and SelfSignedCertificateInChain, for
    // example, both give the self-signed line. Any code not listed falls back to Qt's own error
    // string.
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return translator.translateText(
            QStringLiteral("The certificate is signed by itself, not by an authority this system trusts"));
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return translator.translateText(
            QStringLiteral("The certificate is not signed by an authority this system trusts"));
    case QSslError::HostNameMismatch:
        return translator.translateText(QStringLiteral("The certificate is not made out for this host name"));
    case QSslError::CertificateExpired:
        return translator.translateText(QStringLiteral("The certificate has expired"));
    case QSslError::CertificateNotYetValid:
        return translator.translateText(QStringLiteral("The certificate is not valid yet"));
    case QSslError::CertificateRevoked:
        return translator.translateText(QStringLiteral("The certificate has been revoked"));
    default:
        return error.errorString();
    }
}

QString reasonsText(const PresentedCertificate& presented, bool changed, Translator& translator) {
    // A change is named first, ahead of the errors.
    QStringList reasons;
    if (changed)
        reasons << translator.translateText(
            QStringLiteral("The certificate differs from the one you trusted for this server"));
    for (const QSslError& error : presented.errors) {
        const QString reason = reasonText(error, translator);
        // Errors that map to the same text are listed once. A certificate with both
        // UnableToGetIssuerCertificate and CertificateUntrusted shows a single line about the
        // authority.
        if (!reasons.contains(reason))
            reasons << reason;
    }
    // With no listed error and no change there would be no reason at all, so a general line stands
    // in its place.
    if (reasons.isEmpty())
        reasons << translator.translateText(QStringLiteral("This system does not trust the certificate"));
    // One reason per line in the details.
    return reasons.join(u'\n');
}

// "CN=…, O=…": every attribute and value of the name, as Qt lists them.
QString distinguishedName(const QSslCertificate& certificate, bool issuer) {
    // The flag picks the issuer's name or the subject's. An attribute with several values gives
    // one part each, so two OU values come out as "OU=a, OU=b".
    QStringList parts;
    const QList<QByteArray> attributes =
        issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray& attribute : attributes) {
        const QStringList values =
            issuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        for (const QString& value : values)
            parts << QString::fromLatin1(attribute) + u'=' + value;
    }
    return parts.join(QStringLiteral(", "));
}

QString shownTime(const QDateTime& time) {
    // A fixed pattern, so the dates look the same under every locale.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString shownServer(const QString& host, quint16 port) {
    // An IPv6 literal is bracketed so its colons stay apart from the port's: "::1" and 21 give
    // "[::1]:21".
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return shownHost + u':' + QString::number(port);
}

} // namespace

CertificateQuestion certificateQuestion(const PresentedCertificate& presented, bool changed,
                                        Translator& translator, const QByteArray& previousFingerprint) {
    const QSslCertificate& certificate = presented.certificate;
    const QString server = shownServer(presented.host, presented.port);
    CertificateQuestion question;
    question.host = presented.host;
    question.port = presented.port;
    question.fingerprint = formatFingerprint(certificateFingerprint(certificate));
    question.changed = changed;
    // The earlier fingerprint is shown only for a changed certificate whose earlier fingerprint is
    // known.
    if (changed && !previousFingerprint.isEmpty())
        question.previousFingerprint = formatFingerprint(previousFingerprint);
    question.caption = translator.translateText(QStringLiteral("Certificate of the FTP server"));
    question.text =
        changed ? translator.formatTranslated(
                      QStringLiteral("The certificate of the server %s has changed since you trusted it. A "
                                     "provider renews certificates, but a changed certificate can also mean "
                                     "that someone is intercepting the connection. Trust the new one only if "
                                     "you know why it changed."),
                      {server})
                : translator.formatTranslated(
                      QStringLiteral("This system does not trust the certificate of the server %s. Trust it "
                                     "only if you know it is your server's: compare its SHA-256 fingerprint "
                                     "with the one your provider gives."),
                      {server});
    // Host and fingerprints come first. The earlier fingerprint is appended right after the new
    // one, so the two stand side by side.
    question.details = {
        {translator.translateText(QStringLiteral("Host")), server},
        {translator.translateText(QStringLiteral("SHA-256 fingerprint")), question.fingerprint},
    };
    if (!question.previousFingerprint.isEmpty())
        question.details.append(
            {translator.translateText(QStringLiteral("SHA-256 fingerprint trusted before")),
             question.previousFingerprint});
    question.details << QList<std::pair<QString, QString>>{
        {translator.translateText(QStringLiteral("Subject")), distinguishedName(certificate, false)},
        {translator.translateText(QStringLiteral("Issuer")), distinguishedName(certificate, true)},
        {translator.translateText(QStringLiteral("Valid from")), shownTime(certificate.effectiveDate())},
        {translator.translateText(QStringLiteral("Valid until")), shownTime(certificate.expiryDate())},
        {translator.translateText(QStringLiteral("Why it is not trusted")),
         reasonsText(presented, changed, translator)},
    };
    // Trusting a changed certificate is a decision of its own: the button says what it replaces.
    question.trustButton = translator.translateText(changed ? QStringLiteral("Trust the new certificate")
                                                            : QStringLiteral("Trust"));
    question.cancelButton = translator.translateText(QStringLiteral("Cancel"));
    return question;
}

bool CertificateTrust::accept(const PresentedCertificate& presented) {
    // The raw fingerprint bytes are compared, both with the stored entry and with the preapproved
    // one.
    const QByteArray fingerprint = certificateFingerprint(presented.certificate);
    std::optional<QByteArray> trusted;
    try {
        // A trust list that cannot be read refuses the certificate, and the file's message goes
        // with the refusal, so the user is told of the list and not of the server.
        trusted = store.fingerprintFor(presented.host, presented.port);
    } catch (const FileError& error) {
        return refuse(CertificateRefusal::trustListUnusable, error.message());
    }
    // The user's list wins over what the run saw: the new certificate may have been trusted since,
    // in this program or the companion.
    if (trusted == fingerprint)
        return true;
    // A preapproved match is stored as well, so the next run needs no preapproval.
    if (preapproved == fingerprint)
        return trustFromNowOn(presented, fingerprint);
    // The earlier fingerprint comes from the stored entry first, then from the certificate this
    // run saw. For example, with nothing stored, a run that saw certificate A and now sees B asks
    // about B as changed, with A's fingerprint shown.
    const QByteArray previous = trusted             ? *trusted
                                : presented.earlier ? certificateFingerprint(*presented.earlier)
                                                    : QByteArray();
    const bool changed = !previous.isEmpty();
    if (!ui.askCertificateTrust(certificateQuestion(presented, changed, translator, previous)))
        return refuse(changed ? CertificateRefusal::changed : CertificateRefusal::notTrusted);
    // Remembering overwrites the stored fingerprint for the host and port, so a changed
    // certificate replaces the old one.
    return trustFromNowOn(presented, fingerprint);
}

// Once it is trusted, the certificate still has to be saved. If it cannot be, it is refused, and
// the connection does not go on with a trust that would not last.
bool CertificateTrust::trustFromNowOn(const PresentedCertificate& presented, const QByteArray& fingerprint) {
    try {
        store.remember(presented.host, presented.port, fingerprint);
    } catch (const FileError& error) {
        return refuse(CertificateRefusal::trustListUnusable, error.message());
    }
    return true;
}

bool CertificateTrust::refuse(CertificateRefusal::Reason reason, const QString& detail) {
    // Successful calls leave the last refusal in place, so lastRefusal only means something after
    // accept returned false.
    refusal = {reason, detail};
    return false;
}
