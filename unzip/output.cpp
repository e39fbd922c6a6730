// The output window's hand-over to the target, the CRC-32, and the link to the host window.
//
// The CRC of long runs is folded by carry-less multiplication where the processor has it
// (crc_fold.h); the rest goes eight bytes at a time ("slicing by 8"): CrcSlices[0] is the standard
// byte-wise table (CrcTable) and CrcSlices[k][i] is the CRC of byte i followed by k zero bytes, so
// eight lookups advance the register by eight bytes. The result is the same as byte by byte.
#include "unzip/output.h"

#include <array>
#include <cstring>

#include "platform/platform.h"
#include "unzip/crc_fold.h"
#include "unzip/engine_state.h"
#include "unzip/unzip.h"

namespace {

constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcSlices() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  t[0] = CrcTable;
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
  return t;
}

constexpr auto CrcSlices = MakeCrcSlices();

// Percentages above this count of bytes are formed in wider arithmetic (the product would pass 2^31).
constexpr std::int32_t ProgressIntegerLimit = 1000000;


// Eight bytes per step through the slices, then byte by byte.
std::uint32_t SliceBy8(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  while (n >= 8) {
    // Little-endian assembly keeps the result independent of the machine's byte order.
    const std::uint32_t lo = crc ^ (static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                                    static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
    const std::uint32_t hi = static_cast<std::uint32_t>(data[4]) | static_cast<std::uint32_t>(data[5]) << 8 |
                             static_cast<std::uint32_t>(data[6]) << 16 | static_cast<std::uint32_t>(data[7]) << 24;
    crc = CrcSlices[7][lo & 0xFF] ^ CrcSlices[6][(lo >> 8) & 0xFF] ^ CrcSlices[5][(lo >> 16) & 0xFF] ^
          CrcSlices[4][lo >> 24] ^ CrcSlices[3][hi & 0xFF] ^ CrcSlices[2][(hi >> 8) & 0xFF] ^
          CrcSlices[1][(hi >> 16) & 0xFF] ^ CrcSlices[0][hi >> 24];
    data += 8;
    n -= 8;
  }
  while (n-- > 0) crc = CrcSlices[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

void UpdateCrc32(const std::uint8_t* data, std::int32_t count) {
  if (count <= 0) return;
  std::uint32_t crc = Engine.Crc;
  auto n = static_cast<std::size_t>(count);
  std::uint8_t folded[16];
  const std::size_t whole = n & ~std::size_t{15};
  if (whole >= FoldCrcMinimum && FoldCrc32(crc, data, whole, folded)) {
    crc = SliceBy8(0, folded, sizeof folded);
    data += whole;
    n -= whole;
  }
  Engine.Crc = SliceBy8(crc, data, n);
}

bool FlushWindow(std::uint16_t count) {
  bool ok = true;
  if (Engine.TestOnly) {
    // Nothing is written.
  } else if (Engine.WriteToMemory) {
    std::int32_t m = count;
    // Room left, formed without overflow: a target that is already full takes nothing.
    const std::int64_t room = static_cast<std::int64_t>(Engine.MemoryCapacity) - Engine.MemoryWritten;
    if (static_cast<std::int64_t>(count) > room) {
      m = room > 0 ? static_cast<std::int32_t>(room) : 0;
      ok = false;
    }
    if (m > 0) {
      std::memcpy(Engine.MemoryTarget, Engine.Window, static_cast<std::size_t>(m));
      Engine.MemoryTarget += m;
      Engine.MemoryWritten += m;
    }
  } else {
    std::uint32_t moved = 0;
    const std::uint32_t error = plat::FileWrite(Engine.OutputFile, Engine.Window, count, moved);
    ok = error == 0 && moved == count;
  }
  UpdateCrc32(Engine.Window, count);
  if (count == WindowSize) Engine.WindowWrapped = true;
  return ok;
}

void PumpMessages() {
  Engine.LastPumpTick = plat::GetTickCount();
  plat::PumpThreadMessages(Engine.NotifyWindow);
}

void NotifyHost(void* word) {
  Engine.NotifiedWord = word;
  plat::SendMessageA(Engine.NotifyWindow, plat::WmCommand,
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(Engine.NotifyId)),
                     reinterpret_cast<std::intptr_t>(word));
  Engine.NotifiedWord = nullptr;
}

void StartProgressReports() {
  Engine.LastReportBytes = Engine.BytesRead;
  Engine.LastReportTick = plat::GetTickCount();
}

void ReportProgress() {
  if (Engine.CompressedSize == 0) return;
  // The truncated exact quotient; 64-bit arithmetic gives it for every BytesRead, including the
  // range above ProgressIntegerLimit where 32 bits would overflow. The count never passes the
  // archive's size, so the product stays far inside 64 bits.
  static_assert(ProgressIntegerLimit < INT32_MAX / 100);
  const std::int64_t quotient = Engine.BytesRead * 100 / Engine.CompressedSize;
  auto p = static_cast<std::uint16_t>(static_cast<std::uint64_t>(quotient));  // kept as a 16-bit value
  if (p > 100) p = 100;
  const std::uint32_t now = plat::GetTickCount();
  // The tick count wraps: its difference is taken in unsigned arithmetic.
  const bool due = Engine.BytesRead - Engine.LastReportBytes >= ProgressReportBytes ||
                   now - Engine.LastReportTick >= ProgressReportMilliseconds;
  if (static_cast<std::int16_t>(p) == Engine.LastPercent && !due) return;
  Engine.LastPercent = static_cast<std::int16_t>(p);
  Engine.LastReportBytes = Engine.BytesRead;
  Engine.LastReportTick = now;
  if (Engine.NotifyWindow != nullptr) {
    std::uint16_t word = p;
    NotifyHost(&word);
    Engine.AbortRequested = word == 0xFFFF;
  } else if (Engine.NotifyId != 0) {
    Engine.AbortRequested = (plat::GetAsyncKeyState(Engine.NotifyId) & 0x8000) != 0;
  }
}

std::int32_t CopyStoredEntry() {
  while (Engine.BytesRead < Engine.CompressedSize && !Engine.AbortRequested) {
    const std::int64_t left = Engine.CompressedSize - Engine.BytesRead;
    const std::uint32_t n = left > WindowSize ? WindowSize : static_cast<std::uint32_t>(left);
    std::uint32_t moved = 0;
    if (plat::FileRead(Engine.ArchiveFile, Engine.Window, n, moved) != 0 || moved < n) return StatusReadFailed;
    if (!FlushWindow(static_cast<std::uint16_t>(n))) return StatusWriteFailed;
    Engine.BytesRead += n;
    PumpMessages();
    ReportProgress();
  }
  return Engine.AbortRequested ? StatusAborted : StatusOk;
}
