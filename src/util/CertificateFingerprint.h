#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QSslCertificate;

// A certificate the system does not trust is known by the SHA-256 digest of its DER form: that is
// what the user compares, what the trust list keeps and what kestrune-sync takes on its command line.

inline constexpr int kSha256Bytes = 32;

// The 32-byte SHA-256 digest of the certificate.
QByteArray certificateFingerprint(const QSslCertificate& certificate);

// The digest as people read it: upper-case hexadecimal in pairs joined by ":" (95 characters).
QString formatFingerprint(const QByteArray& digest);

// The digest from 64 hexadecimal digits in either case, all in pairs joined by ":" or all run
// together; surrounding blanks are ignored. Nothing for any other text.
std::optional<QByteArray> parseFingerprint(const QString& text);

// An SSH host key is known by the SHA-256 digest of its public key blob, written as OpenSSH writes
// it: "SHA256:" and the digest in base64 without its padding (50 characters).
QString formatHostKeyFingerprint(const QByteArray& digest);

// The digest from that form; "SHA256:" may be in either case, blanks around are ignored. Nothing for
// any other text.
std::optional<QByteArray> parseHostKeyFingerprint(const QString& text);

// A digest given by a person, who copies whichever form was shown: the hexadecimal digits of
// parseFingerprint or OpenSSH's "SHA256:…" of parseHostKeyFingerprint. Both name the same 32 bytes,
// so either form names a certificate or a host key alike.
std::optional<QByteArray> parseAnyFingerprint(const QString& text);
