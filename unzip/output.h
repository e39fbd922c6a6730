// The engine's output side: the 32768-byte window the decoders write into, its hand-over to the
// output target (file, memory or test only) with the CRC-32, and the link to the host window:
// message pump, progress notifications and the abort request. Also the copy of stored entries, and
// the two writes of the decoders whose dictionary is a ring at the window's start: a byte, and a
// match with the zeros that stand before the first output byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// The standard CRC-32 table of the ZIP format (APPNOTE 4.4.7): entry i is i put through eight
// rounds of shifting right, XOR-ing the reflected polynomial 0xEDB88320 when a 1 is shifted out.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}
inline constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// Hands on the first count bytes of Window (count <= 32768) and runs them through the CRC.
// False when the target did not take them all.
bool FlushWindow(std::uint16_t count);
// Runs count bytes through Engine.Crc; a count of 0 or less does nothing.
void UpdateCrc32(const std::uint8_t* data, std::int32_t count);
// Drains the thread's message queue and stamps LastPumpTick.
void PumpMessages();
// Sends the host window (NotifyWindow) a progress notification: WM_COMMAND with NotifyId and the
// address of word, a 16-bit percentage that the host may set to 0xFFFF. While the host handles it,
// that address is the one IsEngineNotification accepts.
void NotifyHost(void* word);
// The host hears about progress when the percentage changes, and besides at least every this many
// bytes of compressed input or milliseconds: an entry whose sizes are deferred to a data
// descriptor stays at 0 percent for 21 MB, and one that reads a lot of input per percent (or
// produces nothing) would otherwise leave the host's abort answer unasked for that long.
inline constexpr std::int32_t ProgressReportBytes = 64 * 1024;
inline constexpr std::uint32_t ProgressReportMilliseconds = 250;

// Notes the start of an entry's reports: BytesRead and the present tick count (the driver's start
// notification counts as a report).
void StartProgressReports();
// Reports the percentage of compressed input read when it changed or a report is due (above);
// updates AbortRequested from the host's answer or the abort key.
void ReportProgress();
// The decoder for method 0: copies the entry's bytes from the archive through the window.
std::int32_t CopyStoredEntry();

// A ring is the first ringSize bytes of the window (a power of two, at most WindowSize), written
// front to back from position 0 and handed on whole (FlushWindow) each time it fills. pos is the
// write position; wrapped says whether the ring has been handed on whole since the entry began:
// until then, positions from pos on hold no output.

// Puts byte at window[pos] and moves pos on; when that fills the ring, hands it on, then sets pos
// to 0 and wrapped. False when the hand-over failed (pos is then left at ringSize).
template <typename Position>
inline bool PutRingByte(std::uint8_t byte, std::uint8_t* window, Position& pos, std::uint32_t ringSize,
                        bool& wrapped) {
  window[pos] = byte;
  pos = static_cast<Position>(pos + 1);
  if (pos != ringSize) return true;
  if (!FlushWindow(static_cast<std::uint16_t>(ringSize))) return false;
  pos = 0;
  wrapped = true;
  return true;
}

// Writes a match of n bytes from distance bytes back (1 <= distance <= ringSize - 16) at pos, as a copy
// byte by byte front to back would, reading behind position 0 from the ring's end: a distance
// shorter than n repeats the bytes just written, and a byte from before the entry's first output
// (not wrapped, and the source at or after pos) reads as 0. The whole match is written, handing on
// the ring whenever it fills; false when a hand-over failed.
template <typename Position>
inline bool CopyRingMatch(std::uint32_t distance, std::uint32_t n, std::uint8_t* window, Position& pos,
                          std::uint32_t ringSize, bool& wrapped) {
  // Short copies, the common case, move as one block of this size where the ring has room.
  constexpr std::uint32_t ShortCopy = 16;
  const std::uint32_t mask = ringSize - 1;
  std::uint32_t w = pos;
  std::uint32_t d = (w - distance) & mask;
  // Chunks end at the ring's end or at the source's wrap.
  while (n > 0) {
    std::uint32_t chunk = ringSize - (d > w ? d : w);
    if (chunk > n) chunk = n;
    n -= chunk;
    std::uint8_t* const to = window + w;
    const std::uint8_t* const from = window + d;
    if (!wrapped && w <= d) {
      std::memset(to, 0, chunk);  // before the first output byte
    } else if (w > d && w - d >= chunk) {
      // The source ends at or before the destination. The bytes a short block moves past the chunk
      // are overwritten before anything reads them: they lie less than ShortCopy bytes ahead of w,
      // beyond the reach of every distance.
      if (chunk <= ShortCopy && w + ShortCopy <= ringSize && d + ShortCopy <= ringSize) {
        std::memmove(to, from, ShortCopy);
      } else {
        std::memcpy(to, from, chunk);
      }
    } else if (w > d) {
      // Overlap: each byte repeats the one (w - d) places back.
      if (w - d == 1) {
        std::memset(to, *from, chunk);
      } else {
        for (std::uint32_t i = 0; i < chunk; ++i) to[i] = from[i];
      }
    } else {
      // The source lies ahead (it wrapped): a forward copy reads each byte before it is written.
      std::memmove(to, from, chunk);
    }
    w += chunk;
    d = (d + chunk) & mask;
    if (w == ringSize) {
      if (!FlushWindow(static_cast<std::uint16_t>(ringSize))) return false;
      w = 0;
      wrapped = true;
    }
  }
  pos = static_cast<Position>(w);
  return true;
}
