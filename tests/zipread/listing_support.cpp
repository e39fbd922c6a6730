/*
 * Walks a listing through OpenZipListing, NextZipEntry and CloseZipListing, records every entry
 * and result code in a ListingRun, and builds the ListedEntry the listing should report for an
 * entry the archive builder wrote. ListArchive also records the listing's state after it ends,
 * without closing it first, so tests can check that the listing closed itself. The remaining
 * helpers find, read and overwrite little-endian fields of the end record and central headers that
 * BuildZip produced.
 */
#include "tests/zipread/listing_support.h"

#include <cstring>
#include <ostream>

#include "zipread/zipread.h"

namespace zqtest {

std::ostream& operator<<(std::ostream& out, const ListedEntry& e) {
  return out << "{\"" << e.name << "\" method " << e.method << " flags " << e.flags << " attributes "
             << e.attributes << " csize " << e.compressedSize << " usize " << e.uncompressedSize << " crc "
             << e.crc << " time " << e.dosDateTime << " offset " << e.headerOffset << "}";
}

ListingRun ListArchive(const std::string& path) {
  ListingRun run;
  ZipListing listing;
  // The record is zeroed before opening, as the header describes, so every field starts from zero.
  std::memset(&listing, 0, sizeof listing);
  int result = OpenZipListing(path.c_str(), listing);
  run.openResult = result;
  run.bufferLengthAtOpen = listing.BufferLength;
  // A directory of at most 4 GiB holds fewer entries than this; more means the walk is stuck.
  constexpr std::size_t MaxEntries = 0xFFFFFFFFu / CentralHeaderLength + 1;
  // Any result other than ListingEntry, from the open or from a later step, stops the walk; the
  // count cap stops a walk that never ends.
  while (result == ListingEntry && run.entries.size() < MaxEntries) {
    // A Name with no zero byte anywhere in its array is recorded as unterminated, and its last
    // byte is forced to zero so that the string copy below stays inside the array.
    if (std::memchr(listing.Name, 0, sizeof listing.Name) == nullptr) {
      run.namesTerminated = false;
      listing.Name[sizeof listing.Name - 1] = '\0';
    }
    ListedEntry e;
    e.name = listing.Name;
    e.method = listing.Method;
    e.flags = listing.Flags;
    e.attributes = listing.Attributes;
    e.compressedSize = listing.CompressedSize;
    e.uncompressedSize = listing.UncompressedSize;
    e.crc = listing.Crc;
    e.dosDateTime = listing.DosDateTime;
    e.headerOffset = listing.HeaderOffset;
    run.entries.push_back(e);
    result = NextZipEntry(listing);
  }
  // endResult is the first result that was not ListingEntry, whether it came from OpenZipListing
  // or from NextZipEntry.
  run.endResult = result;
  // Buffer is checked before CloseZipListing runs, so closedAtEnd shows whether the listing
  // released it when it ended.
  run.closedAtEnd = listing.Buffer == nullptr;
  run.resultAfterEnd = NextZipEntry(listing);
  CloseZipListing(listing);
  return run;
}

ListedEntry ExpectedEntry(const ZipEntrySpec& spec, std::uint32_t headerOffset) {
  ListedEntry e;
  // find gives npos when the name has no zero byte, and substr then keeps the whole name; after
  // that the name is cut to 259 bytes and slashes become backslashes.
  std::string name = spec.name.substr(0, spec.name.find('\0'));
  if (name.size() > 259) name.resize(259);
  for (char& c : name)
    if (c == '/') c = '\\';
  e.name = name;
  e.method = spec.method;
  // Only bit 0x0008 is added to the spec's flags, and only when the spec asks for a data
  // descriptor.
  e.flags = static_cast<std::uint16_t>(spec.flags | (spec.dataDescriptor ? 0x0008 : 0));
  // Only host 0 gives attributes, and only their low byte: 0xABCD0121 becomes 0x21, and any other
  // host gives 0.
  e.attributes = spec.hostSystem == 0 ? static_cast<std::uint16_t>(spec.externalAttributes & 0xFF) : 0;
  e.compressedSize = static_cast<std::uint32_t>(spec.data.size());
  e.uncompressedSize = spec.uncompressedSize;
  e.crc = spec.crc;
  e.dosDateTime = spec.dosDateTime;
  e.headerOffset = headerOffset;
  return e;
}

std::vector<ListedEntry> ExpectedEntries(const std::vector<ZipEntrySpec>& specs, const BuiltZip& zip) {
  std::vector<ListedEntry> out;
  for (std::size_t i = 0; i < specs.size(); ++i) out.push_back(ExpectedEntry(specs[i], zip.headerOffsets[i]));
  return out;
}

std::uint32_t CentralEntryLength(const ZipEntrySpec& spec) {
  // A 46-byte fixed header plus the variable parts: "readme.txt" with no extra field and no
  // comment takes 56 bytes.
  return static_cast<std::uint32_t>(46 + spec.name.size() + spec.extra.size() + spec.comment.size());
}

std::uint32_t EndRecordOffset(const Bytes& archive, std::size_t commentLength) {
  // The end record is 22 bytes followed by the comment: a 1000-byte archive with a 10-byte comment
  // has its record at 968.
  return static_cast<std::uint32_t>(archive.size() - 22 - commentLength);
}

std::uint32_t DirectoryOffset(const Bytes& archive, std::size_t commentLength) {
  // The directory offset is the end record's field at byte 16. The top byte is widened before the
  // shift by 24, so a byte of 0x80 or more does not shift into the sign bit of an int.
  const std::size_t at = EndRecordOffset(archive, commentLength) + 16;
  return static_cast<std::uint32_t>(archive.at(at) | (archive.at(at + 1) << 8) | (archive.at(at + 2) << 16) |
                                    (static_cast<std::uint32_t>(archive.at(at + 3)) << 24));
}

Bytes EndRecord(std::uint32_t directoryOffset, const std::string& comment) {
  Bytes out;
  // The entry counts and the directory size are left zero; only the directory offset and the
  // comment are filled in.
  PutU32(out, 0x06054B50);  // signature
  PutU16(out, 0);           // number of this disk
  PutU16(out, 0);           // disk where the central directory starts
  PutU16(out, 0);           // entries on this disk
  PutU16(out, 0);           // entries in total
  PutU32(out, 0);           // size of the central directory
  PutU32(out, directoryOffset);
  PutU16(out, static_cast<std::uint16_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

// Low byte first; at throws on an offset past the end instead of writing there.
void PatchU16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Low half at offset, high half after it: 0x02014B51 is written as 51 4B 01 02.
void PatchU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  PatchU16(bytes, offset, static_cast<std::uint16_t>(value));
  PatchU16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace zqtest
