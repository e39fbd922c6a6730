// The decoder for shrunk entries: ZIP compression method 1 (shrinking; ZIP format note, section
// 5.1), a dynamic LZW with codes of 9 to 13 bits.
//
// Design. The code size grows only when the stream says so (control code 256, then 1), and the
// dictionary is never reset: on 256, 2 it is partially cleared, which frees its leaf codes; freed
// codes are reused lowest first. The stream has no end code: the compressed size, as a bit budget,
// ends it. The whole working set (dictionary, stack, staging area) lives in the engine's window,
// laid out as unshrink.h shows, so the decoder obtains no memory of its own. The prefix entries
// are signed 16-bit values at odd byte offsets: they are read and written with memcpy.
//
// Hostile input. A stream can name free codes, or make the dictionary inconsistent by adding a
// code whose prefix has been freed (and possibly reused, making its own prefix chain loop). The
// decoder checks while it walks a string: a free code inside a string, a free code named other
// than the one about to be added, and a string longer than the stack are all StatusBadData. Codes
// read are at most 13 bits, so every index stays inside the regions; the free list's links are
// checked whenever one is followed.

#include <algorithm>
#include <cstring>

#include "unzip/decoders.h"
#include "unzip/engine_state.h"
#include "unzip/output.h"
#include "unzip/unshrink.h"
#include "unzip/unzip.h"

static_assert(ShrinkPrefixOffset + 2 * (ShrinkLastCode - ShrinkFirstCode + 1) == ShrinkSuffixOffset);
static_assert(ShrinkSuffixOffset + (ShrinkLastCode - ShrinkFirstCode + 1) == ShrinkStackOffset);
static_assert(ShrinkStackOffset + ShrinkStackSize == WindowSize);

namespace {

// Module state of the decoder, meaningless outside a call of UnshrinkEntry: the head of the free
// list (8193 = the dictionary is full), the number of bytes in the staging area, and the high-water
// mark of the dictionary: every code above it is free, and those codes end the free list in
// increasing order, each linked to the next (as the reset links them), so that a partial clear
// need not look at them.
std::int16_t FreeHead;
std::int16_t StagingCount;
std::uint16_t HighWater;

// A prefix entry taken as unsigned 16 bits: a code in use holds 0 to 8191 (bits 13 to 15 clear); a
// free code holds minus 258..8193, that is 0xDFFF..0xFEFE, where bits 15 and 14 are both set. The
// partial clear marks a code in use that some code in use names as its prefix with bit 15.
constexpr std::uint16_t ParentMark = 0x8000;
constexpr std::uint16_t FreeTest = 0x4000;
constexpr std::uint16_t CodeBits = 0x1FFF;

// The regions of the dictionary in the window. Code reaching them through these pointers, fetched
// once, spares the compiler a reload of Engine.Window after every byte stored.
struct Regions {
  std::uint8_t* prefix;  // entry of code c at prefix + 2 * (c - 257)
  std::uint8_t* suffix;  // byte of code c at suffix[c - 257]
  std::uint8_t* stack;
};

inline Regions WindowRegions() {
  return {Engine.Window + ShrinkPrefixOffset, Engine.Window + ShrinkSuffixOffset, Engine.Window + ShrinkStackOffset};
}

inline std::uint16_t RawPrefix(const std::uint8_t* prefixes, std::uint16_t code) {
  std::uint16_t value;
  std::memcpy(&value, prefixes + 2 * (code - ShrinkFirstCode), sizeof value);
  return value;
}

inline void SetRawPrefix(std::uint8_t* prefixes, std::uint16_t code, std::uint16_t value) {
  std::memcpy(prefixes + 2 * (code - ShrinkFirstCode), &value, sizeof value);
}

// Appends count bytes to the staging area, flushing it each time it holds 767 bytes.
bool PutBytes(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t room = static_cast<std::size_t>(ShrinkStagingSize - StagingCount);
    const std::size_t step = std::min(room, count);
    std::memcpy(Engine.Window + StagingCount, bytes, step);
    StagingCount = static_cast<std::int16_t>(StagingCount + static_cast<std::int16_t>(step));
    bytes += step;
    count -= step;
    if (StagingCount == ShrinkStagingSize) {
      StagingCount = 0;
      if (!FlushWindow(ShrinkStagingSize)) return false;
    }
  }
  return true;
}

}  // namespace

std::int16_t ShrinkPrefix(std::uint16_t code) {
  return static_cast<std::int16_t>(RawPrefix(WindowRegions().prefix, code));
}

void SetShrinkPrefix(std::uint16_t code, std::int16_t value) {
  SetRawPrefix(WindowRegions().prefix, code, static_cast<std::uint16_t>(value));
}

std::int16_t ShrinkFreeHead() { return FreeHead; }

std::int16_t ShrinkStagingCount() { return StagingCount; }

void ResetShrinkDictionary() {
  std::memset(Engine.Window, 0, WindowSize);
  for (std::uint16_t code = ShrinkFirstCode; code <= ShrinkLastCode; ++code) {
    SetShrinkPrefix(code, static_cast<std::int16_t>(-(code + 1)));
  }
  FreeHead = static_cast<std::int16_t>(ShrinkFirstCode);
  StagingCount = 0;
  HighWater = ShrinkControlCode;
}

bool AddShrinkCode(std::int16_t prefix, std::uint8_t suffix) {
  if (FreeHead == ShrinkListEnd) return true;  // full: nothing is added
  if (FreeHead < static_cast<std::int16_t>(ShrinkFirstCode) || FreeHead > ShrinkListEnd) return false;
  const auto code = static_cast<std::uint16_t>(FreeHead);
  // The head's entry links to the next free code, which lies above it, up to the list's end.
  const std::int32_t next = -static_cast<std::int32_t>(ShrinkPrefix(code));
  if (next <= code || next > ShrinkListEnd) return false;
  FreeHead = static_cast<std::int16_t>(next);
  if (code > HighWater) HighWater = code;
  const Regions regions = WindowRegions();
  SetRawPrefix(regions.prefix, code, static_cast<std::uint16_t>(prefix));
  regions.suffix[code - ShrinkFirstCode] = suffix;
  return true;
}

bool UnshrinkPutByte(std::uint8_t b) {
  Engine.Window[StagingCount] = b;
  StagingCount = static_cast<std::int16_t>(StagingCount + 1);
  if (StagingCount < ShrinkStagingSize) return true;
  StagingCount = 0;
  return FlushWindow(ShrinkStagingSize);
}

bool UnshrinkFlush() { return FlushWindow(static_cast<std::uint16_t>(StagingCount)); }

// The scan covers every code 257 to the high-water mark, not only the codes below the free-list
// head. Below the head every code is in use, but after an earlier partial clear codes in use can
// also lie above it, among the freed codes not yet reused. A scan limited to the codes below the
// head would leave those codes' leaves in place and, worse, free codes that only they name as their
// prefix, so that a later string built on such a code would decode wrongly. Scanning every code
// that can be in use frees exactly the leaf codes of the whole dictionary, which is what a partial
// clear of the format means, and rebuilds the free list from all free codes in increasing order.
// The codes above the mark are free and already linked in order: the list's tail.
//
// The mark comes down to the highest code still in use, so a clear costs the span of the codes in
// use, not the whole dictionary: a stream of nothing but clears (18 bits each) costs no more than
// its reading.
void PartialClear() {
  std::uint8_t* const prefixes = WindowRegions().prefix;
  const std::uint16_t last = HighWater;
  // Mark every code in use that a code in use names as its prefix. A free code named as a prefix
  // (an inconsistent dictionary) stays free; a string that reaches it is refused when decoded.
  for (std::uint16_t code = ShrinkFirstCode; code <= last; ++code) {
    const std::uint16_t entry = RawPrefix(prefixes, code);
    if ((entry & FreeTest) != 0) continue;  // free
    const auto parent = static_cast<std::uint16_t>(entry & CodeBits);
    if (parent < ShrinkFirstCode) continue;  // a byte (or the control code), not a dictionary code
    const std::uint16_t parentEntry = RawPrefix(prefixes, parent);
    if ((parentEntry & FreeTest) == 0) SetRawPrefix(prefixes, parent, static_cast<std::uint16_t>(parentEntry | ParentMark));
  }
  // Free the unmarked codes in use (the leaves) and link them with the codes that were free
  // already into one list, lowest first; the marked codes get their plain prefix back.
  // The tail above the mark: the code after it, or the list's end.
  const auto tail = static_cast<std::int16_t>(last + 1);
  std::int16_t head = tail;
  std::uint16_t previous = 0;
  std::uint16_t highestInUse = ShrinkControlCode;
  for (std::uint16_t code = ShrinkFirstCode; code <= last; ++code) {
    const std::uint16_t entry = RawPrefix(prefixes, code);
    if ((entry & FreeTest) == 0 && (entry & ParentMark) != 0) {
      SetRawPrefix(prefixes, code, static_cast<std::uint16_t>(entry & CodeBits));
      highestInUse = code;
      continue;
    }
    if (previous == 0) {
      head = static_cast<std::int16_t>(code);
    } else {
      SetRawPrefix(prefixes, previous, static_cast<std::uint16_t>(-static_cast<std::int32_t>(code)));
    }
    previous = code;
  }
  if (previous != 0) SetRawPrefix(prefixes, previous, static_cast<std::uint16_t>(-static_cast<std::int32_t>(tail)));
  FreeHead = head;
  HighWater = highestInUse;
}

std::int32_t UnshrinkEntry() {
  // Without the compressed size there is no bit budget to end the stream.
  if (Engine.CompressedSize == DeferredSizeMarker) return StatusUnsupported;
  ResetInput();
  ResetShrinkDictionary();

  std::uint8_t codeSize = ShrinkMinCodeSize;
  const auto readCode = [&]() { return static_cast<std::uint16_t>(ReadBits(codeSize)); };

  const Regions regions = WindowRegions();
  std::uint8_t* const stack = regions.stack;
  std::uint8_t* const staging = Engine.Window;

  // The first code is a literal.
  std::uint16_t oldCode = readCode();
  auto finalByte = static_cast<std::uint8_t>(oldCode);
  if (!UnshrinkPutByte(finalByte)) return StatusWriteFailed;
  // The budget in bits, formed in 64 bits on both paths: from a compressed size of 256 MiB on,
  // eight times the size no longer fits 32 bits.
  std::int64_t budget = std::int64_t{Engine.CompressedSize} * 8 - 9;

  while (!Engine.AbortRequested && codeSize <= budget) {
    // Past the end of the input every bit is meaningless: stop, and let the CRC judge.
    if (Engine.InputExhausted) break;
    const std::uint16_t code = readCode();
    budget -= codeSize;

    if (code == ShrinkControlCode) {
      const std::uint16_t argument = readCode();
      budget -= codeSize;
      if (argument == ShrinkGrowCodeSize) {
        if (codeSize == ShrinkMaxCodeSize) return StatusBadData;
        ++codeSize;
      } else if (argument == ShrinkPartialClear) {
        PartialClear();
      } else {
        return StatusBadData;
      }
      continue;
    }

    if (code < ShrinkControlCode) {
      finalByte = static_cast<std::uint8_t>(code);
      if (!UnshrinkPutByte(finalByte)) return StatusWriteFailed;
    } else {
      int top = ShrinkStackSize;  // the stack holds stack[top .. 8192]
      std::uint16_t walk = code;
      if (static_cast<std::int16_t>(RawPrefix(regions.prefix, code)) < 0) {
        // A free code: only the one about to be added can be named (its string is the old
        // code's string followed by that string's first byte).
        if (code != static_cast<std::uint16_t>(FreeHead)) return StatusBadData;
        stack[--top] = finalByte;
        walk = oldCode;
      }
      while (walk > ShrinkControlCode) {
        if (walk > ShrinkLastCode) return StatusBadData;
        const auto prefix = static_cast<std::int16_t>(RawPrefix(regions.prefix, walk));
        if (prefix < 0) return StatusBadData;  // a free code inside a string
        if (top == 0) return StatusBadData;    // longer than the stack: the prefix chain loops
        stack[--top] = regions.suffix[walk - ShrinkFirstCode];
        walk = static_cast<std::uint16_t>(prefix);
      }
      finalByte = static_cast<std::uint8_t>(walk);
      const auto stacked = static_cast<std::size_t>(ShrinkStackSize - top);
      const int staged = StagingCount;
      if (staged + 1 + static_cast<int>(stacked) < ShrinkStagingSize) {
        // The usual case: the string fits in the staging area without filling it.
        std::uint8_t* const out = staging + staged;
        out[0] = finalByte;
        std::memcpy(out + 1, stack + top, stacked);
        StagingCount = static_cast<std::int16_t>(staged + 1 + static_cast<int>(stacked));
      } else {
        if (!UnshrinkPutByte(finalByte)) return StatusWriteFailed;
        if (!PutBytes(stack + top, stacked)) return StatusWriteFailed;
      }
    }

    if (!AddShrinkCode(static_cast<std::int16_t>(oldCode), finalByte)) return StatusBadData;
    oldCode = code;
  }

  if (Engine.AbortRequested) return StatusAborted;
  return UnshrinkFlush() ? StatusOk : StatusWriteFailed;
}
