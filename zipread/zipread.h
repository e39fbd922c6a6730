// Recognising a ZIP archive file and walking its central directory, one entry at a time.
//
// Recognition accepts an archive that starts the file and one appended to a DOS executable image.
// The listing finds the end record by a backward search from the end of the file and reads the
// central directory into one bounded buffer: whole when it is shorter than 64000 bytes, otherwise
// through a 64000-byte buffer refilled from the still open archive. Nothing is allocated per entry.
// The records are read through zipformat/zip_format.h.
#pragma once

#include <cstdint>

#include "zipformat/zip_format.h"

// The listing's buffer size; a BufferLength of this value marks LargeMode.
inline constexpr std::uint16_t LargeModeBufferLength = 64000;

// The caller-owned listing record. Zero it before OpenZipListing.
struct ZipListing {
  std::uint8_t* Buffer;           // directory bytes, owned by the listing; none while closed
  std::uint16_t BufferLength;     // bytes in Buffer; 64000 = LargeMode
  std::uint16_t Cursor;           // position in Buffer of the next entry
  std::uint32_t DosDateTime;      // time in the low 16 bits, date in the high 16 bits
  std::uint32_t UncompressedSize;
  std::uint32_t CompressedSize;
  std::uint32_t HeaderOffset;     // of the entry's local header
  std::uint32_t Crc;
  char Name[260];                 // zero-terminated, at most 259 bytes, "/" turned into "\"
  std::uint16_t Method;
  std::uint16_t Attributes;       // low byte of the external attributes when made on MS-DOS, else 0
  std::uint16_t Flags;
  // The total count of entries that the end record declares (0xFFFF in a Zip64 archive, whose
  // count lies elsewhere). Set by OpenZipListing once the end record is found; a caller compares
  // it with the entries it was given to tell a damaged directory from a complete one, since the
  // listing ends alike at the end record and at the first damaged entry.
  std::uint16_t DeclaredEntries;
};

// Results of OpenZipListing and NextZipEntry.
inline constexpr int ListingEntry = 0;       // an entry is in the record
inline constexpr int ListingEnd = 1;         // no further entry (or a damaged one); closed
inline constexpr int ListingFailed = -1;     // cannot open, read or find the end record; closed
inline constexpr int ListingNoRoom = -2;     // end record too early, or the listing is closed

// True when path names a file that starts with a local header, or a DOS executable with a local
// header where its image ends. A path that names a folder becomes the current folder (and is false).
bool LooksLikeZip(const char* path);

int OpenZipListing(const char* path, ZipListing& listing);
int NextZipEntry(ZipListing& listing);
void CloseZipListing(ZipListing& listing);
