// The decoder for reduced entries: ZIP compression methods 2 to 5 (reducing with compression
// factor 1 to 4, factor = method - 1; ZIP format note, section 5.2).
//
// Design. The format has two layers, decoded here in one pass:
// - Outer layer: every byte is coded relative to the byte before it (L), through L's follower set,
//   a list of up to 63 likely successors sent at the start of the data. A flag bit 0 and a short
//   index pick a follower; a flag bit 1 (or an empty set, with no flag bit) is followed by the
//   byte's 8 plain bits.
// - Inner layer: the byte stream so obtained is an escape code. The byte 144 introduces either a
//   literal 144 (144, 0) or a back-reference (144, V, [extra length byte], low distance byte):
//   the compression factor decides how V splits into length bits and high distance bits.
// The dictionary is the first 16384 bytes of the engine's window, a ring written through
// PutRingByte and CopyRingMatch (output.h), which flush it each time it fills; the compressed
// stream never reaches further back than 4096 bytes. The only memory obtained is the 32768-byte
// follower table, once per entry.
//
// The decoder cannot meet invalid data: every bit pattern decodes to some bytes, and the CRC-32
// judges the result. It stops when the entry's uncompressed size is produced, when the input is
// exhausted, or when the host asks for an abort.

#include <array>
#include <memory>

#include "unzip/decoders.h"
#include "unzip/engine_state.h"
#include "unzip/output.h"
#include "unzip/unreduce.h"
#include "unzip/unzip.h"

namespace {

// FollowerIndexBitsTable[n]: see FollowerIndexBits.
constexpr std::array<std::uint8_t, 256> MakeFollowerIndexBits() {
  std::array<std::uint8_t, 256> bits{};
  bits[0] = 8;
  for (int n = 1; n < 256; ++n) {
    int width = 1;
    while ((1 << width) < n) ++width;  // bits needed for n - 1, at least 1
    bits[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(width);
  }
  return bits;
}
constexpr std::array<std::uint8_t, 256> FollowerIndexBitsTable = MakeFollowerIndexBits();
static_assert(FollowerIndexBitsTable[1] == 1 && FollowerIndexBitsTable[2] == 1 && FollowerIndexBitsTable[3] == 2);
static_assert(FollowerIndexBitsTable[32] == 5 && FollowerIndexBitsTable[33] == 6 && FollowerIndexBitsTable[63] == 6);

// Module state of the decoder: the follower counts of the current entry (0 to 63 each) and its
// compression factor (1 to 4). Meaningless outside a call of UnreduceEntry.
std::uint8_t FollowerCounts[256];
std::uint16_t Factor;

// A field of at most 8 bits.
inline std::uint8_t ReadByteBits(std::uint8_t n) { return static_cast<std::uint8_t>(ReadBits(n)); }

// The outer layer: the next byte of the escape stream, coded in the follower set of last.
inline std::uint8_t ReadCodedByte(const std::uint16_t* followers, std::uint8_t last) {
  const std::uint8_t count = FollowerCounts[last];
  if (count == 0) return ReadByteBits(8);
  if (ReadBits(1) != 0) return ReadByteBits(8);
  // count <= 63, so the index has at most 6 bits and stays inside the row of 64 entries.
  const std::uint8_t index = ReadByteBits(FollowerIndexBitsTable[count]);
  return static_cast<std::uint8_t>(followers[last * FollowerRowLength + index]);
}

}  // namespace

std::uint8_t FollowerIndexBits(std::uint8_t count) { return FollowerIndexBitsTable[count]; }

std::uint8_t FollowerCount(std::uint8_t x) { return FollowerCounts[x]; }

void LoadFollowerSets(std::uint16_t* followers) {
  for (int x = 255; x >= 0; --x) {
    const std::uint8_t count = ReadByteBits(6);
    FollowerCounts[x] = count;
    std::uint16_t* row = followers + x * FollowerRowLength;
    for (int i = 0; i < count; ++i) row[i] = ReadByteBits(8);
  }
}

std::int32_t UnreduceEntry(std::uint16_t method) {
  if (method < MethodReduced1 || method > MethodReduced4) return StatusUnsupported;

  Engine.InputExhausted = false;
  ResetInput();

  std::uint8_t* const window = Engine.Window;
  std::uint32_t w = 0;  // write position in the dictionary, 0 to 16383 between bytes
  bool wrapped = false;
  std::int64_t remaining = Engine.UncompressedSize;
  std::uint8_t last = 0;  // the last byte read from the outer layer
  int state = 0;  // 0: plain, 1: after the escape, 2: extra length byte due, 3: distance byte due
  std::uint32_t argument = 0;  // V, the byte after the escape
  std::uint32_t length = 0;  // Len

  const auto followers = std::make_unique<std::uint16_t[]>(FollowerTableEntries);  // zero-filled
  Factor = static_cast<std::uint16_t>(method - 1);
  const std::uint32_t lengthMask = ReduceLengthMask[Factor];
  const std::uint32_t distShift = ReduceDistShift[Factor];
  const std::uint32_t distMask = ReduceDistMask[Factor];

  LoadFollowerSets(followers.get());

  // Stores one byte; false when the flush of a full dictionary failed.
  const auto output = [&](std::uint8_t byte) {
    --remaining;
    return PutRingByte(byte, window, w, ReduceDictionarySize, wrapped);
  };

  // The back-reference: length + 3 bytes (at most 385) from distance back. The whole copy is
  // written even where it runs past the uncompressed size.
  const auto copy = [&](std::uint32_t distance) {
    const std::uint32_t n = length + 3;
    remaining -= static_cast<std::int32_t>(n);
    return CopyRingMatch(distance, n, window, w, ReduceDictionarySize, wrapped);
  };

  while (remaining > 0 && !Engine.InputExhausted) {
    // Reduced entries honour an abort like the other decoders: the bytes held are dropped.
    if (Engine.AbortRequested) return StatusAborted;
    const std::uint8_t c = ReadCodedByte(followers.get(), last);
    last = c;
    bool ok = true;
    switch (state) {
      case 0:
        if (c == ReduceEscape) {
          state = 1;
        } else {
          ok = output(c);
        }
        break;
      case 1:
        if (c == 0) {
          ok = output(ReduceEscape);
          state = 0;
        } else {
          argument = c;
          length = argument & lengthMask;
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default:
        ok = copy(((argument >> distShift) & distMask) * 256 + c + 1);
        state = 0;
        break;
    }
    if (!ok) return StatusWriteFailed;
  }

  return FlushWindow(static_cast<std::uint16_t>(w)) ? StatusOk : StatusWriteFailed;
}
