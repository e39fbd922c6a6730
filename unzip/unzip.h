// The extraction engine's public face: extract one ZIP entry, given the offset of its local
// header, to a file, to memory, or only through the CRC-32 check.
//
// Two entry points, one engine:
// - ExtractZipEntry is Setup's: a 32-bit signed header offset, the sizes and CRC-32 of the local
//   header (or of a data descriptor), archives and entries of up to 2 GiB. Its interface and
//   behaviour stay as they are: the size fields count as signed 32-bit values, deferred sizes as
//   DeferredSizeMarker, and the input's exhaustion rule is formed in 32 bits (engine_state.h).
// - ExtractZipEntryWithFacts is ziptool's: the central directory's facts with a 64-bit header
//   offset and 64-bit sizes (ZIP64), so entries beyond 2 GiB and 4 GiB, and entries lying beyond
//   them in the file, extract. The engine's counters and the seam's file positions are 64-bit for
//   both; only the rules above tell the two apart.
//
// The engine keeps all of its working state in one process-wide record (engine_state.h) and runs
// one extraction at a time; a second call made while one runs (from a host window procedure that
// the engine's message pump dispatched) answers StatusBusy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "unzip/methods.h"
#include "zipformat/zip_format.h"

// Results of ExtractZipEntry and of every decoder.
inline constexpr std::int32_t StatusOk = 0;
inline constexpr std::int32_t StatusBadCrc = 1;
inline constexpr std::int32_t StatusWriteFailed = 2;
inline constexpr std::int32_t StatusReadFailed = 3;
inline constexpr std::int32_t StatusBadData = 4;
inline constexpr std::int32_t StatusAborted = 5;
inline constexpr std::int32_t StatusUnsupported = 6;
inline constexpr std::int32_t StatusEncrypted = 7;
inline constexpr std::int32_t StatusBusy = -1;

// The methods the engine decodes, by number and name, and SupportedMethodsMask (methods.h); the
// method numbers themselves are the format's (zipformat/zip_format.h).

// Extracts the entry whose local header starts at headerOffset in archivePath.
// - outputPath: the file to create (ignored with the memory target); a path ending in a backslash,
//   or attributes with bit 0x10, names a folder, which is created with its parents.
// - attributes: given to the output file on success.
// - notifyWindow / notifyId: progress notifications (WM_COMMAND, id, address of a 16-bit percentage
//   that the host may set to 0xFFFF to abort); without a window, notifyId is a virtual key that
//   aborts while held down; 0 for none.
// Returns a Status code. Throws plat::IoError when a failed output file cannot be erased, and
// std::bad_alloc when the window or a decoder's table cannot be allocated; an exception from the
// host's notification handler passes through. Before any exception leaves, the call has closed
// what it opened, erased a partial output file and cleared the busy flag.
std::int32_t ExtractZipEntry(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                             std::int32_t headerOffset, plat::WindowHandle notifyWindow, std::int16_t notifyId);

// What a caller that reads the central directory knows of an entry (ziptool; Setup does not use
// this), with the ZIP64 extra field applied: where its local header lies in the file, and its
// sizes and CRC-32, which replace those of the local header (it may defer them to a data
// descriptor or mark them as held in a ZIP64 extra field); no data descriptor is read.
struct CentralEntryFacts {
  std::uint64_t HeaderOffset;
  std::uint64_t CompressedSize;
  std::uint64_t UncompressedSize;
  std::uint32_t Crc;
};
// The largest offset and size that the facts may give: 2^56 bytes, far beyond any file. A larger
// value is a damaged field; the call answers StatusBadData.
inline constexpr std::uint64_t FactsLimit = std::uint64_t{1} << 56;
// ExtractZipEntry for the entry that facts describe (its header offset, sizes and CRC-32).
std::int32_t ExtractZipEntryWithFacts(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                                      const CentralEntryFacts& facts, plat::WindowHandle notifyWindow,
                                      std::int16_t notifyId);

// Whether a message that a host window received is a progress notification of the extraction
// that runs now: lParam must be the address that the engine passes (that of its own percentage).
// A host window can receive WM_COMMAND from elsewhere too (on Windows from any program that finds
// it); a procedure reads or answers the percentage only when this holds.
bool IsEngineNotification(std::intptr_t lParam);

// Output targets. The file target is the default; the choice stays until changed.
void UseFileTarget();
// Decoded bytes are copied to target, at most capacity bytes in all; an entry that does not fit
// ends with StatusWriteFailed. MemoryTargetWritten() tells how many bytes were copied.
void UseMemoryTarget(std::uint8_t* target, std::int32_t capacity);
std::int32_t MemoryTargetWritten();
// Decoded bytes only go through the CRC-32; nothing is written.
void UseTestOnlyTarget();
// As UseTestOnlyTarget, without the output file that the file target still creates (empty): the
// output path is ignored and nothing at all is created, as with the memory target.
void UseTestOnlyTargetWithoutFile();

// Compressed bytes read so far for the entry being extracted (it may run up to a few input buffers
// ahead of the bytes decoded), for a host's notification handler: with sizes deferred to a data
// descriptor the percentage stays 0, and this count is the progress there is to show.
std::int64_t EntryBytesRead();

// A status in words, as ziptool prints it: "OK", "bad CRC", "cannot write", "truncated", "damaged
// data", "interrupted", "unsupported method N" (N the method, when one is given; NoMethod leaves
// the number out), "encrypted", "engine busy", and "status N" for a code that is none of these.
inline constexpr std::int32_t NoMethod = -1;
std::string StatusText(std::int32_t status, std::int32_t method = NoMethod);
