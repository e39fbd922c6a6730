// Internals of the extraction driver, for the engine's own tests.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "unzip/engine_state.h"

// Local file header (ZIP format note 4.3.7): 30 fixed bytes, then name and extra field.
inline constexpr std::uint32_t LocalHeaderLength = 30;  // + name + extra
// Data descriptor as the engine reads it: signature, CRC-32, compressed and uncompressed size.
inline constexpr std::uint32_t DataDescriptorLength = 16;

inline constexpr std::uint16_t FlagEncrypted = 0x0001;
inline constexpr std::uint16_t FlagDataDescriptor = 0x0008;

// The sizes of an entry whose sizes are deferred to a data descriptor: 2^31 - 1 - 100, so that the
// exhaustion rule of the bit input does not stop before the end of the archive.
inline constexpr std::int32_t DeferredSizeMarker = 0x7FFFFF9B;

// What the read of the local header takes (a buffer on the stack while the driver runs): the
// header, room for a name and extra field, and the data of the first four refills (most entries of
// a typical archive fit; each refill taken from it saves a system call).
inline constexpr std::uint32_t ReadAheadLength = LocalHeaderLength + 512 + 4 * std::uint32_t{InputBufferSize};

// The longest output path the driver takes: 259 bytes and a terminating zero.
inline constexpr std::size_t OutputPathCapacity = 260;

struct DosDateTimeParts {
  std::uint16_t Year, Month, Day, Hour, Minute, Second;
};

// The next piece of text up to separator, cut in place; pass nullptr to go on where the previous
// call stopped. nullptr when nothing is left.
char* SplitPathPiece(char* text, char separator);
// Date in the high 16 bits, time in the low 16 bits; no field is validated.
DosDateTimeParts SplitDosDateTime(std::uint32_t packed);
// Sets the last-write time of an open file from a packed MS-DOS date/time taken as local time.
// A packed value that is no valid calendar time leaves the file's time as it was.
void StampFileTime(plat::FileHandle file, std::uint32_t packed);
void ApplyFileAttributes(const char* path, std::uint16_t attributes);
// The system's error code, 0 for success.
std::uint32_t TryChangeFolder(const char* path);
std::uint32_t TryMakeFolder(const char* path);
