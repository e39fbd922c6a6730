// The records of the ZIP format, as PKWARE's ZIP format note (APPNOTE.TXT) lays them out: each
// record's signature, fixed length and field offsets, the general purpose flag bits, the method
// numbers, the little-endian readers and writers, and the MS-DOS date and time. The section of the
// note that each group comes from is named beside it (docs/format-sources.md says more).
//
// Every product module reads and writes records through these names; no offset or signature is
// spelled anywhere else. Offsets count from the record's first byte (its signature); "16 bits",
// "32 bits" and "64 bits" give a field's width, little-endian like every number of the format.
// Header-only: Setup pays for nothing it does not use.
#pragma once

#include <cstdint>

// --- Local file header (4.3.7) -------------------------------------------------------------------
inline constexpr std::uint32_t LocalHeaderSignature = 0x04034B50;  // "PK\3\4"
inline constexpr std::uint32_t LocalHeaderLength = 30;             // + name + extra field
inline constexpr std::uint32_t LocalVersionNeeded = 4;             // 16 bits
inline constexpr std::uint32_t LocalFlags = 6;                     // 16 bits, general purpose flags
inline constexpr std::uint32_t LocalMethod = 8;                    // 16 bits
inline constexpr std::uint32_t LocalDosDateTime = 10;              // 32 bits: time, then date
inline constexpr std::uint32_t LocalCrc = 14;                      // 32 bits
inline constexpr std::uint32_t LocalCompressedSize = 18;           // 32 bits
inline constexpr std::uint32_t LocalUncompressedSize = 22;         // 32 bits
inline constexpr std::uint32_t LocalNameLength = 26;               // 16 bits
inline constexpr std::uint32_t LocalExtraLength = 28;              // 16 bits

// --- Data descriptor (4.3.9) ---------------------------------------------------------------------
// With its optional signature, as the engine reads it, and 32-bit sizes (not ZIP64).
inline constexpr std::uint32_t DataDescriptorSignature = 0x08074B50;  // "PK\7\8"
inline constexpr std::uint32_t DataDescriptorLength = 16;
inline constexpr std::uint32_t DataDescriptorCrc = 4;                // 32 bits
inline constexpr std::uint32_t DataDescriptorCompressedSize = 8;     // 32 bits
inline constexpr std::uint32_t DataDescriptorUncompressedSize = 12;  // 32 bits

// --- Central directory file header (4.3.12) ------------------------------------------------------
inline constexpr std::uint32_t CentralHeaderSignature = 0x02014B50;  // "PK\1\2"
inline constexpr std::uint32_t CentralHeaderLength = 46;             // + name + extra field + comment
inline constexpr std::uint32_t CentralMadeByVersion = 4;             // 8 bits
inline constexpr std::uint32_t CentralMadeByHost = 5;                // 8 bits (4.4.2)
inline constexpr std::uint32_t CentralVersionNeeded = 6;             // 16 bits
inline constexpr std::uint32_t CentralFlags = 8;                     // 16 bits
inline constexpr std::uint32_t CentralMethod = 10;                   // 16 bits
inline constexpr std::uint32_t CentralDosDateTime = 12;              // 32 bits: time, then date
inline constexpr std::uint32_t CentralCrc = 16;                      // 32 bits
inline constexpr std::uint32_t CentralCompressedSize = 20;           // 32 bits
inline constexpr std::uint32_t CentralUncompressedSize = 24;         // 32 bits
inline constexpr std::uint32_t CentralNameLength = 28;               // 16 bits
inline constexpr std::uint32_t CentralExtraLength = 30;              // 16 bits
inline constexpr std::uint32_t CentralCommentLength = 32;            // 16 bits
inline constexpr std::uint32_t CentralDiskNumberStart = 34;          // 16 bits
inline constexpr std::uint32_t CentralInternalAttributes = 36;       // 16 bits
inline constexpr std::uint32_t CentralExternalAttributes = 38;       // 32 bits
inline constexpr std::uint32_t CentralHeaderOffset = 42;             // 32 bits, of the local header

// Host system byte of "version made by" (4.4.2): the external attributes are MS-DOS attributes.
inline constexpr std::uint8_t HostMsDos = 0;

// --- End of central directory record (4.3.16) ----------------------------------------------------
inline constexpr std::uint32_t EndOfCentralDirectorySignature = 0x06054B50;  // "PK\5\6"
inline constexpr std::uint32_t EndOfCentralDirectoryLength = 22;             // + comment
inline constexpr std::uint32_t EndDiskNumberField = 4;        // 16 bits
inline constexpr std::uint32_t EndDirectoryDiskField = 6;     // 16 bits
inline constexpr std::uint32_t EndEntriesOnDiskField = 8;     // 16 bits
inline constexpr std::uint32_t EndTotalEntriesField = 10;     // 16 bits
inline constexpr std::uint32_t EndDirectorySizeField = 12;    // 32 bits
inline constexpr std::uint32_t EndDirectoryOffsetField = 16;  // 32 bits, offset of the central directory
inline constexpr std::uint32_t EndCommentLengthField = 20;    // 16 bits

// --- ZIP64 end of central directory record (4.3.14) and its locator (4.3.15) ---------------------
inline constexpr std::uint32_t Zip64EndRecordSignature = 0x06064B50;  // "PK\6\6"
inline constexpr std::uint32_t Zip64EndRecordLength = 56;             // + extensible data
inline constexpr std::uint32_t Zip64EndTotalEntriesField = 32;        // 64 bits
inline constexpr std::uint32_t Zip64EndDirectorySizeField = 40;       // 64 bits
inline constexpr std::uint32_t Zip64EndDirectoryOffsetField = 48;     // 64 bits
inline constexpr std::uint32_t Zip64LocatorSignature = 0x07064B50;    // "PK\6\7"
inline constexpr std::uint32_t Zip64LocatorLength = 20;
inline constexpr std::uint32_t Zip64LocatorEndRecordField = 8;        // 64 bits, offset of the ZIP64 end record

// --- Extra fields (4.5.1) and the ZIP64 extended information extra field (4.5.3) -----------------
// Each extra field: a 16-bit header id, a 16-bit data size, then that many bytes of data.
inline constexpr std::uint32_t ExtraFieldHeaderLength = 4;
inline constexpr std::uint32_t ExtraFieldIdField = 0;    // 16 bits
inline constexpr std::uint32_t ExtraFieldSizeField = 2;  // 16 bits
// The ZIP64 field's data: a 64-bit value for each header field that holds the marker, in this
// order: uncompressed size, compressed size, local header offset (then a 32-bit disk number).
inline constexpr std::uint16_t Zip64ExtraTag = 0x0001;
inline constexpr std::uint32_t Zip64ExtraValueLength = 8;
// A 32-bit size or offset (16-bit count) of this value stands for one in the ZIP64 records.
inline constexpr std::uint32_t Zip64Marker32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t Zip64Marker16 = 0xFFFF;

// --- General purpose flag bits (4.4.4) -----------------------------------------------------------
inline constexpr std::uint16_t FlagEncrypted = 0x0001;
// Imploding (method 6): bit 1 set for an 8K sliding dictionary (else 4K), bit 2 set for three
// Shannon-Fano trees, the first coding the literals (else two, and literals stored as bytes).
inline constexpr std::uint16_t ExplodeFlag8KDictionary = 0x0002;
inline constexpr std::uint16_t ExplodeFlagLiteralTree = 0x0004;
// The CRC-32 and sizes are zero in the local header and follow the data in a data descriptor.
inline constexpr std::uint16_t FlagDataDescriptor = 0x0008;
// Bit 11: the name and comment are UTF-8 (else code page 437, appendix D).
inline constexpr std::uint16_t FlagUtf8Name = 0x0800;

// --- Compression methods (4.4.5) -----------------------------------------------------------------
inline constexpr std::uint16_t MethodStored = 0;
inline constexpr std::uint16_t MethodShrunk = 1;
inline constexpr std::uint16_t MethodReduced1 = 2;  // reduced with compression factor 1
inline constexpr std::uint16_t MethodReduced2 = 3;
inline constexpr std::uint16_t MethodReduced3 = 4;
inline constexpr std::uint16_t MethodReduced4 = 5;  // reduced with compression factor 4
inline constexpr std::uint16_t MethodImploded = 6;
inline constexpr std::uint16_t MethodDeflated = 8;

// --- Little-endian numbers (4.4.1.1: every value is stored low byte first) -----------------------
// p must hold the field's 2, 4 or 8 bytes. The 16- and 32-bit readers are always inlined: at each
// use they are a single load, smaller than a call.
[[gnu::always_inline]] constexpr std::uint16_t LoadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
[[gnu::always_inline]] constexpr std::uint32_t LoadLe32(const std::uint8_t* p) {
  // Four bytes in one expression, which compilers turn into a single load where that is allowed.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::uint64_t LoadLe64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LoadLe32(p)) | static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32;
}
constexpr void StoreLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
constexpr void StoreLe32(std::uint8_t* p, std::uint32_t value) {
  StoreLe16(p, static_cast<std::uint16_t>(value));
  StoreLe16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

// The whole length of the central file header at h (4.3.12), whose fixed bytes must be there: the
// fixed part, then the name, the extra field and the comment.
[[gnu::always_inline]] constexpr std::uint32_t CentralHeaderTotalLength(const std::uint8_t* h) {
  return CentralHeaderLength + LoadLe16(h + CentralNameLength) + LoadLe16(h + CentralExtraLength) +
         LoadLe16(h + CentralCommentLength);
}

// --- MS-DOS date and time (4.4.6) ----------------------------------------------------------------
// Packed as the headers hold them with the time first: date in the high 16 bits (years since 1980
// in bits 9-15, month 5-8, day 0-4), time in the low 16 bits (hours 11-15, minutes 5-10, seconds
// divided by two 0-4).
struct DosDateTimeParts {
  std::uint16_t Year, Month, Day, Hour, Minute, Second;
};
// The fields as stored; none is validated (a month may be 0 or 15).
constexpr DosDateTimeParts SplitDosDateTime(std::uint32_t packed) {
  const auto date = static_cast<std::uint16_t>(packed >> 16);
  const auto time = static_cast<std::uint16_t>(packed);
  return {static_cast<std::uint16_t>((date >> 9) + 1980), static_cast<std::uint16_t>((date >> 5) & 15),
          static_cast<std::uint16_t>(date & 31),          static_cast<std::uint16_t>(time >> 11),
          static_cast<std::uint16_t>((time >> 5) & 63),   static_cast<std::uint16_t>((time & 31) * 2)};
}
