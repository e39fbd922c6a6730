// Inflate: the decoder for method 8 (deflate, RFC 1951).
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
//   a time, through the table lists. The fast path runs while at least 8 input bytes remain in the
//   buffer and the window is not about to fill: it decodes from a packed copy of the block's lists
//   (32 bits per entry, built per block, with wider first levels that resolve most longer codes in
//   one lookup), keeps the bit input in a 64-bit local accumulator filled 8 bytes at a time, writes
//   straight into the window, and never refills or flushes. It stops only between symbols. There
//   the byte-wise input would hold exactly what the next literal/length lookup fetches (for every
//   list the decoder builds from valid data no read inside a symbol looks further ahead than that
//   lookup; other lists are decoded byte-wise), so the fast path gives back the whole bytes beyond
//   that, and BitBuffer, BitCount and InputPos stand where the byte-wise path would have left them.
//   Near the edges, and for any symbol it does not take (an invalid code, a match that reaches the
//   window's end), the byte-wise path takes over.
// - Matches are copied in chunks that end at the window's end or at the source's wrap. A chunk
//   whose source ends before its destination is one block move; a source at or after the
//   destination (a wrap back to older data) moves like a block move too, since a front-to-back
//   copy reads each byte before it is overwritten; only a true overlap (distance shorter than the
//   length) repeats the bytes just written.

#include "unzip/inflate.h"

#include <array>
#include <cstring>
#include <new>

#include "unzip/decoders.h"
#include "unzip/engine_state.h"
#include "unzip/output.h"
#include "unzip/unzip.h"

namespace {

// A symbol loop step that decoded a literal or a match and wants the next symbol.
constexpr std::int32_t KeepDecoding = 0x100;
// The fast path stopped at a symbol that the byte-wise path is to read (and report).
constexpr std::int32_t SymbolLeftToByteWise = 0x101;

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

// The fast path's copy: as CopyForward, but needs 8 bytes of window after the match, so that the
// copy may move whole 8-byte words past the match's end (a distance of 8 or more then takes one
// branch-free step per 8 bytes). Those bytes are put back afterwards: read first and restored when
// they hold older output (wrapped), else set to the zeros they held, which spares reading bytes
// the previous match may have just written.
inline void CopyForwardWithRoom(std::uint8_t* dst, std::uint32_t distance, std::uint32_t n, bool wrapped) {
  if (distance >= 2 && distance < 8) {
    CopyForward(dst, distance, n);
    return;
  }
  std::uint8_t* const end = dst + n;
  std::uint8_t after[8] = {};
  if (wrapped) std::memcpy(after, end, 8);
  if (distance == 1) {
    // A run of one byte, stored 8 at a time.
    const std::uint64_t run = 0x0101010101010101u * dst[-1];
    do {
      std::memcpy(dst, &run, 8);
      dst += 8;
    } while (dst < end);
  } else {
    const std::uint8_t* src = dst - distance;
    do {
      std::memcpy(dst, src, 8);  // all 8 bytes read lie before dst: written already
      dst += 8;
      src += 8;
    } while (dst < end);
  }
  std::memcpy(end, after, 8);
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
// The fast path writes up to 4 literals per step, and leaves a match that would reach the
// window's end to the byte-wise path, which flushes the window: it never fills the window itself.
constexpr std::uint32_t FastLiteralRun = 4;
constexpr std::uint32_t FastWindowLimit = WindowSize - FastLiteralRun;
// Window bytes a match of the fast path needs after its end (see CopyForwardWithRoom).
constexpr std::uint32_t FastCopyRoom = 8;

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
         static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24 |
         static_cast<std::uint64_t>(p[4]) << 32 | static_cast<std::uint64_t>(p[5]) << 40 |
         static_cast<std::uint64_t>(p[6]) << 48 | static_cast<std::uint64_t>(p[7]) << 56;
}

inline bool FastPathFits() {
  return Engine.InputLast + 1 - Engine.InputPos >= FastInputBytes && Engine.WindowPos < FastWindowLimit;
}

// Entries of a table list, all tables together; 0 when one of them is wider than maxWidth.
std::uint32_t ListEntries(const HuffEntry* list, std::uint32_t maxWidth) {
  std::uint32_t total = 0;
  for (const HuffEntry* t = list; t != nullptr; t = (t - 1)->SubTable) {
    const std::uint32_t count = (t - 1)->Value;
    if (count == 0 || count > (1u << maxWidth)) return 0;
    total += count;
  }
  return total;
}

// Whether the fast path may decode with these lists.
// - The byte-wise input fetches a byte at the first read that needs it; the fast path fetches 8 at
//   a time and must know, when it leaves, how many of them the byte-wise input would hold. It
//   leaves only between symbols, where the next read is the literal/length lookup of literalBits
//   bits. That read reaches at least as far as every earlier read when no read inside a symbol
//   looks more than literalBits + 1 bits ahead of where it stands (every code consumes at least
//   one bit before the next symbol starts): so the distance lookup and every subtable must be at
//   most literalBits + 1 bits wide. With the decoder's widths they are (9 and 6 with subtables of
//   at most 6 and 9 bits over 15-bit codes; 7 and 5 with subtables of 1 and 2 bits for the fixed
//   codes), unless a literal/length code of few symbols gets a narrow first level, or a distance
//   code whose codes are all long a wide one.
// - The packed copy of both lists must have fewer than 65536 entries (it always has far fewer).
// Other lists are decoded byte-wise.
std::uint32_t FastPathEntries(const HuffEntry* literalTables, const HuffEntry* distanceTables, std::int32_t literalBits,
                              std::int32_t distanceBits) {
  if (literalTables == nullptr || distanceBits > literalBits + 1) return 0;
  const auto reach = static_cast<std::uint32_t>(literalBits) + 1;
  const std::uint32_t literal = ListEntries(literalTables, reach);
  const std::uint32_t distance = distanceTables == nullptr ? 0 : ListEntries(distanceTables, reach);
  if (literal == 0 || (distanceTables != nullptr && distance == 0) || literal + distance > 0xFFFF) return 0;
  return literal + distance;
}

// A block's two lists packed for the fast path into one array of 32-bit entries: the literal/
// length first level, then the distance first level, then the subtables. The first levels are
// always PackedLiteralBits and PackedDistanceBits wide, at least as wide as the lists' own: each
// entry stands for the entry of the list's first level its low bits index, or, behind a link, for
// the subtable entry the next bits index when those bits alone determine it. So most codes longer
// than the list's first level take one lookup, and the loop's masks are constants. An entry is:
//   bits 0-5   bits to drop: for a symbol its code and the extra bits of a length or a distance
//              (at most 15 + 13); for a link the width of the table that holds it
//   bit 6      a literal; bits 16-23 its byte
//   bit 7      a link: bits 8-11 the subtable's width, bits 16-31 its place in the array
//   bit 12     the end of block
//   bit 13     an invalid code
//   bits 8-11  for a length or a distance: its code's own bits, where the extra bits start
//   bits 16-31 for a length or a distance: its base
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

constexpr std::uint32_t PackedLiteralBits = 10;
constexpr std::uint32_t PackedDistanceBits = 8;

constexpr std::uint32_t PackedDropMask = 0x3F;  // also what a 64-bit shift takes of its count
constexpr std::uint32_t PackedLiteral = 0x40;
constexpr std::uint32_t PackedLink = 0x80;
constexpr std::uint32_t PackedEndOfBlock = 0x1000;
constexpr std::uint32_t PackedInvalid = 0x2000;

// How an entry of each Kind is packed, other than a link: (Value << 16 | CodeBits << 8) & high,
// or'ed with (CodeBits + add) & low and with flag. Looked up rather than branched on: in a table's
// index order literals, lengths and the other kinds follow each other at random.
struct KindPacking {
  std::uint32_t high;
  std::uint32_t add;
  std::uint32_t low;
  std::uint32_t flag;
};
constexpr std::array<KindPacking, 256> MakeKindPackings() {
  std::array<KindPacking, 256> p{};
  for (std::uint32_t kind = 0; kind < 256; ++kind) {
    if (kind < HuffKindEndOfBlock) {
      p[kind] = {0xFFFFFF00u, kind, 0xFFu, 0};  // a length or a distance: base, code bits, all bits
    } else if (kind == HuffKindEndOfBlock) {
      p[kind] = {0, 0, 0xFFu, PackedEndOfBlock};
    } else if (kind == HuffKindLiteral) {
      p[kind] = {0xFFFF0000u, 0, 0xFFu, PackedLiteral};
    } else {
      p[kind] = {0, 0, 0, PackedInvalid};  // links are packed by PackTable
    }
  }
  return p;
}
constexpr std::array<KindPacking, 256> KindPackings = MakeKindPackings();

inline std::uint32_t PackEntry(const HuffEntry& e) {
  const KindPacking& p = KindPackings[e.Kind];
  const std::uint32_t bits = e.CodeBits;
  return ((static_cast<std::uint32_t>(e.Value) << 16 | bits << 8) & p.high) | ((bits + p.add) & p.low) | p.flag;
}

// Packs a table of `count` entries at `at`; its subtables go to `next` onwards, depth first (each
// subtable has exactly one link to it).
void PackTable(const HuffEntry* table, std::uint32_t count, std::uint32_t* out, std::uint32_t at, std::uint32_t& next) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const HuffEntry& e = table[i];
    if (e.Kind > HuffKindLiteral && e.Kind != HuffKindInvalid) [[unlikely]] {
      const std::uint32_t width = e.Kind - HuffKindLiteral;
      const std::uint32_t subAt = next;
      next += 1u << width;
      out[at + i] = subAt << 16 | width << 8 | PackedLink | e.CodeBits;
      PackTable(e.SubTable, 1u << width, out, subAt, next);
    } else {
      out[at + i] = PackEntry(e);
    }
  }
}

// Packs a list's first level of ownWidth bits as one of `width` bits at `at` (see PackedTables),
// its subtables from `next` onwards. A link's subtable entry replaces it where the bits past the
// first level determine that entry: it is a symbol whose code ends within them. Links to deeper
// tables and the end of block (whose lookahead the fast path takes from the table that holds it)
// stay behind their link.
void PackFirstLevel(const HuffEntry* table, std::uint32_t ownWidth, std::uint32_t width, std::uint32_t* out,
                    std::uint32_t at, std::uint32_t& next) {
  const std::uint32_t own = 1u << ownWidth;
  const std::uint32_t replicas = 1u << (width - ownWidth);
  const std::uint32_t known = width - ownWidth;  // subtable index bits the wide index holds
  std::uint32_t* const first = out + at;
  for (std::uint32_t i = 0; i < own; ++i) {
    const HuffEntry& e = table[i];
    if (e.Kind <= HuffKindLiteral || e.Kind == HuffKindInvalid) [[likely]] {
      const std::uint32_t entry = PackEntry(e);
      for (std::uint32_t r = 0; r < replicas; ++r) first[r * own + i] = entry;
      continue;
    }
    const std::uint32_t subWidth = e.Kind - HuffKindLiteral;
    const std::uint32_t subAt = next;
    next += 1u << subWidth;
    PackTable(e.SubTable, 1u << subWidth, out, subAt, next);
    const std::uint32_t link = subAt << 16 | subWidth << 8 | PackedLink | e.CodeBits;
    const std::uint32_t* const sub = out + subAt;
    const std::uint32_t subMask = (1u << subWidth) - 1;
    for (std::uint32_t r = 0; r < replicas; ++r) {
      const std::uint32_t s = sub[r & subMask];
      std::uint32_t merged = link;
      if ((s & PackedLiteral) != 0) {
        if ((s & PackedDropMask) <= known) merged = s + ownWidth;
      } else if ((s & (PackedLink | PackedEndOfBlock | PackedInvalid)) == 0) {
        if (((s >> 8) & 0xF) <= known) merged = s + ownWidth + (ownWidth << 8);  // code bits and drop
      }
      first[r * own + i] = merged;
    }
  }
}

// Packs both lists, or leaves `entries` empty when the fast path cannot take them (or the
// allocation fails: the byte-wise path then decodes the block alike).
void PackTables(PackedTables& t, const HuffEntry* literalTables, const HuffEntry* distanceTables,
                std::int32_t literalBits, std::int32_t distanceBits) {
  const std::uint32_t listed = FastPathEntries(literalTables, distanceTables, literalBits, distanceBits);
  if (listed == 0) return;
  const auto ownLiteral = static_cast<std::uint32_t>(literalBits);
  const auto ownDistance = static_cast<std::uint32_t>(distanceBits);
  t.withDistances = distanceTables != nullptr;
  // Lists wider than the packed first levels are left to the byte-wise path (only a distance code
  // whose codes are all long has one).
  if (ownLiteral > PackedLiteralBits || (t.withDistances && ownDistance > PackedDistanceBits)) return;
  t.literalBits = ownLiteral;
  const std::uint32_t total = listed + ((1u << PackedLiteralBits) - (1u << ownLiteral)) +
                              (t.withDistances ? (1u << PackedDistanceBits) - (1u << ownDistance) : 0);
  if (total > 0xFFFF) return;
  t.entries = new (std::nothrow) std::uint32_t[total];
  if (t.entries == nullptr) return;
  std::uint32_t next = 1u << PackedLiteralBits;
  t.distanceStart = next;
  if (t.withDistances) next += 1u << PackedDistanceBits;
  PackFirstLevel(literalTables, ownLiteral, PackedLiteralBits, t.entries, 0, next);
  if (t.withDistances) PackFirstLevel(distanceTables, ownDistance, PackedDistanceBits, t.entries, t.distanceStart, next);
}

// The value of a packed length or distance entry: its base plus its extra bits.
inline std::uint32_t PackedValueWithExtra(std::uint32_t entry, std::uint64_t bits) {
  const std::uint32_t symbolBits = static_cast<std::uint32_t>(bits) & ((1u << (entry & PackedDropMask)) - 1);
  return (entry >> 16) + (symbolBits >> ((entry >> 8) & 0xF));
}

// Copies n bytes from src to dst, regions apart, in 8-byte steps; the last step ends exactly at n.
inline void CopyApart(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
  if (n < 8) {
    for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    return;
  }
  for (std::uint32_t i = 0; i + 8 < n; i += 8) std::memcpy(dst + i, src + i, 8);
  std::memcpy(dst + n - 8, src + n - 8, 8);
}

// Decodes symbols while FastPathFits holds. Returns KeepDecoding when it reached an edge,
// SymbolLeftToByteWise at a symbol it leaves to the byte-wise path (an invalid code, a length
// without distance codes, a match that reaches the window's end), StatusOk after the end-of-block
// code.
//
// The bit input is held in locals: `bits` (64 bits; those above `held` are 0 or the stream's next
// bits) and inPos, refilled to 56..63 bits before each symbol. On leaving, the whole bytes that the
// byte-wise input would not have fetched yet are given back to the input buffer:
// - between symbols, the byte-wise input holds what the next literal/length lookup fetches
//   (FastPathEntries says why nothing earlier reaches further), and at least what was held on
//   entry and not consumed since;
// - after the end-of-block code, what its last lookup fetched beyond the code.
// Kept out of line: its loop then has the registers to itself.
[[gnu::noinline]] std::int32_t DecodeFast(const PackedTables& t) {
  const std::uint8_t* const input = Engine.InputBuffer;
  const std::uint8_t* const entryIn = input + Engine.InputPos;
  const std::uint8_t* in = entryIn;
  // The last place a refill may read 8 bytes at (FastPathFits holds on entry: it is not before in).
  const std::uint8_t* const inLimit = input + (Engine.InputLast + 1 - FastInputBytes);
  std::uint64_t bits = Engine.BitBuffer;
  std::uint32_t held = Engine.BitCount;
  std::uint8_t* const window = Engine.Window;
  std::uint8_t* out = window + Engine.WindowPos;
  std::uint8_t* const outLimit = window + FastWindowLimit;
  const std::uint32_t* const table = t.entries;
  const std::uint32_t* const distanceTable = t.entries + t.distanceStart;
  constexpr std::uint64_t litMask = (std::uint64_t{1} << PackedLiteralBits) - 1;
  constexpr std::uint64_t distMask = (std::uint64_t{1} << PackedDistanceBits) - 1;
  std::int32_t status = KeepDecoding;
  std::uint32_t lookahead = t.literalBits;  // bits past the stop the byte-wise input has fetched for
  const bool wrapped = Engine.WindowWrapped;  // the loop never flushes

  auto drop = [&](std::uint32_t entry) {
    bits >>= entry & PackedDropMask;
    held -= entry & PackedDropMask;
  };
  // Refill to 56..63 bits. The 8 bytes read all land in `bits` (those above `held` too), and a
  // symbol takes at most 48 of them: after a symbol at least 16 bits in `bits` are the stream's, so
  // the next lookup may come before the next refill. Bits of a byte only partly taken are taken
  // again identically.
  auto refill = [&] {
    bits |= LoadLittleEndian64(in) << held;
    in += (63 - held) >> 3;
    held |= 56;
  };
  // From a link entry to the final entry of the code; width becomes the last table's width.
  auto follow = [&](std::uint32_t entry, std::uint32_t& width) {
    do {
      drop(entry);
      width = (entry >> 8) & 0xF;
      entry = table[(entry >> 16) + (static_cast<std::uint32_t>(bits) & ((1u << width) - 1))];
    } while ((entry & PackedLink) != 0);
    return entry;
  };

  refill();
  std::uint32_t entry = table[bits & litMask];
  for (;;) {
    const std::uint64_t symbolBits = bits;  // to step back to this symbol's start
    const std::uint32_t symbolHeld = held;

    if ((entry & PackedLiteral) != 0) {
      // Up to four literals of the first level (at most 4 x 9 bits) on one refill.
      for (std::uint32_t n = 0;;) {
        drop(entry);
        *out++ = static_cast<std::uint8_t>(entry >> 16);
        entry = table[bits & litMask];
        if (++n == FastLiteralRun || (entry & PackedLiteral) == 0) break;
      }
    } else {
      std::uint32_t width = t.literalBits;
      if ((entry & PackedLink) != 0) entry = follow(entry, width);
      if ((entry & PackedLiteral) != 0) {
        drop(entry);
        *out++ = static_cast<std::uint8_t>(entry >> 16);
        entry = table[bits & litMask];
      } else {
        if ((entry & (PackedEndOfBlock | PackedInvalid)) != 0 || !t.withDistances) {
          if ((entry & PackedEndOfBlock) != 0) {
            drop(entry);
            lookahead = width - (entry & PackedDropMask);
            status = StatusOk;
            break;
          }
          bits = symbolBits;  // the byte-wise path reads this symbol again and reports it
          held = symbolHeld;
          status = SymbolLeftToByteWise;
          break;
        }

        // Length: base and extra bits.
        const std::uint32_t length = PackedValueWithExtra(entry, bits) & 0xFFFF;
        drop(entry);

        // Distance code and extra bits.
        entry = distanceTable[bits & distMask];
        if ((entry & PackedLink) != 0) {
          std::uint32_t distanceWidth = PackedDistanceBits;
          entry = follow(entry, distanceWidth);
        }
        const auto pos = static_cast<std::uint32_t>(out - window);
        if ((entry & PackedInvalid) != 0 || pos + length + FastCopyRoom > WindowSize) {
          // An invalid code, or a match that the byte-wise path copies and then flushes the window.
          bits = symbolBits;
          held = symbolHeld;
          status = SymbolLeftToByteWise;
          break;
        }
        const std::uint32_t distance = PackedValueWithExtra(entry, bits);
        drop(entry);
        entry = table[bits & litMask];  // the next symbol's, while the match is copied

        if (distance <= pos) {
          CopyForwardWithRoom(out, distance, length, wrapped);
        } else {
          // The source wraps to the window's older end (or lies before the first byte written).
          const std::uint32_t source = pos + WindowSize - distance;
          if (source + length <= WindowSize && source >= pos + length) {
            CopyApart(out, window + source, length);
          } else {
            // The source crosses the window's end or reaches the bytes being written: front to
            // back, byte by byte (pos + length is below WindowSize: the destination does not wrap).
            for (std::uint32_t i = 0; i < length; ++i) out[i] = window[(source + i) & (WindowSize - 1)];
          }
        }
        out += length;
      }
    }
    if (in > inLimit || out >= outLimit) break;
    refill();
  }

  // Bits the byte-wise input holds: the lookahead, or what is left of the bits held on entry, and
  // then up to the next whole byte.
  const auto fromEntry = static_cast<std::int32_t>(held) - 8 * static_cast<std::int32_t>(in - entryIn);
  const std::uint32_t least =
      fromEntry > static_cast<std::int32_t>(lookahead) ? static_cast<std::uint32_t>(fromEntry) : lookahead;
  const std::uint32_t keep = least + ((held - least) & 7);
  // keep and held differ by whole bytes. Usually the registers hold more than the byte-wise input
  // would, and those bytes go back; right after a match that took nearly every held bit, they hold
  // less than the next lookup fetches, and the input moves on by the bytes it would have fetched
  // (the last refill put their bits in `bits` already). Signed: an unsigned difference would wrap.
  const std::int32_t surplusBytes = (static_cast<std::int32_t>(held) - static_cast<std::int32_t>(keep)) / 8;
  in -= surplusBytes;
  Engine.BitBuffer = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << keep) - 1));
  Engine.BitCount = static_cast<std::uint8_t>(keep);
  Engine.InputPos = static_cast<std::int16_t>(in - input);
  Engine.WindowPos = static_cast<std::uint16_t>(out - window);
  return status;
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

// The bit input in locals, for the dynamic header's many small fields: EnsureBits and ConsumeBits
// to the letter (the same bytes taken at the same reads, RefillInput called where EnsureBits would
// call it, with Engine's fields up to date for it), without a store and reload of Engine's fields
// at every step. The fields are written back before each refill and when the reader leaves scope.
struct HeldBits {
  std::uint32_t bits = Engine.BitBuffer;
  std::uint32_t count = Engine.BitCount;
  std::int32_t pos = Engine.InputPos;

  HeldBits() = default;
  HeldBits(const HeldBits&) = delete;
  HeldBits& operator=(const HeldBits&) = delete;
  ~HeldBits() { Store(); }

  void Store() const {
    Engine.BitBuffer = bits;
    Engine.BitCount = static_cast<std::uint8_t>(count);
    Engine.InputPos = static_cast<std::int16_t>(pos);
  }
  void Ensure(std::uint32_t n) {
    while (count < n) {
      if (pos > Engine.InputLast) {
        Store();
        RefillInput();
        bits = Engine.BitBuffer;
        count = Engine.BitCount;
        pos = Engine.InputPos;
      }
      bits |= static_cast<std::uint32_t>(Engine.InputBuffer[pos++]) << count;
      count += 8;
    }
  }
  void Consume(std::uint32_t n) {
    bits >>= n;
    count -= n;
  }
  std::uint32_t Read(std::uint32_t n) {
    Ensure(n);
    const std::uint32_t value = bits & LowBitMask[n];
    Consume(n);
    return value;
  }
};

// Releases a table list when it leaves scope.
struct TableListOwner {
  HuffEntry* list = nullptr;
  TableListOwner() = default;
  TableListOwner(const TableListOwner&) = delete;
  TableListOwner& operator=(const TableListOwner&) = delete;
  ~TableListOwner() { ReleaseHuffmanTables(list); }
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
  HeldBits in;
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
    const HuffEntry& e = codeLength.list[in.bits & LowBitMask[codeLengthBits]];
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
  isLast = ReadExtraBits(1) != 0;
  switch (ReadExtraBits(2)) {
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
