// Internals of the extraction driver, for the engine's own tests. The records it reads are those
// of zipformat/zip_format.h.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "unzip/engine_state.h"
#include "zipformat/zip_format.h"

// What the read of the local header takes (a buffer on the stack while the driver runs): the
// header, room for a name and extra field, and the data of the first four refills (most entries of
// a typical archive fit; each refill taken from it saves a system call).
inline constexpr std::uint32_t ReadAheadLength = LocalHeaderLength + 512 + 4 * std::uint32_t{InputBufferSize};

// The longest output path the driver takes: 259 bytes and a terminating zero.
inline constexpr std::size_t OutputPathCapacity = 260;

// The next piece of text up to separator, cut in place; pass nullptr to go on where the previous
// call stopped. nullptr when nothing is left.
char* SplitPathPiece(char* text, char separator);
// Sets the last-write time of an open file from a packed MS-DOS date/time taken as local time.
// A packed value that is no valid calendar time leaves the file's time as it was.
void StampFileTime(plat::FileHandle file, std::uint32_t packed);
void ApplyFileAttributes(const char* path, std::uint16_t attributes);
// The system's error code, 0 for success.
std::uint32_t TryChangeFolder(const char* path);
std::uint32_t TryMakeFolder(const char* path);
