// The engine's decoding state, taken and put back, so that two symbol loops can run from the same
// state and what each leaves behind can be compared (the fast path against the byte-wise one).
// Header-only: the fuzz targets use it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "unzip/engine_state.h"

namespace zqtest {

struct EngineSnapshot {
  std::uint32_t bitBuffer = 0;
  std::uint8_t bitCount = 0;
  std::int16_t inputPos = 0;
  std::int32_t inputLast = 0;
  std::int32_t bytesRead = 0;
  std::uint16_t windowPos = 0;
  std::uint32_t crc = 0;
  bool inputExhausted = false;
  std::int16_t lastPercent = 0;
  bool windowWrapped = false;
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> window;

  static EngineSnapshot Take() {
    EngineSnapshot s;
    s.bitBuffer = Engine.BitBuffer;
    s.bitCount = Engine.BitCount;
    s.inputPos = Engine.InputPos;
    s.inputLast = Engine.InputLast;
    s.bytesRead = Engine.BytesRead;
    s.windowPos = Engine.WindowPos;
    s.crc = Engine.Crc;
    s.inputExhausted = Engine.InputExhausted;
    s.lastPercent = Engine.LastPercent;
    s.windowWrapped = Engine.WindowWrapped;
    s.input.assign(Engine.InputBuffer, Engine.InputBuffer + InputBufferSize);
    s.window.assign(Engine.Window, Engine.Window + WindowSize);
    return s;
  }

  // Puts the engine back, the archive's position included (filePosition: where the next read of
  // the input must start).
  void Restore(std::uint32_t filePosition) const {
    Engine.BitBuffer = bitBuffer;
    Engine.BitCount = bitCount;
    Engine.InputPos = inputPos;
    Engine.InputLast = inputLast;
    Engine.BytesRead = bytesRead;
    Engine.WindowPos = windowPos;
    Engine.Crc = crc;
    Engine.InputExhausted = inputExhausted;
    Engine.LastPercent = lastPercent;
    Engine.WindowWrapped = windowWrapped;
    std::memcpy(Engine.InputBuffer, input.data(), InputBufferSize);
    std::memcpy(Engine.Window, window.data(), WindowSize);
    plat::FileSeek(Engine.ArchiveFile, filePosition);
  }

  // What the loops leave behind: the bit input, the window and the CRC of what was flushed.
  bool SameOutcome(const EngineSnapshot& o) const {
    return bitBuffer == o.bitBuffer && bitCount == o.bitCount && inputPos == o.inputPos && inputLast == o.inputLast &&
           bytesRead == o.bytesRead && windowPos == o.windowPos && crc == o.crc &&
           inputExhausted == o.inputExhausted && lastPercent == o.lastPercent && input == o.input && window == o.window;
  }
};

// A field of n bits (n <= 16) through the engine's bit input.
inline std::uint32_t TakeBits(std::uint8_t n) {
  EnsureBits(n);
  const std::uint32_t value = Engine.BitBuffer & LowBitMask[n];
  ConsumeBits(n);
  return value;
}

}  // namespace zqtest
