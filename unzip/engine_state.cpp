// The engine record and the refill of the bit input.
#include "unzip/engine_state.h"

#include <cstring>

#include "unzip/output.h"

EngineState Engine;

void ResetInput() {
  Engine.InputPos = 0;
  Engine.InputLast = -1;
  Engine.WindowPos = 0;
  Engine.WindowWrapped = false;
  Engine.BitCount = 0;
  Engine.BitBuffer = 0;
}

namespace {

// Whether the entry's compressed bytes are used up. On Setup's path the rule keeps its 32-bit form:
// the sum and the count are taken in 32-bit two's complement, so a size field of 2^31 - 2 or more
// wraps negative, and so does a count past 2 GiB.
bool InputUsedUp() {
  if (Engine.WideEntry) return Engine.CompressedSize + 2 < Engine.BytesRead;
  const auto limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(Engine.CompressedSize) + 2u);
  return limit < static_cast<std::int32_t>(static_cast<std::uint32_t>(Engine.BytesRead));
}

}  // namespace

// A refill is granted while no more than CompressedSize + 2 bytes have been read, so the last
// block may run up to 2047 bytes past the entry's data (a data descriptor is then reachable through
// the same buffer); the refill after that marks the input exhausted. Exhaustion, a read error and
// the end of the file all end alike: InputExhausted set and the buffer's present 2048 bytes served
// again, so every later read stays inside InputBuffer.
void RefillInput() {
  if (InputUsedUp()) {
    Engine.InputExhausted = true;
    Engine.InputLast = InputBufferSize - 1;
  } else {
    PumpMessages();
    ReportProgress();
    std::uint32_t n = 0;
    std::uint32_t error = 0;
    if (Engine.ReadAhead != nullptr) {
      n = Engine.ReadAheadCount < InputBufferSize ? Engine.ReadAheadCount : InputBufferSize;
      std::memcpy(Engine.InputBuffer, Engine.ReadAhead, n);
      Engine.ReadAhead += n;
      Engine.ReadAheadCount -= n;
      if (Engine.ReadAheadCount == 0) Engine.ReadAhead = nullptr;
    } else {
      if (Engine.SeekBeforeRead) {
        Engine.SeekBeforeRead = false;
        error = plat::FileSeek(Engine.ArchiveFile, Engine.NextReadPosition);
      }
      if (error == 0) error = plat::FileRead(Engine.ArchiveFile, Engine.InputBuffer, InputBufferSize, n);
    }
    if (error != 0 || n == 0) {
      Engine.InputExhausted = true;
      n = InputBufferSize;
    }
    Engine.BytesRead += n;
    Engine.InputLast = static_cast<std::int32_t>(n) - 1;
  }
  Engine.InputPos = 0;
}
