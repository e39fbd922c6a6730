// Explode: the decoder for method 6 (imploding; ZIP format note, section 5.3).
//
// Design notes.
// - The trees' code lengths come run-length packed at the start of the entry's data and are read
//   byte by byte; each tree becomes one multi-level table list (huffman.h), built once per entry.
// - The codes are canonical but stored bit-inverted: every table index is taken from the
//   complement of the bit buffer. Plain fields (the literal flag, plain literals, the distance's
//   low bits, the long length's extra byte) are read as they stand.
// - Each of the four variants (literal tree or plain literals, 4096- or 8192-byte dictionary) has
//   its own loop, stamped out from one template, so the per-symbol path tests no variant.
// - The decode loops keep the bit input in locals for their whole run (LocalBitInput,
//   engine_state.h), handed back to the engine record whenever a loop leaves.
// - The window is the dictionary, a ring of its full size: bytes and matches go in through
//   PutRingByte and CopyRingMatch (output.h), which flush it as it fills and read the bytes before
//   the entry's first output as zeros.
#include "unzip/decoders.h"
#include "unzip/engine_state.h"
#include "unzip/explode.h"
#include "unzip/output.h"
#include "unzip/unzip.h"

namespace {

// An empty table list holds no code. Reading through it is reading an invalid code: this one-entry
// table with width 0 says so without a test per symbol.
constexpr HuffEntry NoCodeTable{HuffKindInvalid, 0, 0, nullptr};

void UseNoCodeTableIfEmpty(const HuffEntry*& table, std::int32_t& width) {
  if (table == nullptr) {
    table = &NoCodeTable;
    width = 0;
  }
}

// =================================================================================================
// Decode loop
// =================================================================================================

template <bool LiteralTree, std::uint32_t DistanceLowBits>
std::int32_t ExplodeLoop(const HuffEntry* literalTables, const HuffEntry* lengthTables,
                         const HuffEntry* distanceTables, std::int32_t literalWidth, std::int32_t lengthWidth,
                         std::int32_t distanceWidth) {
  if constexpr (LiteralTree) UseNoCodeTableIfEmpty(literalTables, literalWidth);
  UseNoCodeTableIfEmpty(lengthTables, lengthWidth);
  UseNoCodeTableIfEmpty(distanceTables, distanceWidth);
  const std::uint32_t literalBits = static_cast<std::uint32_t>(literalWidth);
  const std::uint32_t lengthBits = static_cast<std::uint32_t>(lengthWidth);
  const std::uint32_t distanceBits = static_cast<std::uint32_t>(distanceWidth);

  std::uint8_t* const window = Engine.Window;
  std::uint32_t w = 0;  // write position, 0..32767 between symbols
  bool wrapped = false;
  std::int64_t remaining = Engine.UncompressedSize;
  LocalBitInput bits;

  while (remaining > 0 && !bits.stop) {
    const bool literal = bits.Read(1) != 0;

    if (literal) {
      --remaining;
      std::uint8_t byte;
      if constexpr (LiteralTree) {
        const HuffEntry* entry = DecodeHuffmanCode<true>(bits, literalTables, literalBits);
        if (entry == nullptr) {
          bits.Store();
          return StatusBadData;
        }
        byte = static_cast<std::uint8_t>(entry->Value);
      } else {
        byte = static_cast<std::uint8_t>(bits.Read(8));
      }
      if (!PutRingByte(byte, window, w, WindowSize, wrapped)) {
        bits.Store();
        return StatusWriteFailed;
      }
      continue;
    }

    // A match: distance low bits, distance symbol, length symbol, and for symbol 63 a byte more.
    const std::uint32_t low = bits.Read(DistanceLowBits);
    const HuffEntry* entry = DecodeHuffmanCode<true>(bits, distanceTables, distanceBits);
    if (entry == nullptr) {
      bits.Store();
      return StatusBadData;
    }
    const std::uint32_t distance = low + entry->Value;
    entry = DecodeHuffmanCode<true>(bits, lengthTables, lengthBits);
    if (entry == nullptr) {
      bits.Store();
      return StatusBadData;
    }
    std::uint32_t n = entry->Value;
    if (entry->Kind != 0) n += bits.Read(8);
    remaining -= static_cast<std::int32_t>(n);

    // The whole match is copied, even past the uncompressed size.
    if (!CopyRingMatch(distance, n, window, w, WindowSize, wrapped)) {
      bits.Store();
      return StatusWriteFailed;
    }
  }

  bits.Store();
  if (Engine.AbortRequested) return StatusAborted;
  if (!FlushWindow(static_cast<std::uint16_t>(w))) return StatusWriteFailed;
  return Engine.InputExhausted ? StatusReadFailed : StatusOk;
}

// =================================================================================================
// Trees
// =================================================================================================

// The entry's table lists, released distance first, then length, then literal, on every path.
struct ExplodeTables {
  HuffEntry* literal = nullptr;
  HuffEntry* length = nullptr;
  HuffEntry* distance = nullptr;
  ExplodeTables() = default;
  ExplodeTables(const ExplodeTables&) = delete;
  ExplodeTables& operator=(const ExplodeTables&) = delete;
  ~ExplodeTables() {
    ReleaseHuffmanTables(distance);
    ReleaseHuffmanTables(length);
    ReleaseHuffmanTables(literal);
  }
};

// Reads one packed list and builds its tables. Only a complete code is accepted; an incomplete
// one is released here.
bool ReadTree(std::uint16_t* lengths, std::uint16_t count, std::uint16_t simpleCount, const std::uint16_t* bases,
              HuffEntry** tables, std::int32_t* width) {
  if (ReadExplodeLengths(lengths, count) != 0) return false;
  const std::int32_t result =
      BuildHuffmanTables(lengths, count, simpleCount, bases, bases ? ExplodeExtraBits.data() : nullptr, tables, width);
  if (result == HuffComplete) return true;
  if (result == HuffIncomplete) {
    ReleaseHuffmanTables(*tables);
  }
  *tables = nullptr;
  return false;
}

}  // namespace

// =================================================================================================
// Entry points
// =================================================================================================

std::int32_t ReadExplodeLengths(std::uint16_t* lengths, std::uint16_t count) {
  const std::uint32_t listBytes = ReadInputByte() + 1u;
  std::uint32_t stored = 0;
  for (std::uint32_t i = 0; i < listBytes; ++i) {
    const std::uint8_t x = ReadInputByte();
    const std::uint16_t length = static_cast<std::uint16_t>((x & 15u) + 1u);
    const std::uint32_t repeat = (x >> 4) + 1u;
    if (stored + repeat > count) return StatusBadData;
    for (std::uint32_t k = 0; k < repeat; ++k) lengths[stored++] = length;
  }
  return stored == count ? 0 : StatusBadData;
}

std::int32_t ExplodeLit8K(const HuffEntry* literalTables, const HuffEntry* lengthTables,
                          const HuffEntry* distanceTables, std::int32_t literalWidth, std::int32_t lengthWidth,
                          std::int32_t distanceWidth) {
  return ExplodeLoop<true, 7>(literalTables, lengthTables, distanceTables, literalWidth, lengthWidth, distanceWidth);
}

std::int32_t ExplodeLit4K(const HuffEntry* literalTables, const HuffEntry* lengthTables,
                          const HuffEntry* distanceTables, std::int32_t literalWidth, std::int32_t lengthWidth,
                          std::int32_t distanceWidth) {
  return ExplodeLoop<true, 6>(literalTables, lengthTables, distanceTables, literalWidth, lengthWidth, distanceWidth);
}

std::int32_t ExplodeRaw8K(const HuffEntry* lengthTables, const HuffEntry* distanceTables, std::int32_t lengthWidth,
                          std::int32_t distanceWidth) {
  return ExplodeLoop<false, 7>(nullptr, lengthTables, distanceTables, 0, lengthWidth, distanceWidth);
}

std::int32_t ExplodeRaw4K(const HuffEntry* lengthTables, const HuffEntry* distanceTables, std::int32_t lengthWidth,
                          std::int32_t distanceWidth) {
  return ExplodeLoop<false, 6>(nullptr, lengthTables, distanceTables, 0, lengthWidth, distanceWidth);
}

std::int32_t ExplodeEntry() {
  ResetInput();
  const bool literalTree = (Engine.EntryFlags & ExplodeFlagLiteralTree) != 0;
  const bool dictionary8K = (Engine.EntryFlags & ExplodeFlag8KDictionary) != 0;
  std::int32_t literalWidth = ExplodeLiteralLookupBits;
  std::int32_t lengthWidth = ExplodeLengthLookupBits;
  std::int32_t distanceWidth =
      Engine.CompressedSize > ExplodeWideDistanceSize ? ExplodeWideDistanceLookupBits : ExplodeDistanceLookupBits;

  ExplodeTables tables;
  std::uint16_t lengths[ExplodeLiteralSymbols];
  if (literalTree &&
      !ReadTree(lengths, ExplodeLiteralSymbols, ExplodeLiteralSymbols, nullptr, &tables.literal, &literalWidth)) {
    return StatusBadData;
  }
  const std::uint16_t* lengthBases = literalTree ? ExplodeLengthBaseLit.data() : ExplodeLengthBaseRaw.data();
  if (!ReadTree(lengths, ExplodeLengthSymbols, 0, lengthBases, &tables.length, &lengthWidth)) return StatusBadData;
  const std::uint16_t* distanceBases = dictionary8K ? ExplodeDistBase8K.data() : ExplodeDistBase4K.data();
  if (!ReadTree(lengths, ExplodeDistanceSymbols, 0, distanceBases, &tables.distance, &distanceWidth)) {
    return StatusBadData;
  }

  if (literalTree) {
    return dictionary8K ? ExplodeLit8K(tables.literal, tables.length, tables.distance, literalWidth, lengthWidth,
                                       distanceWidth)
                        : ExplodeLit4K(tables.literal, tables.length, tables.distance, literalWidth, lengthWidth,
                                       distanceWidth);
  }
  return dictionary8K ? ExplodeRaw8K(tables.length, tables.distance, lengthWidth, distanceWidth)
                      : ExplodeRaw4K(tables.length, tables.distance, lengthWidth, distanceWidth);
}
