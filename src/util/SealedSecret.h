#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <utility>

// An opened secret: its bytes (UTF-8) in memory of its own that is wiped when the buffer goes, so
// that no copy of the plain text stays behind in freed memory.
class SecretBuffer {
public:
    explicit SecretBuffer(qsizetype size);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer&& other) noexcept
        : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    SecretBuffer& operator=(SecretBuffer&&) = delete;

    QByteArrayView bytes() const { return {data, size}; }
    unsigned char* writable() { return reinterpret_cast<unsigned char*>(data); }

private:
    char* data = nullptr;
    qsizetype size = 0;
};

// A secret (the FTP password) as the program keeps it between uses: sealed with a key made for this
// run of the program, so that its plain text is in memory only while it is being used.
class SealedSecret {
public:
    SealedSecret() = default;
    // Seals the text. The caller's own copy is the caller's to wipe.
    explicit SealedSecret(const QString& plain);
    // Seals UTF-8 bytes as they are (an opened buffer, or a part of one).
    static SealedSecret fromUtf8(QByteArrayView plain);

    bool isEmpty() const { return sealed.isEmpty(); }
    void clear() { sealed.clear(); }
    // The same plain text, whatever the sealing: both are opened, only for the comparison.
    bool operator==(const SealedSecret& other) const;
    // The plain text, in a buffer that wipes itself.
    SecretBuffer open() const;
    // The sealed bytes, which never hold the plain text.
    const QByteArray& sealedBytes() const { return sealed; }

private:
    QByteArray sealed;
};

// Writes zeros over the characters of a text that held an opened secret, in place; the text keeps
// its length. Only a text that shares its characters with no other copy can be wiped: for a shared
// one nothing is done (writing would only make and wipe a copy of its own). True when it was wiped.
bool wipeText(QString& text);
