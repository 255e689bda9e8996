/*
 * Tests the Blowfish cipher against published single-block and chained-mode vectors, the
 * key-length limits and their error, the vectors across key setup and restart, the wiping of the
 * state, and the text helpers, which pack a text of up to 63 bytes into a 64-byte buffer written
 * as 128 uppercase hex digits. BlowfishState holds the expanded key with InitialVector and
 * ChainVector: blowfishSetKey sets both, each chained call advances ChainVector, and
 * blowfishRestartChain puts it back to InitialVector, so encryption and decryption of a sequence
 * must each start from a restart or a fresh key setup. rawDecryptedBuffer decrypts without
 * decryptHexToText to show the buffer as stored.
 */
#include "util/Blowfish.h"
#include "util/CipherSelfTest.h"
#include "util/Errors.h"

#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns a hex string from the tables into raw bytes for blowfishSetKey.
Bytes bytesFromHex(const QByteArray& hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

BlowfishBlock blockFromHex(const QByteArray& hex) {
    const Bytes bytes = bytesFromHex(hex);
    // The tables hold whole blocks; Q_ASSERT only checks this in debug builds.
    Q_ASSERT(bytes.size() == kBlowfishBlockSize);
    BlowfishBlock block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

QByteArray hexOf(const BlowfishBlock& block) {
    // Upper case to match the case of the expected strings in the tables.
    return QByteArray(reinterpret_cast<const char*>(block.data()), block.size()).toHex().toUpper();
}

// Reads the whole object byte by byte, key schedule and both vectors, so a wipe that missed any
// part would show.
bool isAllZero(const BlowfishState& state) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
    return std::all_of(bytes, bytes + sizeof state, [](unsigned char byte) { return byte == 0; });
}

// Decrypts the 64 bytes behind a hex text without the helper's unpacking, to see the layout.
QByteArray rawDecryptedBuffer(const QString& hex, const TextCipherKey& key, const BlowfishBlock& vector) {
    const QByteArray cipher = QByteArray::fromHex(hex.toLatin1());
    BlowfishState state;
    blowfishSetKey(state, key, vector);
    QByteArray plain;
    // Expects a whole number of blocks; each is decrypted in place and the chain advances in the
    // state.
    for (int offset = 0; offset < cipher.size(); offset += kBlowfishBlockSize) {
        BlowfishBlock block;
        std::memcpy(block.data(), cipher.constData() + offset, kBlowfishBlockSize);
        blowfishDecryptChained(state, block, block);
        plain.append(reinterpret_cast<const char*>(block.data()), kBlowfishBlockSize);
    }
    return plain;
}

// A second key, used to show that a different key changes the output.
constexpr TextCipherKey kOtherKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

} // namespace

class TestBlowfish : public QObject {
    Q_OBJECT

private slots:
    // Encryption and decryption share one table, each row checked both ways.
    void encryptBlock_data() { addPublishedVectors(); }
    void encryptBlock() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        BlowfishState state;
        // Keyed without a vector; single-block calls do not use the chain.
        blowfishSetKey(state, bytesFromHex(key));

        BlowfishBlock output{};
        blowfishEncryptBlock(state, blockFromHex(plain), output);
        QCOMPARE(hexOf(output), cipher);

        BlowfishBlock inPlace = blockFromHex(plain);
        // The same block as input and output must give the same result, so the functions allow
        // aliasing.
        blowfishEncryptBlock(state, inPlace, inPlace);
        QCOMPARE(hexOf(inPlace), cipher);
    }

    void decryptBlock_data() { addPublishedVectors(); }
    void decryptBlock() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        BlowfishState state;
        blowfishSetKey(state, bytesFromHex(key));

        BlowfishBlock output{};
        blowfishDecryptBlock(state, blockFromHex(cipher), output);
        QCOMPARE(hexOf(output), plain);

        BlowfishBlock inPlace = blockFromHex(cipher);
        blowfishDecryptBlock(state, inPlace, inPlace);
        QCOMPARE(hexOf(inPlace), plain);
    }

    // The published chained-mode vector: a 16-byte key, a vector, and 32 bytes of text.
    void chainedPublishedVector() {
        const Bytes key = bytesFromHex("0123456789ABCDEFF0E1D2C3B4A59687");
        const BlowfishBlock vector = blockFromHex("FEDCBA9876543210");
        const QList<QByteArray> plain = {"3736353433323120", "4E6F772069732074", "68652074696D6520",
                                         "666F722000000000"};
        const QList<QByteArray> cipher = {"6B77B4D63006DEE6", "05B156E274039793", "58DEB9E7154616D9",
                                          "59F1652BD5FF92CC"};
        BlowfishState state;
        blowfishSetKey(state, key, vector);

        QList<BlowfishBlock> blocks;
        for (int i = 0; i < plain.size(); ++i) {
            BlowfishBlock output{};
            blowfishEncryptChained(state, blockFromHex(plain[i]), output);
            QCOMPARE(hexOf(output), cipher[i]);
            // After each block the chain vector is the block just written, which the next block is
            // combined with.
            QCOMPARE(state.ChainVector, output);
            blocks.append(output);
        }

        // Decryption must start from the vector given at key setup, just as encryption did.
        blowfishRestartChain(state);
        QCOMPARE(state.ChainVector, vector);
        for (int i = 0; i < blocks.size(); ++i) {
            blowfishDecryptChained(state, blocks[i], blocks[i]);
            QCOMPARE(hexOf(blocks[i]), plain[i]);
        }
    }

    void keyLength_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("1 byte") << 1 << true;
        QTest::newRow("56 bytes") << 56 << true;
        QTest::newRow("57 bytes") << 57 << false;
    }
    void keyLength() {
        QFETCH(int, length);
        QFETCH(bool, accepted);
        Bytes key(length);
        // Distinct bytes, so every position of the key differs from its neighbours.
        for (int i = 0; i < length; ++i)
            key[i] = static_cast<std::uint8_t>(0xA5 ^ i);

        BlowfishState state;
        // The state is first keyed validly, giving a non-zero snapshot to compare against.
        blowfishSetKey(state, kSelfTestKey, kSelfTestVector);
        const BlowfishState before = state;

        if (accepted) {
            blowfishSetKey(state, key);
            const BlowfishBlock plain = blockFromHex("0123456789ABCDEF");
            BlowfishBlock block = plain;
            blowfishEncryptBlock(state, block, block);
            // An accepted key must give a real cipher that decrypts back.
            QVERIFY(block != plain);
            blowfishDecryptBlock(state, block, block);
            QCOMPARE(block, plain);
            return;
        }
        try {
            blowfishSetKey(state, key);
            QFAIL("a key of this length was accepted");
        } catch (const CipherError& error) {
            QCOMPARE(error.message(), QStringLiteral("Blowfish: Key must be between 1 and 56 bytes long"));
        }
        // A rejected key leaves the state byte for byte as it was, so the length is checked before
        // anything is written.
        QVERIFY(std::memcmp(&state, &before, sizeof state) == 0);
    }

    // Every one of the 56 key bytes takes part: changing only the last one changes the cipher.
    void longestKeyUsesItsLastByte() {
        // 56 bytes, the longest key accepted.
        Bytes key(kBlowfishMaxKeyLength, 0x11);
        BlowfishState first;
        blowfishSetKey(first, key);
        key.back() = 0x12;
        BlowfishState second;
        blowfishSetKey(second, key);

        // The same zero block under both keys, so only the key can make the outputs differ.
        const BlowfishBlock plain{};
        BlowfishBlock a, b;
        blowfishEncryptBlock(first, plain, a);
        blowfishEncryptBlock(second, plain, b);
        QVERIFY(a != b);
    }

    void vectorsAtKeySetup() {
        BlowfishState state;
        blowfishSetKey(state, kSelfTestKey, kSelfTestVector);
        QCOMPARE(state.InitialVector, kSelfTestVector);
        QCOMPARE(state.ChainVector, kSelfTestVector);

        // A state reused without a vector must not keep the previous one.
        blowfishSetKey(state, kOtherKey);
        // Keyed without a vector, both vectors read zero.
        QCOMPARE(state.InitialVector, BlowfishBlock{});
        QCOMPARE(state.ChainVector, BlowfishBlock{});
    }

    void chainingAndRestart() {
        BlowfishState state;
        blowfishSetKey(state, kSelfTestKey, kSelfTestVector);
        const BlowfishBlock first = blockFromHex("0011223344556677");
        const BlowfishBlock second = blockFromHex("8899AABBCCDDEEFF");
        auto encryptBoth = [&] {
            std::array<BlowfishBlock, 2> out{};
            blowfishEncryptChained(state, first, out[0]);
            blowfishEncryptChained(state, second, out[1]);
            return out;
        };

        const auto run1 = encryptBoth();
        const auto run2 = encryptBoth();
        // The second run continues from the first run's last block, so the same text gives
        // different blocks.
        QVERIFY(run1[0] != run2[0]);
        QVERIFY(run1[1] != run2[1]);

        blowfishRestartChain(state);
        const auto run3 = encryptBoth();
        // After a restart the chain is back at the start, so the first run comes out again.
        QCOMPARE(run3, run1);
    }

    void wipeZeroesTheWholeState() {
        BlowfishState state;
        blowfishSetKey(state, kSelfTestKey, kSelfTestVector);
        QVERIFY(!isAllZero(state));
        blowfishWipe(state);
        QVERIFY(isAllZero(state));
    }

    void selfTestPasses() { QVERIFY(runBlowfishSelfTest()); }

    void textRoundTrip_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("test") << QByteArray("test");
        // The longest text accepted, 63 bytes.
        QTest::newRow("63 bytes") << QByteArray(kCipherTextMaxLength, 'x');
        // Zero bytes inside and at the end survive, since the length is stored in front rather
        // than marked by a terminator.
        QTest::newRow("zero and high bytes") << QByteArray("\x00\xff\x80 a\x00", 6);
        QTest::newRow("UTF-8") << QStringLiteral("Čaute, ľudia").toUtf8();
    }
    void textRoundTrip() {
        QFETCH(QByteArray, text);
        const QString hex = encryptTextToHex(text, kSelfTestKey, kSelfTestVector);
        // Always 128 digits, whatever the text's length.
        QCOMPARE(hex.size(), kCipherHexLength);
        for (const QChar c : hex)
            QVERIFY2(QStringLiteral("0123456789ABCDEF").contains(c), qPrintable(hex));

        QCOMPARE(decryptHexToText(hex, kSelfTestKey, kSelfTestVector), text);
        // Lower-case digits are read too.
        QCOMPARE(decryptHexToText(hex.toLower(), kSelfTestKey, kSelfTestVector), text);
    }

    // The 64 bytes behind the digits: the length, the text, zero bytes to the end.
    void textBufferLayout() {
        const QString hex = encryptTextToHex("test", kSelfTestKey, kSelfTestVector);
        QByteArray expected(64, '\0');
        // Byte 0 holds the length, 4 here, followed by the text and zeros up to byte 63.
        expected[0] = 4;
        expected.replace(1, 4, "test");
        QCOMPARE(rawDecryptedBuffer(hex, kSelfTestKey, kSelfTestVector), expected);

        const QString empty = encryptTextToHex(QByteArray(), kSelfTestKey, kSelfTestVector);
        // An empty text leaves all 64 bytes zero, its length byte included.
        QCOMPARE(rawDecryptedBuffer(empty, kSelfTestKey, kSelfTestVector), QByteArray(64, '\0'));
    }

    void keyAndVectorMatter() {
        const QString hex = encryptTextToHex("test", kSelfTestKey, kSelfTestVector);
        QVERIFY(encryptTextToHex("test", kOtherKey, kSelfTestVector) != hex);
        QVERIFY(encryptTextToHex("test", kSelfTestKey, BlowfishBlock{}) != hex);
    }

    void textTooLong() {
        // One byte past the limit throws rather than being cut short.
        QVERIFY_THROWS_EXCEPTION(CipherError, encryptTextToHex(QByteArray(kCipherTextMaxLength + 1, 'x'),
                                                               kSelfTestKey, kSelfTestVector));
    }

    void notHexDigits_data() {
        QTest::addColumn<QString>("hex");
        // 128 zeros, a valid length of hex digits; each row spoils it in one way.
        const QString valid = QString(kCipherHexLength, u'0');
        QTest::newRow("empty") << QString();
        QTest::newRow("127 digits") << valid.left(kCipherHexLength - 1);
        QTest::newRow("129 digits") << valid + u'0';
        QTest::newRow("letter G") << QString(valid).replace(40, 1, u'G');
        QTest::newRow("space") << QString(valid).replace(127, 1, u' ');
        QTest::newRow("sign") << QString(valid).replace(0, 1, u'-');
    }
    void notHexDigits() {
        QFETCH(QString, hex);
        QVERIFY_THROWS_EXCEPTION(CipherError, decryptHexToText(hex, kSelfTestKey, kSelfTestVector));
    }

    // Digits decrypted with the wrong key give noise: its length byte must not reach past the buffer.
    void lengthByteBeyondTheBuffer() {
        // Eight blocks of 0xFF, encrypted chained, decrypt to 64 bytes of 0xFF: the length byte
        // reads 255, and the result is clipped to the 63 bytes after it.
        BlowfishState state;
        blowfishSetKey(state, kSelfTestKey, kSelfTestVector);
        QByteArray cipher;
        for (int i = 0; i < 8; ++i) {
            BlowfishBlock block;
            block.fill(0xFF);
            blowfishEncryptChained(state, block, block);
            cipher.append(reinterpret_cast<const char*>(block.data()), block.size());
        }
        const QString hex = QString::fromLatin1(cipher.toHex());
        QCOMPARE(decryptHexToText(hex, kSelfTestKey, kSelfTestVector),
                 QByteArray(kCipherTextMaxLength, '\xff'));
    }

private:
    // Each row holds hex strings for the key, the plain block and the cipher block.
    static void addPublishedVectors() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("zero key, zero block")
            << QByteArray("0000000000000000") << QByteArray("0000000000000000")
            << QByteArray("4EF997456198DD78");
        QTest::newRow("all 0xFF") << QByteArray("FFFFFFFFFFFFFFFF") << QByteArray("FFFFFFFFFFFFFFFF")
                                  << QByteArray("51866FD5B85ECB8A");
        QTest::newRow("3000.. / 1000..01") << QByteArray("3000000000000000") << QByteArray("1000000000000001")
                                           << QByteArray("7D856F9A613063F2");
        QTest::newRow("all 0x11") << QByteArray("1111111111111111") << QByteArray("1111111111111111")
                                  << QByteArray("2466DD878B963C9D");
        QTest::newRow("0123.. / 1111..") << QByteArray("0123456789ABCDEF") << QByteArray("1111111111111111")
                                         << QByteArray("61F9C3802281B096");
        QTest::newRow("FEDC.. / 0123..") << QByteArray("FEDCBA9876543210") << QByteArray("0123456789ABCDEF")
                                         << QByteArray("0ACEAB0FC6A0A28D");
        // Keys of other lengths, from the key-setup table: the key bytes repeat to fill the subkeys.
        QTest::newRow("1-byte key") << QByteArray("F0") << QByteArray("FEDCBA9876543210")
                                    << QByteArray("F9AD597C49DB005E");
        QTest::newRow("24-byte key") << QByteArray("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677")
                                     << QByteArray("FEDCBA9876543210") << QByteArray("05044B62FA52D080");
    }
};

// No widgets are used, so a core application is enough.
QTEST_GUILESS_MAIN(TestBlowfish)
#include "tst_blowfish.moc"
