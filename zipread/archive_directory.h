// Finding an archive anywhere in a file and reading its whole central directory, ZIP64 included.
//
// This is the reading ziptool does, beside the listing that Setup uses (zipread.h), which stays as
// it is: that one accepts what recognition accepts and takes every offset literally. Here the
// archive is found wherever its end record can be found, even when bytes were put in front of it
// without moving its recorded offsets (a self-extractor made by concatenation, junk in front), and
// the ZIP64 end record, its locator and the ZIP64 extra field give sizes and offsets beyond 32 bits.
//
// Positions are 64-bit throughout; every field read from the archive is checked against the file
// before it is used, and the work is bounded by the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zipread/zipread.h"

// The largest central directory read: far beyond any real one (2.5 million entries of 400 bytes).
inline constexpr std::uint64_t MaxDirectoryLength = 1ull << 30;

// Where the archive was found, and how its recorded offsets relate to the file.
struct ArchiveLocation {
  std::uint64_t FileSize = 0;
  std::uint64_t EndRecord = 0;        // position of the end of central directory record
  std::uint64_t Zip64EndRecord = 0;   // position of the ZIP64 end record, when HasZip64
  bool HasZip64 = false;
  std::uint64_t DirectoryStart = 0;   // where the central directory lies in the file
  std::uint64_t DirectoryLength = 0;  // up to the record that follows it
  std::uint64_t RecordedEntries = 0;  // the end record's (or ZIP64 end record's) total
  // Added to every recorded offset: 0 when the offsets count every byte in front of the archive,
  // otherwise how many bytes were put in front (or taken away) without moving them.
  std::int64_t Shift = 0;
  std::string Comment;                // the archive comment, as far as the file holds it
};

// Results of LocateArchive and ReadCentralDirectory.
inline constexpr int LocateOk = 0;
inline constexpr int LocateCannotRead = -1;    // cannot open or read the file
inline constexpr int LocateNoEndRecord = -2;   // no end record anywhere in the file
inline constexpr int LocateNoDirectory = -3;   // end records, but no central directory where any of them says
inline constexpr int LocateTooLarge = -4;      // a central directory longer than MaxDirectoryLength

// Finds the end record by a backward search over the whole file (the last one whose central
// directory can be found wins), reads the ZIP64 end record through its locator when there is one,
// and finds the central directory: at the recorded offset, or else where the directory's size puts
// it, right before the record that follows it; the difference is the shift.
int LocateArchive(const char* path, ArchiveLocation& location);

// One central-directory entry with every field, sizes and offsets resolved through the ZIP64 extra
// field.
struct DirectoryEntry {
  std::string Name;                    // the stored bytes, cut at a zero byte; "/" separators as stored
  std::string Comment;
  std::uint8_t MadeByVersion = 0;
  std::uint8_t MadeByHost = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  std::uint32_t DosDateTime = 0;       // time in the low 16 bits, date in the high 16 bits
  std::uint32_t Crc = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t UncompressedSize = 0;
  std::uint64_t RecordedOffset = 0;    // of the local header, as recorded
  std::uint64_t HeaderOffset = 0;      // of the local header in the file (recorded + shift); valid when OffsetInFile
  bool OffsetInFile = false;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  bool UsesZip64 = false;              // a size or the offset came from the ZIP64 extra field
  bool Zip64Missing = false;           // a field says "in the ZIP64 extra field", which lacks it
};

// Reads the entries of the central directory that LocateArchive found, in order, until the
// directory ends or an entry is incomplete or lacks its signature.
int ReadCentralDirectory(const char* path, const ArchiveLocation& location, std::vector<DirectoryEntry>& entries);

// Whether a local header signature stands at position in the file.
bool HasLocalHeaderAt(const char* path, std::uint64_t position);
