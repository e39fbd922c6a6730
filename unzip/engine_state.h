// The engine's working state and its compressed-input side.
//
// EngineState is the one process-wide record of the extraction engine: every operation reads and
// writes its fields directly. This header also holds the bit input through which the decoders read
// the entry's data: a 2048-byte input buffer filled from the archive, and a bit accumulator from
// which fields of up to 16 bits are taken, least significant bit first (the bit order of deflate).
// The bit input has two faces with the same rules: the engine record's own fields (EnsureBits,
// ConsumeBits, ReadBits; EngineBitInput for code that takes either face), and LocalBitInput, a copy
// of them in locals for the decode loops. The per-bit operations are inline because every decoder
// calls them per symbol.
#pragma once

#include <cstdint>

#include "platform/platform.h"

inline constexpr int InputBufferSize = 2048;
inline constexpr int WindowSize = 32768;

// The sizes of an entry whose sizes are deferred to a data descriptor: 2^31 - 1 - 100, so that the
// exhaustion rule of the bit input does not stop before the end of the archive. Setup's path
// (ExtractZipEntry) uses it; the facts of ExtractZipEntryWithFacts are 64-bit (unzip.h).
inline constexpr std::int32_t DeferredSizeMarker = 0x7FFFFF9B;

// Widths are exact; the flags hold false/true. The initial values are those of a fresh process.
struct EngineState {
  std::uint8_t InputBuffer[InputBufferSize] = {};
  std::int16_t InputPos = 0;    // next byte to take
  std::int32_t InputLast = -1;  // last valid byte; -1 = empty, the next read refills
  plat::WindowHandle NotifyWindow = nullptr;  // host window for progress notifications, or none
  std::int16_t NotifyId = 0;    // command id; without a window the virtual key that aborts; 0 = none
  std::uint16_t WindowPos = 0;  // inflate's write position in Window
  std::uint32_t BitBuffer = 0;  // bit 0 is the next bit of the stream; bits above BitCount are 0
  std::uint8_t BitCount = 0;    // never more than 23
  plat::FileHandle ArchiveFile = plat::NoFile;
  plat::FileHandle OutputFile = plat::NoFile;
  // The entry's sizes and input count are 64-bit. On Setup's path (ExtractZipEntry) the sizes are
  // the local header's 32-bit fields taken as signed values, as that path always took them, and
  // the exhaustion rule of RefillInput is formed in 32 bits; WideEntry marks an entry that came
  // with the central directory's 64-bit facts (ExtractZipEntryWithFacts), whose sizes count as
  // they are.
  std::int64_t CompressedSize = 0;
  std::int64_t BytesRead = 0;   // compressed bytes taken from the archive for this entry
  std::int64_t UncompressedSize = 0;
  bool WideEntry = false;
  std::int16_t LastPercent = 0;
  // When the host was last told about progress: BytesRead and the tick count at that report (or
  // at the start notification). A report is due again after ProgressReportBytes or
  // ProgressReportMilliseconds even when the percentage has not changed (output.h).
  std::int64_t LastReportBytes = 0;
  std::uint32_t LastReportTick = 0;
  std::uint32_t Crc = 0;
  std::uint16_t EntryFlags = 0;
  bool AbortRequested = false;
  bool InputExhausted = false;
  char* SplitState = nullptr;   // where SplitPathPiece resumes
  std::int32_t MemoryWritten = 0;
  bool WriteToMemory = false;
  bool TestOnly = false;
  std::uint8_t* MemoryTarget = nullptr;
  std::int32_t MemoryCapacity = 0;
  std::uint8_t* Window = nullptr;  // WindowSize bytes during a call, none between calls
  // The window has been flushed full since the entry's first read: the bytes from WindowPos on are
  // older output, no longer the window's initial zeros.
  bool WindowWrapped = false;
  bool Busy = false;
  std::uint32_t LastPumpTick = 0;  // 0 = the pump never ran
  // While the host window handles a progress notification: the percentage's address that went with
  // it (IsEngineNotification); none at any other time.
  const void* NotifiedWord = nullptr;
  // The driver reads the start of an entry's data together with its local header. The refills
  // then take those ReadAheadCount bytes (held by the driver while it runs; whole buffers, or what
  // was left before the end of the file) instead of reading, and the archive is positioned at
  // NextReadPosition before the first read after them.
  const std::uint8_t* ReadAhead = nullptr;
  std::uint32_t ReadAheadCount = 0;
  bool SeekBeforeRead = false;
  std::uint64_t NextReadPosition = 0;
};

extern EngineState Engine;

// LowBitMask[n] = 2^n - 1.
inline constexpr std::uint16_t LowBitMask[17] = {0,     1,     3,     7,     15,    31,    63,
                                                 127,   255,   511,   1023,  2047,  4095,  8191,
                                                 16383, 32767, 65535};

// The per-entry reset every decoder performs before its first read.
void ResetInput();
// Fills InputBuffer from the archive, or marks the input exhausted and serves the buffer again.
void RefillInput();

inline std::uint8_t ReadInputByte() {
  if (Engine.InputPos > Engine.InputLast) RefillInput();
  return Engine.InputBuffer[Engine.InputPos++];
}

// Makes BitCount at least n (n <= 16) by appending whole input bytes.
inline void EnsureBits(std::uint8_t n) {
  while (Engine.BitCount < n) {
    if (Engine.InputPos > Engine.InputLast) RefillInput();
    Engine.BitBuffer |= static_cast<std::uint32_t>(Engine.InputBuffer[Engine.InputPos++]) << Engine.BitCount;
    Engine.BitCount = static_cast<std::uint8_t>(Engine.BitCount + 8);
  }
}

// Drops the n lowest bits; n is at most BitCount.
inline void ConsumeBits(std::uint8_t n) {
  Engine.BitBuffer >>= n;
  Engine.BitCount = static_cast<std::uint8_t>(Engine.BitCount - n);
}

inline void AlignToByte() { ConsumeBits(static_cast<std::uint8_t>(Engine.BitCount % 8)); }

// Takes the next n bits (n <= 16) as a number, the first of them its lowest bit.
inline std::uint32_t ReadBits(std::uint8_t n) {
  EnsureBits(n);
  const std::uint32_t value = Engine.BitBuffer & LowBitMask[n];
  ConsumeBits(n);
  return value;
}

// The engine record's bit input behind the interface that LocalBitInput offers, for code written
// for either (the table walk of huffman.h).
struct EngineBitInput {
  void Ensure(std::uint32_t n) { EnsureBits(static_cast<std::uint8_t>(n)); }
  std::uint32_t Held() const { return Engine.BitBuffer; }
  void Consume(std::uint32_t n) { ConsumeBits(static_cast<std::uint8_t>(n)); }
};

// The bit input held in locals, for loops that take many fields. It takes bytes and refills to the
// letter of EnsureBits and ConsumeBits: the same bytes at the same reads, RefillInput called where
// EnsureBits would call it, with the engine record's fields written back first. In between, those
// fields are neither read nor written: a store through a byte pointer (a window write) could alias
// the engine record and would otherwise force them back to memory at every step. Store writes the
// fields back; the owner calls it before it leaves (no destructor does: the exception edges it
// would add to every call in a decode loop cost the loop its speed).
struct LocalBitInput {
  std::uint32_t buffer = Engine.BitBuffer;  // as BitBuffer
  std::uint32_t count = Engine.BitCount;    // as BitCount
  std::int32_t pos = Engine.InputPos;       // as InputPos
  std::int32_t last = Engine.InputLast;     // as InputLast; only a refill changes it
  // AbortRequested or InputExhausted. Both change only in RefillInput (the progress report runs
  // there), so loops may test this copy instead of the engine record.
  bool stop = Engine.AbortRequested || Engine.InputExhausted;

  LocalBitInput() = default;
  LocalBitInput(const LocalBitInput&) = delete;
  LocalBitInput& operator=(const LocalBitInput&) = delete;

  void Store() const {
    Engine.BitBuffer = buffer;
    Engine.BitCount = static_cast<std::uint8_t>(count);
    Engine.InputPos = static_cast<std::int16_t>(pos);
  }

  // Kept out of the loops: a refill comes once per 2048 bytes.
  [[gnu::noinline]] void Refill() {
    Store();
    RefillInput();
    pos = Engine.InputPos;
    last = Engine.InputLast;
    stop = Engine.AbortRequested || Engine.InputExhausted;
  }

  // As EnsureBits: appends whole input bytes until at least n bits are held (n <= 16).
  void Ensure(std::uint32_t n) {
    while (count < n) {
      if (pos > last) Refill();
      buffer |= static_cast<std::uint32_t>(Engine.InputBuffer[pos++]) << count;
      count += 8;
    }
  }

  std::uint32_t Held() const { return buffer; }

  // As ConsumeBits: drops the n lowest bits; n is at most count.
  void Consume(std::uint32_t n) {
    buffer >>= n;
    count -= n;
  }

  // As ReadBits.
  std::uint32_t Read(std::uint32_t n) {
    Ensure(n);
    const std::uint32_t value = buffer & LowBitMask[n];
    Consume(n);
    return value;
  }
};
