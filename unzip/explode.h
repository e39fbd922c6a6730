// Internals of the explode decoder (method 6, imploding; ZIP format note, section 5.3), declared
// for the tests. The decoder's entry point, ExplodeEntry, is in decoders.h.
//
// An imploded entry starts with two or three packed code-length lists (literal tree when flag bit
// 2 is set, then the length tree and the distance tree), followed by a bit stream of literals and
// (distance, length) matches over a 4096-byte (flag bit 1 clear) or 8192-byte (bit 1 set)
// dictionary. Codes are canonical (RFC 1951, 3.2.2) but stored bit-inverted, so the decode loops
// index the tables with the complement of the bit buffer.
#pragma once

#include <array>
#include <cstdint>

#include "unzip/huffman.h"
// The flag bits that choose the variant, ExplodeFlag8KDictionary and ExplodeFlagLiteralTree.
#include "zipformat/zip_format.h"

// Symbol counts of the three trees.
inline constexpr std::uint16_t ExplodeLiteralSymbols = 256;
inline constexpr std::uint16_t ExplodeLengthSymbols = 64;
inline constexpr std::uint16_t ExplodeDistanceSymbols = 64;

// The length symbol that is followed by an extra byte added to its base.
inline constexpr std::uint16_t ExplodeLongLengthSymbol = 63;

// First-level table widths the decoder asks the builder for. The distance tables get the wider
// width for entries whose compressed size is above ExplodeWideDistanceSize bytes.
inline constexpr std::int32_t ExplodeLiteralLookupBits = 9;
inline constexpr std::int32_t ExplodeLengthLookupBits = 7;
inline constexpr std::int32_t ExplodeDistanceLookupBits = 7;
inline constexpr std::int32_t ExplodeWideDistanceLookupBits = 8;
inline constexpr std::int32_t ExplodeWideDistanceSize = 200000;

namespace explode_detail {
constexpr std::array<std::uint16_t, 64> Linear(std::uint16_t first, std::uint16_t step) {
  std::array<std::uint16_t, 64> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(first + step * i);
  return table;
}
constexpr std::array<std::uint16_t, 64> ExtraBits() {
  std::array<std::uint16_t, 64> table{};
  table[ExplodeLongLengthSymbol] = 8;
  return table;
}
}  // namespace explode_detail

// Values of the length and distance symbols, indexed by the decoded symbol 0..63. The builder puts
// them into the table entries (Value = base, Kind = extra bits).
//   ExplodeLengthBaseLit: minimum match 3 when literals are coded (3..66)
//   ExplodeLengthBaseRaw: minimum match 2 with plain literals (2..65)
//   ExplodeExtraBits:     8 extra bits (one plain byte) for length symbol 63, none otherwise
//   ExplodeDistBase4K:    1 + 64 s, the symbol gives the distance's bits 6 and up (1..4033)
//   ExplodeDistBase8K:    1 + 128 s, the symbol gives the distance's bits 7 and up (1..8065)
inline constexpr std::array<std::uint16_t, 64> ExplodeLengthBaseLit = explode_detail::Linear(3, 1);
inline constexpr std::array<std::uint16_t, 64> ExplodeLengthBaseRaw = explode_detail::Linear(2, 1);
inline constexpr std::array<std::uint16_t, 64> ExplodeExtraBits = explode_detail::ExtraBits();
inline constexpr std::array<std::uint16_t, 64> ExplodeDistBase4K = explode_detail::Linear(1, 64);
inline constexpr std::array<std::uint16_t, 64> ExplodeDistBase8K = explode_detail::Linear(1, 128);

// Reads one packed code-length list from the input bytes (not through the bit buffer) into
// lengths[0..count): a byte B, then B + 1 bytes, each giving (low nibble + 1) as a length repeated
// (high nibble + 1) times. Returns 0 when exactly count lengths were stored, else StatusBadData.
std::int32_t ReadExplodeLengths(std::uint16_t* lengths, std::uint16_t count);

// The decode loops, one per variant, run after the trees were read and built. Each decodes
// UncompressedSize bytes (a last match may run past it) into the window, flushing it as it fills,
// and returns StatusOk, StatusWriteFailed, StatusReadFailed, StatusBadData or StatusAborted.
// The widths are the first-level widths that BuildHuffmanTables reported for each list.
std::int32_t ExplodeLit8K(const HuffEntry* literalTables, const HuffEntry* lengthTables,
                          const HuffEntry* distanceTables, std::int32_t literalWidth, std::int32_t lengthWidth,
                          std::int32_t distanceWidth);
std::int32_t ExplodeLit4K(const HuffEntry* literalTables, const HuffEntry* lengthTables,
                          const HuffEntry* distanceTables, std::int32_t literalWidth, std::int32_t lengthWidth,
                          std::int32_t distanceWidth);
std::int32_t ExplodeRaw8K(const HuffEntry* lengthTables, const HuffEntry* distanceTables, std::int32_t lengthWidth,
                          std::int32_t distanceWidth);
std::int32_t ExplodeRaw4K(const HuffEntry* lengthTables, const HuffEntry* distanceTables, std::int32_t lengthWidth,
                          std::int32_t distanceWidth);
