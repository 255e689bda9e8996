#include "util/SealedSecret.h"

#include "util/Errors.h"

#include <sodium.h>

namespace {

// Every libsodium call needs the library initialised first; sodium_malloc aborts otherwise.
void ensureSodium() {
    static const int initResult = sodium_init();
    if (initResult < 0)
        throw FileError(QStringLiteral("The password protection library could not be initialised"));
}

// The key of this run: made once, in locked memory (never swapped out) that guard pages fence off,
// and read-only once it is made.
const unsigned char* runKey() {
    static const unsigned char* const key = [] {
        ensureSodium();
        auto* bytes = static_cast<unsigned char*>(sodium_malloc(crypto_secretbox_KEYBYTES));
        if (bytes == nullptr)
            throw FileError(QStringLiteral("No memory for the key that protects the password"));
        randombytes_buf(bytes, crypto_secretbox_KEYBYTES);
        sodium_mprotect_readonly(bytes);
        return bytes;
    }();
    return key;
}

} // namespace

SecretBuffer::SecretBuffer(qsizetype size) : size(size) {
    ensureSodium();
    // sodium_malloc wipes the memory again when it is freed; the explicit wipe below does not rely
    // on that.
    data = static_cast<char*>(sodium_malloc(static_cast<size_t>(size > 0 ? size : 1)));
    if (data == nullptr)
        throw FileError(QStringLiteral("No memory to open the password in"));
}

SecretBuffer::~SecretBuffer() {
    if (data == nullptr)
        return;
    sodium_memzero(data, static_cast<size_t>(size));
    sodium_free(data);
}

SealedSecret::SealedSecret(const QString& plain) {
    if (plain.isEmpty())
        return;
    QByteArray message = plain.toUtf8();
    *this = fromUtf8(message);
    sodium_memzero(message.data(), static_cast<size_t>(message.size()));
}

SealedSecret SealedSecret::fromUtf8(QByteArrayView plain) {
    SealedSecret secret;
    if (plain.isEmpty())
        return secret;
    const unsigned char* key = runKey();
    secret.sealed = QByteArray(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(secret.sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<unsigned long long>(plain.size()), nonce, key);
    return secret;
}

bool SealedSecret::operator==(const SealedSecret& other) const {
    // Equal lengths of sealed bytes mean equal lengths of plain text; only then is anything opened.
    if (sealed.size() != other.sealed.size())
        return false;
    if (sealed.isEmpty() || sealed == other.sealed)
        return true;
    const SecretBuffer mine = open();
    const SecretBuffer theirs = other.open();
    return sodium_memcmp(mine.bytes().data(), theirs.bytes().data(),
                         static_cast<size_t>(mine.bytes().size())) == 0;
}

SecretBuffer SealedSecret::open() const {
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead)
        return SecretBuffer(0);
    SecretBuffer plain(sealed.size() - overhead);
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    if (crypto_secretbox_open_easy(plain.writable(), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES),
                                   nonce, runKey()) != 0)
        throw FileError(QStringLiteral("The password kept in memory cannot be opened"));
    return plain;
}

bool wipeText(QString& text) {
    if (text.isEmpty() || !text.isDetached())
        return false;
    sodium_memzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    return true;
}
