/*
 * Encrypts short texts into fixed-length hexadecimal with chained Blowfish, decrypts them back,
 * and tests the cipher against itself. A text is laid out as one length byte followed by its bytes
 * in a zeroed buffer of whole blocks, so every result has the same length whatever the text. Each
 * call keys a fresh state from the given key and vector and wipes it before returning.
 */
#include "util/CipherSelfTest.h"

#include "util/Errors.h"

#include <algorithm>

namespace {

// One length byte plus the longest text, in whole blocks. With the 63 bytes the error text names,
// that is 64 bytes in 8 blocks, or 128 hex digits.
constexpr int kTextBlockCount = (kCipherTextMaxLength + 1) / kBlowfishBlockSize;

using TextBuffer = std::array<BlowfishBlock, kTextBlockCount>;

std::uint8_t& byteAt(TextBuffer& buffer, int index) {
    // Text byte 9 is byte 1 of the second block.
    return buffer[index / kBlowfishBlockSize][index % kBlowfishBlockSize];
}

void encryptChainedInPlace(BlowfishState& state, TextBuffer& buffer) {
    for (auto& block : buffer)
        blowfishEncryptChained(state, block, block);
}

void decryptChainedInPlace(BlowfishState& state, TextBuffer& buffer) {
    for (auto& block : buffer)
        blowfishDecryptChained(state, block, block);
}

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

TextBuffer bufferFromHex(const QString& hex) {
    const QString invalid = QStringLiteral("Blowfish: Text must be 128 hexadecimal digits");
    if (hex.size() != kCipherHexLength)
        throw CipherError(invalid);
    TextBuffer buffer{};
    for (int i = 0; i < kCipherHexLength; i += 2) {
        const int high = hexDigitValue(hex.at(i));
        const int low = hexDigitValue(hex.at(i + 1));
        if (high < 0 || low < 0)
            throw CipherError(invalid);
        // Each pair of digits makes one byte, the first digit being the high half: "7f" gives 127.
        byteAt(buffer, i / 2) = static_cast<std::uint8_t>(high * 16 + low);
    }
    return buffer;
}

QString hexFromBuffer(const TextBuffer& buffer) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString hex;
    hex.reserve(kCipherHexLength);
    for (const auto& block : buffer) {
        for (const std::uint8_t byte : block) {
            hex += QChar(digits[byte >> 4]);
            hex += QChar(digits[byte & 0x0F]);
        }
    }
    return hex;
}

} // namespace

bool runBlowfishSelfTest() {
    using TwoBlocks = std::array<BlowfishBlock, 2>;
    const TwoBlocks plain = {
        {{4, 't', 'e', 's', 't', ' ', ' ', ' '}, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}}};

    BlowfishState state;
    blowfishSetKey(state, kSelfTestKey, kSelfTestVector);
    TwoBlocks cipher;
    for (std::size_t i = 0; i < plain.size(); ++i)
        blowfishEncryptChained(state, plain[i], cipher[i]);

    blowfishRestartChain(state);
    TwoBlocks result;
    for (auto& block : result)
        block.fill('*');
    for (std::size_t i = 0; i < cipher.size(); ++i)
        blowfishDecryptChained(state, cipher[i], result[i]);

    blowfishRestartChain(state);
    blowfishWipe(state);
    // Passes only if chained encryption, a restart and chained decryption with the same key and
    // vector give back both blocks exactly.
    return result == plain;
}

QString encryptTextToHex(const QByteArray& text, const TextCipherKey& key,
                         const BlowfishBlock& initialVector) {
    if (text.size() > kCipherTextMaxLength)
        throw CipherError(QStringLiteral("Blowfish: Text must be at most 63 bytes long"));
    TextBuffer buffer{};
    // "abc" gives 3 in byte 0, then the bytes of "abc", then zeros. Text bytes are copied
    // unchanged, so whatever encoding the caller chose survives.
    byteAt(buffer, 0) = static_cast<std::uint8_t>(text.size());
    for (int i = 0; i < text.size(); ++i)
        byteAt(buffer, i + 1) = static_cast<std::uint8_t>(text.at(i));

    BlowfishState state;
    blowfishSetKey(state, key, initialVector);
    encryptChainedInPlace(state, buffer);
    blowfishWipe(state);
    return hexFromBuffer(buffer);
}

QByteArray decryptHexToText(const QString& hex, const TextCipherKey& key,
                            const BlowfishBlock& initialVector) {
    TextBuffer buffer = bufferFromHex(hex);

    BlowfishState state;
    blowfishSetKey(state, key, initialVector);
    decryptChainedInPlace(state, buffer);
    blowfishWipe(state);

    // A wrong key or vector decrypts to noise whose length byte may claim more than the buffer holds.
    const int length = std::min<int>(byteAt(buffer, 0), kCipherTextMaxLength);
    QByteArray text(length, '\0');
    for (int i = 0; i < length; ++i)
        text[i] = static_cast<char>(byteAt(buffer, i + 1));
    return text;
}
