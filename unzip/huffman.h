// Multi-level Huffman decoding tables: built from a list of code lengths, and walked code by code.
//
// Codes are canonical (RFC 1951, 3.2.2). The bit input delivers bits least significant first and a
// code's first bit is its most significant, so tables are indexed by the code read backwards.
// Used by inflate and explode; the builder knows neither method: each caller passes its own
// symbol count, the number of symbols that stand for themselves, and base / extra-bit tables for
// the others. The walk (DecodeHuffmanCode) serves both: explode's codes are stored bit-inverted.
#pragma once

#include <cstdint>

#include "unzip/engine_state.h"

// One table entry.
//   Kind 0..14: a symbol with that many extra bits, its base in Value
//   Kind 15:    end of block (Value = the symbol)
//   Kind 16:    a literal, its byte in Value
//   Kind 17..32: a link to a subtable Kind - HuffLinkBase bits wide (SubTable)
//   Kind 99:    an invalid code
// CodeBits is what to drop from the bit buffer once the entry is read: for a symbol, the part of its
// code this table covers; for a link, the width of the table that holds the link.
struct HuffEntry {
  std::uint8_t Kind;
  std::uint8_t CodeBits;
  std::uint16_t Value;
  HuffEntry* SubTable;
};

inline constexpr std::uint8_t HuffKindEndOfBlock = 15;
inline constexpr std::uint8_t HuffKindLiteral = 16;
inline constexpr std::uint8_t HuffKindInvalid = 99;
// A link's Kind is HuffLinkBase plus its subtable's width (1..16). Every Kind up to HuffLinkBase
// is a symbol's own entry; above it lie the links and HuffKindInvalid.
inline constexpr std::uint8_t HuffLinkBase = 16;
static_assert(HuffKindEndOfBlock <= HuffLinkBase && HuffKindLiteral <= HuffLinkBase &&
              HuffKindInvalid > HuffLinkBase + 16);

// Results of BuildHuffmanTables.
inline constexpr std::int32_t HuffComplete = 0;
inline constexpr std::int32_t HuffIncomplete = 1;
inline constexpr std::int32_t HuffBadInput = 2;
inline constexpr std::int32_t HuffNoMemory = 3;

// Builds the table list for lengths[0..symbolCount) (each 0..16; 0 = no code). Symbols below
// simpleCount stand for themselves; the others take Value = bases[s - simpleCount] and Kind = the
// low byte of extraBits[s - simpleCount]. lookupBits: in, the first-level width wanted; out, the
// width used. On HuffComplete and HuffIncomplete the caller owns *tableList (possibly empty) and
// releases it; on HuffBadInput and HuffNoMemory nothing remains allocated.
std::int32_t BuildHuffmanTables(const std::uint16_t* lengths, std::uint16_t symbolCount, std::uint16_t simpleCount,
                                const std::uint16_t* bases, const std::uint16_t* extraBits, HuffEntry** tableList,
                                std::int32_t* lookupBits);

// Frees every table of a list; an empty list (nullptr) does nothing.
void ReleaseHuffmanTables(HuffEntry* tableList);

// Reads one code through a table list whose first level is width bits wide (what the builder
// reported): looks up the held bits, follows links, and drops each level's CodeBits. Returns the
// symbol's entry, or nullptr for an invalid code (its bits up to the failing level dropped).
// BitInput offers Ensure(n) (at least n bits held), Held() (the held bits, the next one lowest)
// and Consume(n): EngineBitInput or LocalBitInput (engine_state.h). Inverted: the codes are stored
// bit-inverted, so every table index is taken from the complement of the held bits.
template <bool Inverted, typename BitInput>
inline const HuffEntry* DecodeHuffmanCode(BitInput& in, const HuffEntry* list, std::uint32_t width) {
  const auto index = [&in](std::uint32_t n) {
    return (Inverted ? ~in.Held() : in.Held()) & LowBitMask[n];
  };
  in.Ensure(width);
  const HuffEntry* entry = list + index(width);
  while (entry->Kind > HuffLinkBase) {
    if (entry->Kind == HuffKindInvalid) return nullptr;
    in.Consume(entry->CodeBits);
    const std::uint32_t subWidth = entry->Kind - HuffLinkBase;
    in.Ensure(subWidth);
    entry = entry->SubTable + index(subWidth);
  }
  in.Consume(entry->CodeBits);
  return entry;
}
