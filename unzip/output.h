// The engine's output side: the 32768-byte window the decoders write into, its hand-over to the
// output target (file, memory or test only) with the CRC-32, and the link to the host window:
// message pump, progress notifications and the abort request. Also the copy of stored entries.
#pragma once

#include <array>
#include <cstdint>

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
