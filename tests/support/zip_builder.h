// Builds ZIP archives byte by byte for tests: local headers, optional data descriptors, the central
// directory and the end record, each field written explicitly (ZIP format note, 4.3.7 to 4.3.16).
// The entry's data is given as stored, so a test can put any method's bytes (or garbage) there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace zqtest {

std::uint32_t Crc32(const Bytes& data);

struct ZipEntrySpec {
  std::string name;            // stored as given ("/" separators, as archivers write them)
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  Bytes data;                  // the entry's data as it lies in the archive
  std::uint32_t crc = 0;       // CRC-32 of the uncompressed content
  std::uint32_t uncompressedSize = 0;
  std::uint32_t dosDateTime = 0x5A8F6C2E;  // 2025-04-15 13:33:28 (date high, time low)
  std::uint8_t hostSystem = 0;             // 0 = MS-DOS
  std::uint32_t externalAttributes = 0;
  Bytes extra;                 // extra field (local and central)
  std::string comment;         // file comment (central only)
  // Flag bit 3: the local header's CRC and sizes are 0 and a 16-byte descriptor with its signature
  // follows the data.
  bool dataDescriptor = false;
  bool descriptorSignature = true;  // false: a 12-byte descriptor without signature
};

// A stored (method 0) entry of the given content.
ZipEntrySpec StoredEntry(const std::string& name, const Bytes& content);
// A folder entry ("name/").
ZipEntrySpec FolderEntry(const std::string& name);
// An entry whose data is already compressed with method; crc and size from content.
ZipEntrySpec CompressedEntry(const std::string& name, std::uint16_t method, const Bytes& compressed,
                             const Bytes& content);

struct BuiltZip {
  Bytes bytes;
  std::vector<std::uint32_t> headerOffsets;  // of each entry's local header
  std::vector<std::uint32_t> dataOffsets{};  // of each entry's data
  std::uint32_t directoryOffset = 0;         // of the central directory; the local records end here
};

// prefix: bytes in front of the archive (a DOS stub, say); the recorded offsets include them.
BuiltZip BuildZip(const std::vector<ZipEntrySpec>& entries, const Bytes& prefix = {},
                  const std::string& archiveComment = {});

// The fields of a local header after its signature, for PatchLocalHeader.
enum class LocalField {
  VersionNeeded,     // 16 bits
  Flags,             // 16 bits
  Method,            // 16 bits
  DosDateTime,       // 32 bits
  Crc,               // 32 bits
  CompressedSize,    // 32 bits
  UncompressedSize,  // 32 bits
  NameLength,        // 16 bits
  ExtraLength,       // 16 bits
};

// Overwrites one field of entry's local header (not of its central header) with value, which must
// fit the field's width; for headers that disagree with the rest of the archive.
void PatchLocalHeader(BuiltZip& zip, std::size_t entry, LocalField field, std::uint32_t value);

// The archive without its central directory and end record: the prefix and the local records
// alone, as a reader that follows the local headers sees a cut archive.
Bytes LocalRecords(const BuiltZip& zip);

}  // namespace zqtest
