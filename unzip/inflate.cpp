// Inflate: the decoder for method 8 (deflate, RFC 1951): block headers, stored blocks, the table
// lists of fixed and dynamic blocks, and the symbol loop that runs the byte-wise decoding and the
// fast loop (inflate_fast.h) by turns.
//
// Design notes.
// - Blocks are decoded one after the other into the engine's 32768-byte window, which is flushed
//   whenever it fills and once more at the end of the entry. Each dynamic block builds its table
//   lists (huffman.h) at its start and releases them before it returns, on every path. The fixed
//   codes' lists, and their packed copy, are built at the entry's first fixed block and kept until
//   the entry ends: a block can be as short as 10 bits, so rebuilding them per block would let a
//   stream of empty blocks cost thousands of times its size.
// - The bit input's semantics are those of EnsureBits / ConsumeBits: whole bytes are taken only
//   when a read needs more bits than are held, and the input buffer is refilled only when such a
//   byte lies past its end. Refills therefore happen at fixed points of the stream, and with them
//   progress reports, message pumps and the exhaustion of the input.
// - The symbol loop has two paths. The byte-wise path follows those rules literally, one symbol at
//   a time, through the table lists (DecodeHuffmanCode, huffman.h). The fast loop (inflate_fast.h)
//   takes over while at least 8 input bytes remain in the buffer and the window is not about to
//   fill, from a packed copy of the block's lists; it stops only between symbols, with the bit
//   input where the byte-wise path would have left it. Near the edges, and for any symbol it does
//   not take (an invalid code, a match that reaches the window's end), the byte-wise path takes
//   over. The dynamic header's many small fields are read through LocalBitInput (engine_state.h).
// - Matches are copied in chunks that end at the window's end or at the source's wrap. A chunk
//   whose source ends before its destination is one block move; a source at or after the
//   destination (a wrap back to older data) moves like a block move too, since a front-to-back
//   copy reads each byte before it is overwritten; only a true overlap (distance shorter than the
//   length) repeats the bytes just written.

#include "unzip/inflate.h"

#include <cstring>

#include "unzip/decoders.h"
#include "unzip/engine_state.h"
#include "unzip/inflate_fast.h"
#include "unzip/output.h"
#include "unzip/unzip.h"

namespace {

// Fixed code lengths (RFC 1951 3.2.6).
constexpr std::uint16_t FixedLiteralSymbols = 288;
constexpr std::uint16_t FixedDistanceSymbols = 30;
struct FixedLengths {
  std::uint16_t literal[FixedLiteralSymbols];
  std::uint16_t distance[FixedDistanceSymbols];
};
constexpr FixedLengths MakeFixedLengths() {
  FixedLengths f{};
  for (int s = 0; s < FixedLiteralSymbols; ++s) f.literal[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  for (int s = 0; s < FixedDistanceSymbols; ++s) f.distance[s] = 5;
  return f;
}
constexpr FixedLengths Fixed = MakeFixedLengths();

// Dynamic header (RFC 1951 3.2.7): at most 288 literal/length and 32 distance lengths.
constexpr int MaxLengthCount = 288 + 32;
constexpr std::uint16_t CodeLengthSymbols = 19;

// =================================================================================================
// Match copy
// =================================================================================================

// Copies a match of length bytes from window position source (taken mod 32768) to WindowPos, in
// chunks that end at the window's end or the source's; flushes the window whenever it fills.
std::int32_t CopyMatch(std::uint32_t length, std::uint32_t source) {
  std::uint8_t* const window = Engine.Window;
  std::uint32_t pos = Engine.WindowPos;
  while (length > 0) {
    source &= WindowSize - 1;
    std::uint32_t chunk = WindowSize - (source > pos ? source : pos);
    if (chunk > length) chunk = length;
    length -= chunk;
    const auto gap = static_cast<std::int32_t>(pos) - static_cast<std::int32_t>(source);
    if (gap >= static_cast<std::int32_t>(chunk)) {
      std::memcpy(window + pos, window + source, chunk);
    } else if (gap <= 0) {
      std::memmove(window + pos, window + source, chunk);
    } else {
      CopyForward(window + pos, static_cast<std::uint32_t>(gap), chunk);
    }
    pos += chunk;
    source += chunk;
    if (pos == WindowSize) {
      if (!FlushWindow(static_cast<std::uint16_t>(WindowSize))) return StatusWriteFailed;
      pos = 0;
    }
  }
  Engine.WindowPos = static_cast<std::uint16_t>(pos);
  return StatusOk;
}

// =================================================================================================
// Byte-wise symbol decoding
// =================================================================================================

// Reads one code through a table list; nullptr for an invalid code or an empty list.
const HuffEntry* ReadCode(const HuffEntry* list, std::int32_t lookupBits) {
  if (list == nullptr) return nullptr;
  EngineBitInput in;
  return DecodeHuffmanCode<false>(in, list, static_cast<std::uint32_t>(lookupBits));
}

// One symbol of a coded block. Returns KeepDecoding after a literal or a match.
std::int32_t DecodeSymbolByteWise(const HuffEntry* literalTables, const HuffEntry* distanceTables,
                                  std::int32_t literalBits, std::int32_t distanceBits) {
  const HuffEntry* e = ReadCode(literalTables, literalBits);
  if (e == nullptr) return StatusBadData;
  if (e->Kind == HuffKindLiteral) {
    const auto byte = static_cast<std::uint8_t>(e->Value);
    if (!PutRingByte(byte, Engine.Window, Engine.WindowPos, WindowSize, Engine.WindowWrapped)) return StatusWriteFailed;
    return KeepDecoding;
  }
  if (e->Kind == HuffKindEndOfBlock) return StatusOk;
  const auto length = static_cast<std::uint16_t>(e->Value + ReadBits(e->Kind));
  const HuffEntry* d = ReadCode(distanceTables, distanceBits);
  if (d == nullptr) return StatusBadData;
  const auto source = static_cast<std::uint16_t>(Engine.WindowPos - d->Value - ReadBits(d->Kind));
  const std::int32_t status = CopyMatch(length, source);
  return status == StatusOk ? KeepDecoding : status;
}

// Result of a symbol loop that stopped on a flag.
std::int32_t FlagStatus() { return Engine.AbortRequested ? StatusAborted : StatusReadFailed; }

// The symbol loop over a block's lists and their packed copy (empty when the fast path cannot take
// them).
std::int32_t DecodeBlockWith(const PackedTables& fast, const HuffEntry* literalTables, const HuffEntry* distanceTables,
                             std::int32_t literalBits, std::int32_t distanceBits) {
  const bool fastAllowed = fast.entries != nullptr;
  while (!Engine.AbortRequested && !Engine.InputExhausted) {
    // The fast path neither refills nor flushes, so the flags cannot change while it runs, and a
    // symbol it leaves to the byte-wise path is read right after it.
    std::int32_t status = KeepDecoding;
    if (fastAllowed && FastPathFits()) {
      status = DecodeFast(fast);
      if (status == SymbolLeftToByteWise) {
        status = DecodeSymbolByteWise(literalTables, distanceTables, literalBits, distanceBits);
      }
    } else {
      status = DecodeSymbolByteWise(literalTables, distanceTables, literalBits, distanceBits);
    }
    if (status != KeepDecoding) return status;
  }
  return FlagStatus();
}

// Releases a table list when it leaves scope.
struct TableListOwner {
  HuffEntry* list = nullptr;
  TableListOwner() = default;
  TableListOwner(const TableListOwner&) = delete;
  TableListOwner& operator=(const TableListOwner&) = delete;
  ~TableListOwner() { ReleaseHuffmanTables(list); }
};

// The dynamic header's bit input: held in locals for its many small fields, written back to the
// engine record on every way out of the header.
struct HeaderBitInput : LocalBitInput {
  HeaderBitInput() = default;
  HeaderBitInput(const HeaderBitInput&) = delete;
  HeaderBitInput& operator=(const HeaderBitInput&) = delete;
  ~HeaderBitInput() { Store(); }
};

}  // namespace

// The fixed codes of one entry: built by its first fixed block, released when the entry ends.
struct FixedCodeTables {
  TableListOwner literal;
  TableListOwner distance;
  std::int32_t literalBits = 0;
  std::int32_t distanceBits = 0;
  PackedTables packed;
};

// =================================================================================================
// Symbol loops
// =================================================================================================

std::int32_t DecodeBlockData(const HuffEntry* literalTables, const HuffEntry* distanceTables, std::int32_t literalBits,
                             std::int32_t distanceBits) {
  // The packed copy lives for the block.
  PackedTables fast;
  PackTables(fast, literalTables, distanceTables, literalBits, distanceBits);
  return DecodeBlockWith(fast, literalTables, distanceTables, literalBits, distanceBits);
}

std::int32_t DecodeBlockDataByteWise(const HuffEntry* literalTables, const HuffEntry* distanceTables,
                                     std::int32_t literalBits, std::int32_t distanceBits) {
  while (!Engine.AbortRequested && !Engine.InputExhausted) {
    const std::int32_t status = DecodeSymbolByteWise(literalTables, distanceTables, literalBits, distanceBits);
    if (status != KeepDecoding) return status;
  }
  return FlagStatus();
}

// =================================================================================================
// Blocks
// =================================================================================================

std::int32_t CopyStoredBlock() {
  AlignToByte();
  std::uint32_t length = ReadBits(16);
  EnsureBits(16);
  if ((Engine.BitBuffer & 0xFFFF) != (~length & 0xFFFF)) return StatusBadData;
  ConsumeBits(16);

  while (length > 0 && !Engine.AbortRequested && !Engine.InputExhausted) {
    if (Engine.BitCount == 0 && Engine.InputPos <= Engine.InputLast) {
      // Bytes that the bit buffer would take one at a time from the input buffer, without a
      // refill: moved together.
      std::uint32_t n = static_cast<std::uint32_t>(Engine.InputLast + 1 - Engine.InputPos);
      if (n > length) n = length;
      const auto room = static_cast<std::uint32_t>(WindowSize - Engine.WindowPos);
      if (n > room) n = room;
      std::memcpy(Engine.Window + Engine.WindowPos, Engine.InputBuffer + Engine.InputPos, n);
      Engine.InputPos = static_cast<std::int16_t>(Engine.InputPos + n);
      Engine.WindowPos = static_cast<std::uint16_t>(Engine.WindowPos + n);
      length -= n;
      if (Engine.WindowPos == WindowSize) {
        if (!FlushWindow(static_cast<std::uint16_t>(WindowSize))) return StatusWriteFailed;
        Engine.WindowPos = 0;
      }
      continue;
    }
    --length;
    EnsureBits(8);
    const auto byte = static_cast<std::uint8_t>(Engine.BitBuffer);
    if (!PutRingByte(byte, Engine.Window, Engine.WindowPos, WindowSize, Engine.WindowWrapped)) return StatusWriteFailed;
    ConsumeBits(8);
  }
  if (Engine.AbortRequested) return StatusAborted;
  if (Engine.InputExhausted) return StatusReadFailed;
  return StatusOk;
}

std::int32_t DecodeFixedBlock(FixedCodeTables& fixed) {
  if (fixed.literal.list == nullptr) {
    std::int32_t literalBits = FixedLiteralLookupBits;
    HuffEntry* literal = nullptr;
    const std::int32_t literalResult = BuildHuffmanTables(Fixed.literal, FixedLiteralSymbols, 257, LengthBase,
                                                          LengthExtraBits, &literal, &literalBits);
    // Only an allocation failure is possible; its result is passed on as the status.
    if (literalResult != HuffComplete) return literalResult;
    std::int32_t distanceBits = FixedDistanceLookupBits;
    HuffEntry* distance = nullptr;
    const std::int32_t distanceResult = BuildHuffmanTables(Fixed.distance, FixedDistanceSymbols, 0, DistanceBase,
                                                           DistanceExtraBits, &distance, &distanceBits);
    if (distanceResult > HuffIncomplete) {
      ReleaseHuffmanTables(literal);
      return StatusBadData;
    }
    fixed.literal.list = literal;
    fixed.distance.list = distance;
    fixed.literalBits = literalBits;
    fixed.distanceBits = distanceBits;
    // Without the packed copy (a failed allocation) every fixed block is decoded byte by byte.
    PackTables(fixed.packed, literal, distance, literalBits, distanceBits);
  }
  return DecodeBlockWith(fixed.packed, fixed.literal.list, fixed.distance.list, fixed.literalBits,
                         fixed.distanceBits);
}

std::int32_t ReadDynamicTables(HuffEntry** literalTables, HuffEntry** distanceTables, std::int32_t* literalBits,
                               std::int32_t* distanceBits) {
  *literalTables = nullptr;
  *distanceTables = nullptr;
  HeaderBitInput in;
  const std::uint32_t literalCount = in.Read(5) + 257;   // HLIT
  const std::uint32_t distanceCount = in.Read(5) + 1;    // HDIST
  const std::uint32_t codeLengthCount = in.Read(4) + 4;  // HCLEN

  std::uint16_t lengths[MaxLengthCount] = {};
  for (std::uint32_t j = 0; j < codeLengthCount; ++j) lengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(in.Read(3));

  TableListOwner codeLength;
  std::int32_t codeLengthBits = CodeLengthLookupBits;
  const std::int32_t codeLengthResult =
      BuildHuffmanTables(lengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr, &codeLength.list, &codeLengthBits);
  if (codeLengthResult != HuffComplete) {
    if (codeLengthResult != HuffIncomplete) codeLength.list = nullptr;
    return StatusBadData;
  }

  // The literal/length and distance lengths, written over the code-length lengths from place 0.
  // Runs may cross from the one set into the other.
  const std::uint32_t total = literalCount + distanceCount;
  std::uint32_t filled = 0;
  std::uint16_t previous = 0;
  while (filled < total) {
    in.Ensure(static_cast<std::uint32_t>(codeLengthBits));
    if (codeLength.list == nullptr) return StatusBadData;
    const HuffEntry& e = codeLength.list[in.Held() & LowBitMask[codeLengthBits]];
    in.Consume(e.CodeBits);
    if (e.Kind == HuffKindInvalid) return StatusBadData;
    const std::uint16_t symbol = e.Value;
    if (symbol < 16) {
      lengths[filled++] = symbol;
      previous = symbol;
      continue;
    }
    std::uint32_t count;
    std::uint16_t value;
    if (symbol == 16) {
      count = 3 + in.Read(2);
      value = previous;
    } else if (symbol == 17) {
      count = 3 + in.Read(3);
      value = 0;
    } else {
      count = 11 + in.Read(7);
      value = 0;
    }
    if (filled + count > total) return StatusBadData;
    for (std::uint32_t i = 0; i < count; ++i) lengths[filled++] = value;
    previous = value;
  }
  ReleaseHuffmanTables(codeLength.list);
  codeLength.list = nullptr;

  TableListOwner literal;
  *literalBits = LiteralLookupBits;
  const std::int32_t literalResult = BuildHuffmanTables(lengths, static_cast<std::uint16_t>(literalCount), 257,
                                                        LengthBase, LengthExtraBits, &literal.list, literalBits);
  if (literalResult != HuffComplete) {
    if (literalResult != HuffIncomplete) literal.list = nullptr;
    return StatusBadData;
  }
  *distanceBits = DistanceLookupBits;
  const std::int32_t distanceResult =
      BuildHuffmanTables(lengths + literalCount, static_cast<std::uint16_t>(distanceCount), 0, DistanceBase,
                         DistanceExtraBits, distanceTables, distanceBits);
  if (distanceResult > HuffIncomplete) {
    *distanceTables = nullptr;
    return StatusBadData;
  }
  *literalTables = literal.list;
  literal.list = nullptr;
  return StatusOk;
}

std::int32_t DecodeDynamicBlock() {
  TableListOwner literal, distance;
  std::int32_t literalBits = 0;
  std::int32_t distanceBits = 0;
  const std::int32_t status = ReadDynamicTables(&literal.list, &distance.list, &literalBits, &distanceBits);
  if (status != StatusOk) return status;
  return DecodeBlockData(literal.list, distance.list, literalBits, distanceBits);
}

std::int32_t RunDeflateBlock(bool& isLast, FixedCodeTables& fixed) {
  isLast = ReadBits(1) != 0;
  switch (ReadBits(2)) {
    case BlockStored: return CopyStoredBlock();
    case BlockFixed: return DecodeFixedBlock(fixed);
    case BlockDynamic: return DecodeDynamicBlock();
    default: return StatusBadData;
  }
}

std::int32_t InflateEntry() {
  ResetInput();
  FixedCodeTables fixed;
  for (;;) {
    bool isLast = false;
    const std::int32_t status = RunDeflateBlock(isLast, fixed);
    if (status != StatusOk) return status;
    if (isLast) break;
  }
  return FlushWindow(Engine.WindowPos) ? StatusOk : StatusWriteFailed;
}
