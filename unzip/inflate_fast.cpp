// The fast symbol loop of inflate (inflate_fast.h) and the packed tables it decodes from.
//
// Design notes.
// - The loop decodes from a packed copy of the block's lists (32 bits per entry, built per block,
//   with wider first levels that resolve most longer codes in one lookup), and keeps the bit input
//   in a 64-bit local accumulator filled 8 bytes at a time. It stops only between symbols. There
//   the byte-wise input would hold exactly what the next literal/length lookup fetches (for every
//   list the decoder builds from valid data no read inside a symbol looks further ahead than that
//   lookup; other lists are not packed), so the loop gives back the whole bytes beyond that, and
//   BitBuffer, BitCount and InputPos stand where the byte-wise loop would have left them.
// - Matches never reach the window's end here (those are left to the byte-wise loop, which
//   flushes), and are copied in 8-byte words that may run past the match's end by up to 8 bytes,
//   which are put back afterwards.
// - The loop is a function of its own, out of line from the block loop that calls it: its loop
//   then has the registers to itself.

#include "unzip/inflate_fast.h"

#include <array>
#include <cstring>
#include <new>

#include "unzip/engine_state.h"
#include "unzip/unzip.h"

namespace {

// Window bytes a match of the fast path needs after its end (see CopyForwardWithRoom).
constexpr std::uint32_t FastCopyRoom = 8;

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
         static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24 |
         static_cast<std::uint64_t>(p[4]) << 32 | static_cast<std::uint64_t>(p[5]) << 40 |
         static_cast<std::uint64_t>(p[6]) << 48 | static_cast<std::uint64_t>(p[7]) << 56;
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
    if (e.Kind > HuffLinkBase && e.Kind != HuffKindInvalid) [[unlikely]] {
      const std::uint32_t width = e.Kind - HuffLinkBase;
      const std::uint32_t subAt = next;
      next += 1u << width;
      out[at + i] = subAt << 16 | width << 8 | PackedLink | e.CodeBits;
      PackTable(e.SubTable, 1u << width, out, subAt, next);
    } else {
      out[at + i] = PackEntry(e);
    }
  }
}

// Packs a list's first level of ownWidth bits as one of `width` bits at `at` (see the layout above),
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
    if (e.Kind <= HuffLinkBase || e.Kind == HuffKindInvalid) [[likely]] {
      const std::uint32_t entry = PackEntry(e);
      for (std::uint32_t r = 0; r < replicas; ++r) first[r * own + i] = entry;
      continue;
    }
    const std::uint32_t subWidth = e.Kind - HuffLinkBase;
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

}  // namespace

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

// The bit input is held in locals: `bits` (64 bits; those above `held` are 0 or the stream's next
// bits) and inPos, refilled to 56..63 bits before each symbol. On leaving, the whole bytes that the
// byte-wise input would not have fetched yet are given back to the input buffer:
// - between symbols, the byte-wise input holds what the next literal/length lookup fetches
//   (FastPathEntries says why nothing earlier reaches further), and at least what was held on
//   entry and not consumed since;
// - after the end-of-block code, what its last lookup fetched beyond the code.
std::int32_t DecodeFast(const PackedTables& t) {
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
