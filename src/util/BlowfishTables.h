#pragma once

#include <array>
#include <cstdint>

inline constexpr int kBlowfishSubkeyCount = 18;
inline constexpr int kBlowfishSBoxCount = 4;
inline constexpr int kBlowfishSBoxSize = 256;

using BlowfishPArray = std::array<std::uint32_t, kBlowfishSubkeyCount>;
using BlowfishSBox = std::array<std::uint32_t, kBlowfishSBoxSize>;
using BlowfishSBoxes = std::array<BlowfishSBox, kBlowfishSBoxCount>;

// The published starting values of the subkeys and substitution boxes; every key setup begins
// from a copy of them.
extern const BlowfishPArray kBlowfishPiPArray;
extern const BlowfishSBoxes kBlowfishPiSBoxes;
