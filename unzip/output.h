// The engine's output side: the 32768-byte window the decoders write into, its hand-over to the
// output target (file, memory or test only) with the CRC-32, and the link to the host window:
// message pump, progress notifications and the abort request. Also the copy of stored entries.
#pragma once

#include <cstdint>

// Standard CRC-32 of the ZIP format, reflected polynomial 0xEDB88320.
extern const std::uint32_t CrcTable[256];

// Hands on the first count bytes of Window (count <= 32768) and runs them through the CRC.
// False when the target did not take them all.
bool FlushWindow(std::uint16_t count);
// Runs count bytes through Engine.Crc; a count of 0 or less does nothing.
void UpdateCrc32(const std::uint8_t* data, std::int32_t count);
// Drains the thread's message queue and stamps LastPumpTick.
void PumpMessages();
// Reports the percentage of compressed input read when it changed; updates AbortRequested.
void ReportProgress();
// The decoder for method 0: copies the entry's bytes from the archive through the window.
std::int32_t CopyStoredEntry();
