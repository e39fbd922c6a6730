/*
 * Turns entry specs into a complete ZIP image in memory. The helpers fill a ZipEntrySpec, and
 * BuildZip writes the prefix, the local records, the central directory and the end record in that
 * order. It records in BuiltZip where each piece starts, and PatchLocalHeader and LocalRecords
 * then work on that result through those offsets.
 */
#include "tests/support/zip_builder.h"

#include <stdexcept>

namespace zqtest {

// Starts from all ones, XORs in each byte, then shifts 8 times. The mask 0u - (crc & 1u) is all
// ones only when the low bit is set, so the reflected polynomial is applied only then. The result
// is inverted, so empty input gives 0.
std::uint32_t Crc32(const Bytes& data) {
  // Bit by bit, independent of the engine's table-driven CRC.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

ZipEntrySpec StoredEntry(const std::string& name, const Bytes& content) {
  // The stored bytes are the content itself, so the CRC and sizes come from the same bytes.
  return CompressedEntry(name, 0, content, content);
}

ZipEntrySpec FolderEntry(const std::string& name) {
  ZipEntrySpec e;
  // "docs" becomes "docs/", while "docs/" and "" stay as given.
  e.name = name.empty() || name.back() == '/' ? name : name + "/";
  // The MS-DOS directory bit. The data is left empty, so the CRC and both sizes stay 0.
  e.externalAttributes = 0x10;
  return e;
}

ZipEntrySpec CompressedEntry(const std::string& name, std::uint16_t method, const Bytes& compressed,
                             const Bytes& content) {
  ZipEntrySpec e;
  e.name = name;
  e.method = method;
  e.data = compressed;
  e.crc = Crc32(content);
  e.uncompressedSize = static_cast<std::uint32_t>(content.size());
  return e;
}

BuiltZip BuildZip(const std::vector<ZipEntrySpec>& entries, const Bytes& prefix, const std::string& archiveComment) {
  BuiltZip zip;
  Bytes& out = zip.bytes;
  out = prefix;
  for (const ZipEntrySpec& e : entries) {
    // Bit 3 is forced on for descriptor entries. The central loop computes the same flags, so both
    // headers agree.
    const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0));
    zip.headerOffsets.push_back(static_cast<std::uint32_t>(out.size()));
    PutU32(out, 0x04034B50);  // local file header signature
    PutU16(out, 20);          // version needed to extract
    PutU16(out, flags);
    PutU16(out, e.method);
    PutU32(out, e.dosDateTime);
    // With a descriptor, the local CRC and sizes are zero and the real values follow the data.
    PutU32(out, e.dataDescriptor ? 0 : e.crc);
    PutU32(out, e.dataDescriptor ? 0 : static_cast<std::uint32_t>(e.data.size()));
    PutU32(out, e.dataDescriptor ? 0 : e.uncompressedSize);
    PutU16(out, static_cast<std::uint16_t>(e.name.size()));
    PutU16(out, static_cast<std::uint16_t>(e.extra.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.extra.begin(), e.extra.end());
    zip.dataOffsets.push_back(static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), e.data.begin(), e.data.end());
    if (e.dataDescriptor) {
      if (e.descriptorSignature) PutU32(out, 0x08074B50);
      PutU32(out, e.crc);
      PutU32(out, static_cast<std::uint32_t>(e.data.size()));
      PutU32(out, e.uncompressedSize);
    }
  }
  const std::uint32_t directoryStart = static_cast<std::uint32_t>(out.size());
  zip.directoryOffset = directoryStart;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntrySpec& e = entries[i];
    const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0));
    PutU32(out, 0x02014B50);  // central file header signature
    // The two-byte "version made by" field: the low byte is 20 and the high byte is the host
    // system.
    out.push_back(20);        // version made by: format version
    out.push_back(e.hostSystem);
    PutU16(out, 20);  // version needed to extract
    PutU16(out, flags);
    PutU16(out, e.method);
    PutU32(out, e.dosDateTime);
    PutU32(out, e.crc);
    PutU32(out, static_cast<std::uint32_t>(e.data.size()));
    PutU32(out, e.uncompressedSize);
    PutU16(out, static_cast<std::uint16_t>(e.name.size()));
    PutU16(out, static_cast<std::uint16_t>(e.extra.size()));
    PutU16(out, static_cast<std::uint16_t>(e.comment.size()));
    PutU16(out, 0);  // disk number start
    PutU16(out, 0);  // internal file attributes
    PutU32(out, e.externalAttributes);
    // Both loops run in the same order, so entry i's central header points at the local header
    // recorded for i.
    PutU32(out, zip.headerOffsets[i]);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.extra.begin(), e.extra.end());
    out.insert(out.end(), e.comment.begin(), e.comment.end());
  }
  const std::uint32_t directorySize = static_cast<std::uint32_t>(out.size()) - directoryStart;
  PutU32(out, 0x06054B50);  // end of central directory signature
  PutU16(out, 0);           // number of this disk
  PutU16(out, 0);           // disk where the central directory starts
  // The entries on this disk and the total, both truncated to 16 bits.
  PutU16(out, static_cast<std::uint16_t>(entries.size()));
  PutU16(out, static_cast<std::uint16_t>(entries.size()));
  PutU32(out, directorySize);
  PutU32(out, directoryStart);
  PutU16(out, static_cast<std::uint16_t>(archiveComment.size()));
  out.insert(out.end(), archiveComment.begin(), archiveComment.end());
  return zip;
}

// Offsets count from the signature. For example, Crc sits at 14, which is 4 + 2 + 2 + 2 + 4 bytes
// of signature, version, flags, method and date-time.
void PatchLocalHeader(BuiltZip& zip, std::size_t entry, LocalField field, std::uint32_t value) {
  struct Place {
    std::uint32_t offset;  // from the header's signature
    std::uint32_t width;   // bytes
  };
  Place place{};
  switch (field) {
    case LocalField::VersionNeeded: place = {4, 2}; break;
    case LocalField::Flags: place = {6, 2}; break;
    case LocalField::Method: place = {8, 2}; break;
    case LocalField::DosDateTime: place = {10, 4}; break;
    case LocalField::Crc: place = {14, 4}; break;
    case LocalField::CompressedSize: place = {18, 4}; break;
    case LocalField::UncompressedSize: place = {22, 4}; break;
    case LocalField::NameLength: place = {26, 2}; break;
    case LocalField::ExtraLength: place = {28, 2}; break;
  }
  if (entry >= zip.headerOffsets.size()) throw std::out_of_range("no such entry");
  if (place.width == 2 && value > 0xFFFFu) throw std::invalid_argument("value wider than the field");
  const std::size_t at = std::size_t{zip.headerOffsets[entry]} + place.offset;
  if (at + place.width > zip.bytes.size()) throw std::out_of_range("field outside the archive");
  // Written little-endian, so 0x1234 patched into Method puts 0x34 at offset 8 and 0x12 at offset
  // 9.
  for (std::uint32_t i = 0; i < place.width; ++i) zip.bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes LocalRecords(const BuiltZip& zip) {
  // Everything before the central directory: the prefix, the headers, the data and any
  // descriptors.
  return Bytes(zip.bytes.begin(), zip.bytes.begin() + static_cast<std::ptrdiff_t>(zip.directoryOffset));
}

}  // namespace zqtest
