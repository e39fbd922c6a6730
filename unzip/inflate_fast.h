// The fast symbol loop of inflate, private to the decoder (inflate.cpp and inflate_fast.cpp): the
// packed copy of a block's table lists it decodes from, the test of whether it may run, the loop
// itself, and what it shares with the byte-wise loop (its results, the overlapping match copy).
//
// The loop runs while at least 8 input bytes remain in the buffer and the window is not about to
// fill. It keeps the bit input in a 64-bit local accumulator filled 8 bytes at a time, writes
// straight into the window, and never refills or flushes. It stops only between symbols, and
// leaves BitBuffer, BitCount and InputPos where the byte-wise loop (EnsureBits / ConsumeBits) would
// have left them; a symbol it does not take it leaves to the byte-wise loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "unzip/engine_state.h"
#include "unzip/huffman.h"

// A symbol loop step that decoded a literal or a match and wants the next symbol.
inline constexpr std::int32_t KeepDecoding = 0x100;
// The fast loop stopped at a symbol that the byte-wise loop is to read (and report).
inline constexpr std::int32_t SymbolLeftToByteWise = 0x101;

// Input bytes that one refill of the accumulator reads; the fast path runs only while they are
// all inside the buffer. After a refill at least 56 bits are held, enough for the longest symbol:
// a 15-bit length code, 5 extra bits, a 15-bit distance code and 13 extra bits.
inline constexpr std::int32_t FastInputBytes = 8;
// The fast path writes up to 4 literals per step, and leaves a match that would reach the
// window's end to the byte-wise path, which flushes the window: it never fills the window itself.
inline constexpr std::uint32_t FastLiteralRun = 4;
inline constexpr std::uint32_t FastWindowLimit = WindowSize - FastLiteralRun;

// Whether the fast loop may run now: input and window room enough for one step.
inline bool FastPathFits() {
  return Engine.InputLast + 1 - Engine.InputPos >= FastInputBytes && Engine.WindowPos < FastWindowLimit;
}

// A block's two table lists packed for the fast loop into one array of 32-bit entries (laid out as
// inflate_fast.cpp describes), or none when the fast loop cannot take them.
struct PackedTables {
  std::uint32_t* entries = nullptr;
  std::uint32_t literalBits = 0;   // the list's own first-level width, as the byte-wise path reads
  std::uint32_t distanceStart = 0;  // place of the distance first level
  bool withDistances = false;

  PackedTables() = default;
  PackedTables(const PackedTables&) = delete;
  PackedTables& operator=(const PackedTables&) = delete;
  ~PackedTables() { delete[] entries; }
};

// Packs both lists (first-level widths as the builder reported them) into t, or leaves t.entries
// empty when the fast loop cannot take them (or the allocation fails: the byte-wise loop then
// decodes the block alike).
void PackTables(PackedTables& t, const HuffEntry* literalTables, const HuffEntry* distanceTables,
                std::int32_t literalBits, std::int32_t distanceBits);

// Decodes symbols through t (packed) while FastPathFits holds. Returns KeepDecoding when it reached
// an edge, SymbolLeftToByteWise at a symbol it leaves to the byte-wise loop (an invalid code, a
// length without distance codes, a match that reaches the window's end), StatusOk after the
// end-of-block code.
std::int32_t DecodeFast(const PackedTables& t);

// Copies n bytes from dst - distance to dst, front to back, so that a distance shorter than n
// repeats the bytes just written. Writes exactly n bytes: the window beyond holds older bytes that
// a later match may still read.
inline void CopyForward(std::uint8_t* dst, std::uint32_t distance, std::uint32_t n) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 16 && n >= 16) {
    // Every 16 bytes read lie wholly before the 16 written; the last move ends exactly at n.
    std::uint8_t* const end = dst + n;
    while (end - dst > 16) {
      std::memcpy(dst, src, 16);
      dst += 16;
      src += 16;
    }
    std::memcpy(end - 16, end - 16 - distance, 16);
  } else if (distance >= 8 && n >= 8) {
    std::uint8_t* const end = dst + n;
    while (end - dst > 8) {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    }
    std::memcpy(end - 8, end - 8 - distance, 8);
  } else if (distance >= 4 && n >= 4) {
    // n < 8 here when distance >= 8; with a shorter distance, 4 at a time also repeats correctly.
    std::uint8_t* const end = dst + n;
    while (end - dst > 4) {
      std::memcpy(dst, src, 4);
      dst += 4;
      src += 4;
    }
    std::memcpy(end - 4, end - 4 - distance, 4);
  } else if (distance == 1) {
    std::memset(dst, src[0], n);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}
