// Internals of the decoder for reduced entries (methods 2 to 5), exposed for its tests.
// The entry point, UnreduceEntry, is declared in decoders.h.
#pragma once

#include <cstdint>

// The follower table: one row of up to 64 likely successors per byte value. Entries hold byte
// values 0 to 255; entries past a row's count stay 0.
inline constexpr int FollowerRowLength = 64;
inline constexpr int FollowerTableEntries = 256 * FollowerRowLength;  // 16384 entries, 32768 bytes

// Reduce's inner-layer escape byte: it introduces a back-reference, or, followed by 0, stands for
// itself.
inline constexpr std::uint8_t ReduceEscape = 144;

// The dictionary is the first 16384 bytes of the engine's window, flushed whenever it fills.
inline constexpr std::uint16_t ReduceDictionarySize = 16384;

// Per compression factor (index 1 to 4; index 0 unused): the length bits and the distance bits of
// the escape argument.
inline constexpr std::uint32_t ReduceLengthMask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
inline constexpr std::uint32_t ReduceDistShift[5] = {0, 7, 6, 5, 4};
inline constexpr std::uint32_t ReduceDistMask[5] = {0, 1, 3, 7, 15};

// Width of the index into a follower set of n entries: 8 for n = 0 (unused: no flag bit is read
// then), else the bits needed to write n - 1, at least 1.
std::uint8_t FollowerIndexBits(std::uint8_t count);

// Reads the 256 follower sets (byte value 255 first: a 6-bit count, then that many 8-bit entries)
// from the bit input into followers, which holds FollowerTableEntries zero-filled entries
// (row x at followers[x * 64]). The counts are kept for the byte reader and by FollowerCount.
void LoadFollowerSets(std::uint16_t* followers);
// The follower count of byte value x from the last LoadFollowerSets.
std::uint8_t FollowerCount(std::uint8_t x);
