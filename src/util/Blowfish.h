#pragma once

#include "util/BlowfishTables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr int kBlowfishBlockSize = 8;
inline constexpr int kBlowfishMinKeyLength = 1;
inline constexpr int kBlowfishMaxKeyLength = 56;

// Two 32-bit halves, left first, each most significant byte first.
using BlowfishBlock = std::array<std::uint8_t, kBlowfishBlockSize>;

// One cipher instance. It holds key material: blowfishWipe it when done.
struct BlowfishState {
    BlowfishBlock InitialVector{};
    BlowfishBlock ChainVector{};
    BlowfishSBoxes SBoxes{};
    BlowfishPArray PArray{};
};

// Raises CipherError and leaves the state untouched when the key is not 1 to 56 bytes long.
// Without an initial vector, both vectors are zero bytes.
void blowfishSetKey(BlowfishState& state, std::span<const std::uint8_t> key,
                    const std::optional<BlowfishBlock>& initialVector = std::nullopt);

// Input and output may be the same block.
void blowfishEncryptBlock(const BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output);
void blowfishDecryptBlock(const BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output);

// Cipher-block chaining through ChainVector; input and output may be the same block.
void blowfishEncryptChained(BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output);
void blowfishDecryptChained(BlowfishState& state, const BlowfishBlock& input, BlowfishBlock& output);

void blowfishRestartChain(BlowfishState& state);

// Zeroes every byte of the state, including the key schedule.
void blowfishWipe(BlowfishState& state);
