/*
 * Implements the Blowfish block cipher over a caller-held BlowfishState. blowfishSetKey resets the
 * tables to their published starting values, mixes the key in and reschedules them; after that,
 * single blocks or a chained sequence can be encrypted and decrypted. Chained calls advance
 * ChainVector, so blocks must go through in order, and blowfishRestartChain returns to
 * InitialVector to start again with the same key. After blowfishWipe the state needs a new
 * blowfishSetKey.
 */
#include "util/Blowfish.h"

#include "util/Errors.h"

#include <sodium.h>

#include <type_traits>

namespace {

// The wipe zeroes the state as raw bytes, which is only sound for a plain record.
static_assert(std::is_trivially_copyable_v<BlowfishState>);

struct Halves {
    std::uint32_t left;
    std::uint32_t right;
};

std::uint32_t readWord(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void writeWord(std::uint32_t word, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(word >> 24);
    bytes[1] = static_cast<std::uint8_t>(word >> 16);
    bytes[2] = static_cast<std::uint8_t>(word >> 8);
    bytes[3] = static_cast<std::uint8_t>(word);
}

Halves readBlock(const BlowfishBlock& block) {
    return {readWord(block.data()), readWord(block.data() + 4)};
}

void writeBlock(const Halves& halves, BlowfishBlock& block) {
    writeWord(halves.left, block.data());
    writeWord(halves.right, block.data() + 4);
}

std::uint32_t roundFunction(const BlowfishSBoxes& s, std::uint32_t x) {
    const auto a = static_cast<std::uint8_t>(x >> 24);
    const auto b = static_cast<std::uint8_t>(x >> 16);
    const auto c = static_cast<std::uint8_t>(x >> 8);
    const auto d = static_cast<std::uint8_t>(x);
    // Each byte of x, top byte first, picks an entry from its own S-box, and the four are combined
    // by addition modulo 2^32 and XOR.
    return ((s[0][a] + s[1][b]) ^ s[2][c]) + s[3][d];
}

Halves encryptHalves(const BlowfishState& state, Halves in) {
    const auto& p = state.PArray;
    std::uint32_t l = in.left ^ p[0];
    std::uint32_t r = in.right;
    // The sixteen rounds are done as eight pairs, so the halves need no swap inside the loop;
    // returning {r, l} is the final swap.
    for (int i = 0; i < 8; ++i) {
        r ^= roundFunction(state.SBoxes, l) ^ p[2 * i + 1];
        l ^= roundFunction(state.SBoxes, r) ^ p[2 * i + 2];
    }
    r ^= p[17];
    return {r, l};
}

Halves decryptHalves(const BlowfishState& state, Halves in) {
    const auto& p = state.PArray;
    // The same network with the subkeys taken from p[17] down to p[0], which undoes encryptHalves.
    std::uint32_t l = in.left ^ p[17];
    std::uint32_t r = in.right;
    for (int i = 0; i < 8; ++i) {
        r ^= roundFunction(state.SBoxes, l) ^ p[16 - 2 * i];
        l ^= roundFunction(state.SBoxes, r) ^ p[15 - 2 * i];
    }
    r ^= p[0];
    return {r, l};
}

void mixKeyIntoSubkeys(BlowfishState& state, std::span<const std::uint8_t> key) {
    const std::size_t n = key.size();
    std::size_t j = 0;
    for (auto& subkey : state.PArray) {
        // The key repeats as often as needed. For a 5-byte key the first subkey takes bytes 0 to
        // 3, the second bytes 4, 0, 1 and 2, and the third bytes 3, 4, 0 and 1. n is at least 1
        // here, as blowfishSetKey checks.
        const std::uint8_t bytes[4] = {key[j], key[(j + 1) % n], key[(j + 2) % n], key[(j + 3) % n]};
        subkey ^= readWord(bytes);
        j = (j + 4) % n;
    }
}

// Each table is refilled, two words at a time, with the running encryption of a zero block, so
// every later entry depends on every earlier one.
void scheduleKey(BlowfishState& state) {
    Halves block{0, 0};
    // The 18 subkeys take 9 encryptions and each 256-entry box takes 128 more, 521 in all.
    for (std::size_t i = 0; i < state.PArray.size(); i += 2) {
        block = encryptHalves(state, block);
        state.PArray[i] = block.left;
        state.PArray[i + 1] = block.right;
    }
    for (auto& box : state.SBoxes) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            block = encryptHalves(state, block);
            box[i] = block.left;
            box[i + 1] = block.right;
        }
    }
}

BlowfishBlock xorBlocks(const BlowfishBlock& a, const BlowfishBlock& b) {
    BlowfishBlock result;
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = a[i] ^ b[i];
    return result;
}

} // namespace

void blowfishSetKey(BlowfishState& state, std::span<const std::uint8_t> key,
                    const std::optional<BlowfishBlock>& initialVector) {
    // Checked before anything is written, so a bad key leaves the state as it was.
    if (key.size() < kBlowfishMinKeyLength || key.size() > kBlowfishMaxKeyLength)
        throw CipherError(QStringLiteral("Blowfish: Key must be between 1 and 56 bytes long"));
    state.SBoxes = kBlowfishPiSBoxes;
    state.PArray = kBlowfishPiPArray;
    state.InitialVector = initialVector.value_or(BlowfishBlock{});
    state.ChainVector = state.InitialVector;
    mixKeyIntoSubkeys(state, key);
    scheduleKey(state);
}

void blowfishEncryptBlock(const BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output) {
    writeBlock(encryptHalves(state, readBlock(input)), output);
}

void blowfishDecryptBlock(const BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output) {
    writeBlock(decryptHalves(state, readBlock(input)), output);
}

void blowfishEncryptChained(BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output) {
    // The plaintext is XORed with the previous ciphertext, or with the vector for the first block.
    // xorBlocks builds a new block, so input and output may be the same block.
    blowfishEncryptBlock(state, xorBlocks(input, state.ChainVector), output);
    state.ChainVector = output;
}

void blowfishDecryptChained(BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output) {
    // Saved first: when decrypting in place, output overwrites the ciphertext the chain needs next.
    const BlowfishBlock cipherText = input;
    BlowfishBlock plain;
    blowfishDecryptBlock(state, cipherText, plain);
    output = xorBlocks(plain, state.ChainVector);
    state.ChainVector = cipherText;
}

void blowfishRestartChain(BlowfishState& state) {
    state.ChainVector = state.InitialVector;
}

void blowfishWipe(BlowfishState& state) {
    // sodium_memzero is not dropped by the optimiser, as a plain fill of an object about to die
    // may be.
    sodium_memzero(&state, sizeof state);
}
