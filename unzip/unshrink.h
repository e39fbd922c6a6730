// Internals of the decoder for shrunk entries (method 1), exposed for its tests. The entry point,
// UnshrinkEntry, is declared in decoders.h.
//
// The decoder keeps its whole working set in the engine's 32768-byte window, in four regions that
// fill it exactly:
//
//   byte     0: output staging area, 767 bytes
//   byte   767: prefix array, one signed 16-bit entry per code 257 to 8192 (15872 bytes), unaligned
//   byte 16639: suffix array, one byte per code 257 to 8192 (7936 bytes)
//   byte 24575: decoding stack, 8193 bytes (indexes 0 to 8192), filled from index 8192 downward
//
// Prefix entry of a code in use: the code of its string without the last byte (0 to 8191).
// Prefix entry of a free code: minus the next free code, so that the free codes form a list in
// increasing order, ended by 8193.
#pragma once

#include <cstdint>

inline constexpr int ShrinkStagingSize = 767;
inline constexpr int ShrinkPrefixOffset = 767;
inline constexpr int ShrinkSuffixOffset = 16639;
inline constexpr int ShrinkStackOffset = 24575;
inline constexpr int ShrinkStackSize = 8193;

inline constexpr std::uint16_t ShrinkControlCode = 256;
inline constexpr std::uint16_t ShrinkFirstCode = 257;   // lowest dictionary code
inline constexpr std::uint16_t ShrinkLastCode = 8192;   // can be added, never named by a 13-bit code
inline constexpr std::int16_t ShrinkListEnd = 8193;     // free-list end; a head of 8193 = full
inline constexpr std::uint8_t ShrinkMinCodeSize = 9;
inline constexpr std::uint8_t ShrinkMaxCodeSize = 13;

// Arguments of the control code 256.
inline constexpr std::uint16_t ShrinkGrowCodeSize = 1;
inline constexpr std::uint16_t ShrinkPartialClear = 2;

// Prefix entry of a code (257 to 8192) in the window.
std::int16_t ShrinkPrefix(std::uint16_t code);
void SetShrinkPrefix(std::uint16_t code, std::int16_t value);

// The start of a decode: zeros the window, puts every code 257 to 8192 on the free list, and
// empties the staging area.
void ResetShrinkDictionary();
// The head of the free list: the next code to be added (8193 when the dictionary is full).
std::int16_t ShrinkFreeHead();
// Bytes in the staging area.
std::int16_t ShrinkStagingCount();

// Adds a code for prefix + suffix at the head of the free list, unless the dictionary is full.
// False when the free list's link leaves its range (a damaged dictionary).
bool AddShrinkCode(std::int16_t prefix, std::uint8_t suffix);

// Stores b in the staging area; when it holds 767 bytes, flushes them (FlushWindow) and returns
// the flush's result. Otherwise true.
bool UnshrinkPutByte(std::uint8_t b);
// Flushes the staged bytes; the staging count is left as it is.
bool UnshrinkFlush();

// Frees every leaf code of the dictionary (every code in use that no code in use names as its
// prefix) and rebuilds the free list in increasing order. The scan covers every code from 257 to
// the highest code added since the last clear, or left in use by it.
void PartialClear();
