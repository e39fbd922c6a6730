// Inflate: the decoder for method 8 (deflate, RFC 1951).
//
// Design notes.
// - Blocks are decoded one after the other into the engine's 32768-byte window, which is flushed
//   whenever it fills and once more at the end of the entry. Each coded block builds its table
//   lists (huffman.h) at its start and releases them before it returns, on every path.
// - The bit input's semantics are those of EnsureBits / ConsumeBits: whole bytes are taken only
//   when a read needs more bits than are held, and the input buffer is refilled only when such a
//   byte lies past its end. Refills therefore happen at fixed points of the stream, and with them
//   progress reports, message pumps and the exhaustion of the input.
// - The symbol loop has two paths. The byte-wise path follows those rules literally, one symbol at
//   a time. The fast path runs while at least 8 input bytes remain in the buffer and a whole match
//   fits in the window before its end: it keeps the bit input in a 64-bit local accumulator filled
//   8 bytes at a time, writes straight into the window, and never refills or flushes. Besides the
//   accumulator it keeps one number, the surplus: how many of its bits the byte-wise input would
//   not have fetched yet (every read of n bits lowers it to at most held - n; fetching raises it).
//   When the fast path stops, the surplus says which whole bytes to give back to the buffer, so
//   that BitBuffer, BitCount and InputPos stand exactly where the byte-wise path would have left
//   them; near the edges the byte-wise path then takes over.
// - Matches are copied in chunks that end at the window's end or at the source's wrap. A chunk
//   whose source ends before its destination is one block move; a source at or after the
//   destination (a wrap back to older data) moves like a block move too, since a front-to-back
//   copy reads each byte before it is overwritten; only a true overlap (distance shorter than the
//   length) repeats the bytes just written.

#include "unzip/inflate.h"

#include <cstring>

#include "unzip/decoders.h"
#include "unzip/engine_state.h"
#include "unzip/output.h"
#include "unzip/unzip.h"

namespace {

// A symbol loop step that decoded a literal or a match and wants the next symbol.
constexpr std::int32_t KeepDecoding = 0x100;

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

// Copies n bytes from dst - distance to dst, front to back, so that a distance shorter than n
// repeats the bytes just written. Writes exactly n bytes.
inline void CopyForward(std::uint8_t* dst, std::uint32_t distance, std::uint32_t n) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 8) {
    if (n >= 8) {
      // Every 8 bytes read lie wholly before the 8 written; the last move ends exactly at n.
      std::uint8_t* const end = dst + n;
      while (end - dst > 8) {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
      }
      std::memcpy(end - 8, end - 8 - distance, 8);
    } else if (n >= 4) {
      std::memcpy(dst, src, 4);
      std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
      for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    }
  } else if (distance == 1) {
    std::memset(dst, src[0], n);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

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
  EnsureBits(static_cast<std::uint8_t>(lookupBits));
  const HuffEntry* e = &list[Engine.BitBuffer & LowBitMask[lookupBits]];
  while (e->Kind > HuffKindLiteral) {
    if (e->Kind == HuffKindInvalid) return nullptr;
    ConsumeBits(e->CodeBits);
    const std::uint8_t n = static_cast<std::uint8_t>(e->Kind - HuffKindLiteral);
    EnsureBits(n);
    e = &e->SubTable[Engine.BitBuffer & LowBitMask[n]];
  }
  ConsumeBits(e->CodeBits);
  return e;
}

std::uint32_t ReadExtraBits(std::uint8_t n) {
  EnsureBits(n);
  const std::uint32_t value = Engine.BitBuffer & LowBitMask[n];
  ConsumeBits(n);
  return value;
}

// One symbol of a coded block. Returns KeepDecoding after a literal or a match.
std::int32_t DecodeSymbolByteWise(const HuffEntry* literalTables, const HuffEntry* distanceTables,
                                  std::int32_t literalBits, std::int32_t distanceBits) {
  const HuffEntry* e = ReadCode(literalTables, literalBits);
  if (e == nullptr) return StatusBadData;
  if (e->Kind == HuffKindLiteral) {
    Engine.Window[Engine.WindowPos] = static_cast<std::uint8_t>(e->Value);
    if (++Engine.WindowPos == WindowSize) {
      if (!FlushWindow(static_cast<std::uint16_t>(WindowSize))) return StatusWriteFailed;
      Engine.WindowPos = 0;
    }
    return KeepDecoding;
  }
  if (e->Kind == HuffKindEndOfBlock) return StatusOk;
  const auto length = static_cast<std::uint16_t>(e->Value + ReadExtraBits(e->Kind));
  const HuffEntry* d = ReadCode(distanceTables, distanceBits);
  if (d == nullptr) return StatusBadData;
  const auto source = static_cast<std::uint16_t>(Engine.WindowPos - d->Value - ReadExtraBits(d->Kind));
  const std::int32_t status = CopyMatch(length, source);
  return status == StatusOk ? KeepDecoding : status;
}

// =================================================================================================
// Fast symbol decoding
// =================================================================================================

// Input bytes that one refill of the accumulator reads; the fast path runs only while they are
// all inside the buffer. After a refill at least 56 bits are held, enough for the longest symbol:
// a 15-bit length code, 5 extra bits, a 15-bit distance code and 13 extra bits.
constexpr std::int32_t FastInputBytes = 8;
// The fast path leaves the last MaxMatchLength bytes of the window to the byte-wise path, so that
// no literal or match of it reaches the window's end.
constexpr std::uint32_t FastWindowLimit = WindowSize - MaxMatchLength;

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
         static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24 |
         static_cast<std::uint64_t>(p[4]) << 32 | static_cast<std::uint64_t>(p[5]) << 40 |
         static_cast<std::uint64_t>(p[6]) << 48 | static_cast<std::uint64_t>(p[7]) << 56;
}

inline bool FastPathFits() {
  return Engine.InputLast + 1 - Engine.InputPos >= FastInputBytes && Engine.WindowPos < FastWindowLimit;
}

// Decodes symbols while FastPathFits holds. Returns KeepDecoding when it reached an edge, else the
// block's status (the end-of-block code, an invalid code).
std::int32_t DecodeFast(const HuffEntry* literalTables, const HuffEntry* distanceTables, std::int32_t literalBits,
                        std::int32_t distanceBits) {
  const std::uint8_t* const input = Engine.InputBuffer;
  std::int32_t inPos = Engine.InputPos;
  const std::int32_t inStop = Engine.InputLast + 1 - FastInputBytes;  // last position a refill may read at
  std::uint64_t bits = Engine.BitBuffer;  // bits above `held` are 0 or the stream's next bits
  std::uint32_t held = Engine.BitCount;
  std::uint32_t surplus = 0;  // held bits the byte-wise input would not have fetched yet
  std::uint8_t* const window = Engine.Window;
  std::uint32_t pos = Engine.WindowPos;
  const auto litBits = static_cast<std::uint32_t>(literalBits);
  const auto distBits = static_cast<std::uint32_t>(distanceBits);
  std::int32_t status = KeepDecoding;

  // A read of n bits: the byte-wise input would now hold at least n bits.
  auto need = [&](std::uint32_t n) {
    if (held - n < surplus) surplus = held - n;
  };
  auto consume = [&](std::uint32_t n) {
    bits >>= n;
    held -= n;
  };
  auto low = [&](std::uint32_t n) { return static_cast<std::uint32_t>(bits) & ((1u << n) - 1); };

  while (inPos <= inStop && pos < FastWindowLimit) {
    // Refill to 56..63 bits; the bits of a byte only partly taken are taken again identically.
    bits |= LoadLittleEndian64(input + inPos) << held;
    const std::uint32_t filled = held | 56;
    inPos += static_cast<std::int32_t>((filled - held) >> 3);
    surplus += filled - held;
    held = filled;

    // Literal/length code.
    need(litBits);
    const HuffEntry* e = &literalTables[low(litBits)];
    std::uint32_t kind = e->Kind;
    while (kind > HuffKindLiteral) {
      if (kind == HuffKindInvalid) break;
      consume(e->CodeBits);
      const std::uint32_t n = kind - HuffKindLiteral;
      need(n);
      e = &e->SubTable[low(n)];
      kind = e->Kind;
    }
    if (kind == HuffKindInvalid) {
      status = StatusBadData;
      break;
    }
    consume(e->CodeBits);
    if (kind == HuffKindLiteral) {
      window[pos++] = static_cast<std::uint8_t>(e->Value);
      continue;
    }
    if (kind == HuffKindEndOfBlock) {
      status = StatusOk;
      break;
    }

    // Length: base and extra bits.
    need(kind);
    const std::uint32_t length = static_cast<std::uint32_t>(e->Value + low(kind)) & 0xFFFF;
    consume(kind);

    // Distance code and extra bits.
    if (distanceTables == nullptr) {
      status = StatusBadData;
      break;
    }
    need(distBits);
    e = &distanceTables[low(distBits)];
    kind = e->Kind;
    while (kind > HuffKindLiteral) {
      if (kind == HuffKindInvalid) break;
      consume(e->CodeBits);
      const std::uint32_t n = kind - HuffKindLiteral;
      need(n);
      e = &e->SubTable[low(n)];
      kind = e->Kind;
    }
    if (kind == HuffKindInvalid) {
      status = StatusBadData;
      break;
    }
    consume(e->CodeBits);
    need(kind);
    const std::uint32_t distance = e->Value + low(kind);
    consume(kind);

    if (distance <= pos) {
      CopyForward(window + pos, distance, length);
      pos += length;
    } else {
      // The source wraps to the window's older end (or lies before the first byte written).
      Engine.WindowPos = static_cast<std::uint16_t>(pos);
      CopyMatch(length, (pos - distance) & 0xFFFF);  // pos + length stays below WindowSize: no flush
      pos = Engine.WindowPos;
    }
  }

  // Give back the whole bytes the byte-wise input would not have fetched.
  const std::uint32_t keep = held - (surplus & ~7u);
  inPos -= static_cast<std::int32_t>(surplus >> 3);
  Engine.BitBuffer = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << keep) - 1));
  Engine.BitCount = static_cast<std::uint8_t>(keep);
  Engine.InputPos = static_cast<std::int16_t>(inPos);
  Engine.WindowPos = static_cast<std::uint16_t>(pos);
  return status;
}

// Result of a symbol loop that stopped on a flag.
std::int32_t FlagStatus() { return Engine.AbortRequested ? StatusAborted : StatusReadFailed; }

// Releases a table list when it leaves scope.
struct TableListOwner {
  HuffEntry* list = nullptr;
  TableListOwner() = default;
  TableListOwner(const TableListOwner&) = delete;
  TableListOwner& operator=(const TableListOwner&) = delete;
  ~TableListOwner() { ReleaseHuffmanTables(list); }
};

}  // namespace

// =================================================================================================
// Symbol loops
// =================================================================================================

std::int32_t DecodeBlockData(const HuffEntry* literalTables, const HuffEntry* distanceTables, std::int32_t literalBits,
                             std::int32_t distanceBits) {
  while (!Engine.AbortRequested && !Engine.InputExhausted) {
    // The fast path neither refills nor flushes, so the flags cannot change while it runs.
    const std::int32_t status = literalTables != nullptr && FastPathFits()
                                    ? DecodeFast(literalTables, distanceTables, literalBits, distanceBits)
                                    : DecodeSymbolByteWise(literalTables, distanceTables, literalBits, distanceBits);
    if (status != KeepDecoding) return status;
  }
  return FlagStatus();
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
  EnsureBits(16);
  std::uint32_t length = Engine.BitBuffer & 0xFFFF;
  ConsumeBits(16);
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
    Engine.Window[Engine.WindowPos] = static_cast<std::uint8_t>(Engine.BitBuffer);
    if (++Engine.WindowPos == WindowSize) {
      if (!FlushWindow(static_cast<std::uint16_t>(WindowSize))) return StatusWriteFailed;
      Engine.WindowPos = 0;
    }
    ConsumeBits(8);
  }
  if (Engine.AbortRequested) return StatusAborted;
  if (Engine.InputExhausted) return StatusReadFailed;
  return StatusOk;
}

std::int32_t DecodeFixedBlock() {
  TableListOwner literal, distance;
  std::int32_t literalBits = FixedLiteralLookupBits;
  const std::int32_t literalResult = BuildHuffmanTables(Fixed.literal, FixedLiteralSymbols, 257, LengthBase,
                                                        LengthExtraBits, &literal.list, &literalBits);
  if (literalResult != HuffComplete) {
    // Only an allocation failure is possible; its result is passed on as the status.
    literal.list = nullptr;
    return literalResult;
  }
  std::int32_t distanceBits = FixedDistanceLookupBits;
  const std::int32_t distanceResult = BuildHuffmanTables(Fixed.distance, FixedDistanceSymbols, 0, DistanceBase,
                                                         DistanceExtraBits, &distance.list, &distanceBits);
  if (distanceResult > HuffIncomplete) {
    distance.list = nullptr;
    return StatusBadData;
  }
  return DecodeBlockData(literal.list, distance.list, literalBits, distanceBits);
}

std::int32_t ReadDynamicTables(HuffEntry** literalTables, HuffEntry** distanceTables, std::int32_t* literalBits,
                               std::int32_t* distanceBits) {
  *literalTables = nullptr;
  *distanceTables = nullptr;
  const std::uint32_t literalCount = ReadExtraBits(5) + 257;   // HLIT
  const std::uint32_t distanceCount = ReadExtraBits(5) + 1;    // HDIST
  const std::uint32_t codeLengthCount = ReadExtraBits(4) + 4;  // HCLEN

  std::uint16_t lengths[MaxLengthCount] = {};
  for (std::uint32_t j = 0; j < codeLengthCount; ++j) lengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(ReadExtraBits(3));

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
    EnsureBits(static_cast<std::uint8_t>(codeLengthBits));
    if (codeLength.list == nullptr) return StatusBadData;
    const HuffEntry& e = codeLength.list[Engine.BitBuffer & LowBitMask[codeLengthBits]];
    ConsumeBits(e.CodeBits);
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
      count = 3 + ReadExtraBits(2);
      value = previous;
    } else if (symbol == 17) {
      count = 3 + ReadExtraBits(3);
      value = 0;
    } else {
      count = 11 + ReadExtraBits(7);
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

std::int32_t RunDeflateBlock(bool& isLast) {
  isLast = ReadExtraBits(1) != 0;
  switch (ReadExtraBits(2)) {
    case BlockStored: return CopyStoredBlock();
    case BlockFixed: return DecodeFixedBlock();
    case BlockDynamic: return DecodeDynamicBlock();
    default: return StatusBadData;
  }
}

std::int32_t InflateEntry() {
  ResetInput();
  for (;;) {
    bool isLast = false;
    const std::int32_t status = RunDeflateBlock(isLast);
    if (status != StatusOk) return status;
    if (isLast) break;
  }
  return FlushWindow(Engine.WindowPos) ? StatusOk : StatusWriteFailed;
}
