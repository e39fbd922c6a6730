// Support for the listing tests: write an archive into a test folder, walk a whole listing the
// way its caller does, and the expected record of an entry that the archive builder wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures/temp_folder_test.h"
#include "tests/support/zip_builder.h"

namespace zqtest {

// One entry as the listing reported it.
struct ListedEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t attributes = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t dosDateTime = 0;
  std::uint32_t headerOffset = 0;

  bool operator==(const ListedEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ListedEntry& entry);

// A whole listing: the result of OpenZipListing, the entries, the result that ended the listing.
struct ListingRun {
  int openResult = 0;
  std::uint16_t bufferLengthAtOpen = 0;  // BufferLength right after OpenZipListing
  std::vector<ListedEntry> entries;
  int endResult = 0;              // the first result other than 0 (of Open or Next)
  bool closedAtEnd = false;       // Buffer was none after the end result
  int resultAfterEnd = 0;         // NextZipEntry once more after the end (should be -2)
  bool namesTerminated = true;    // every Name had its zero within the 260 bytes
};

// Zeroes a record, opens the listing, takes every entry and closes it.
ListingRun ListArchive(const std::string& path);

// The record the listing should give for an entry the builder wrote: the name cut at a zero byte
// and at 259 bytes with "\" for "/", the attributes' low byte only from an MS-DOS host.
ListedEntry ExpectedEntry(const ZipEntrySpec& spec, std::uint32_t headerOffset);
std::vector<ListedEntry> ExpectedEntries(const std::vector<ZipEntrySpec>& specs, const BuiltZip& zip);

// Length of an entry's central header with its name, extra field and comment.
std::uint32_t CentralEntryLength(const ZipEntrySpec& spec);
// Offset of the end record that BuildZip wrote, given the archive comment's length.
std::uint32_t EndRecordOffset(const Bytes& archive, std::size_t commentLength = 0);
// Offset of the central directory that BuildZip wrote (the end record's field).
std::uint32_t DirectoryOffset(const Bytes& archive, std::size_t commentLength = 0);

// An end record (22 bytes) pointing at directoryOffset, with a comment.
Bytes EndRecord(std::uint32_t directoryOffset, const std::string& comment = {});

// Writes a 16- or 32-bit little-endian value over bytes at offset.
void PatchU16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void PatchU32(Bytes& bytes, std::size_t offset, std::uint32_t value);

// A fixture that lists archives written into the test's own folder.
class ListingFileTest : public TempFolderTest {
 protected:
  // A new file each time: replacing a file costs far more than creating one.
  ListingRun ListBytes(const Bytes& archive) {
    const std::string path = PathOf("archive-" + std::to_string(written_++) + ".zip");
    WriteFileBytes(path, archive);
    return ListArchive(path);
  }

 private:
  int written_ = 0;
};

}  // namespace zqtest
