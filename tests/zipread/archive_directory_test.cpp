// LocateArchive and ReadCentralDirectory: an archive found wherever its end record is, with its
// offsets taken as recorded or shifted by the bytes put in front of it, and the ZIP64 records.
// Archives are written byte by byte (zip_builder, and the ZIP64 records below); archives made by
// other archivers are the ziptool tests' business.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixtures/temp_folder_test.h"
#include "tests/support/zip_builder.h"
#include "zipread/archive_directory.h"

namespace zqtest {
namespace {

using ArchiveDirectoryTest = TempFolderTest;

void PutU64(Bytes& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value));
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

// A DOS program of one 512-byte page (what a self-extractor's Windows program declares in its DOS
// header: its DOS stub only), followed by more program bytes that the header does not count.
Bytes ProgramStub(std::size_t length) {
  Bytes stub(length, 0x90);
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[2] = 0;  // bytes in the last page: a full page
  stub[3] = 0;
  stub[4] = 1;  // one page
  stub[5] = 0;
  return stub;
}

std::vector<ZipEntrySpec> SampleEntries() {
  ZipEntrySpec second = StoredEntry("dir/second.txt", ToBytes("the second entry's content"));
  second.comment = "a file comment";
  return {StoredEntry("first.txt", ToBytes("first")), second, FolderEntry("dir")};
}

// The entries of zip with their central directory rewritten in ZIP64 form: every size and offset
// 0xFFFFFFFF in the header and its value in the ZIP64 extra field, then a ZIP64 end record, its
// locator and an end record whose fields all say "see the ZIP64 end record".
Bytes WithZip64Directory(const BuiltZip& zip, const std::vector<ZipEntrySpec>& entries) {
  const std::size_t endRecord = zip.bytes.size() - EndOfCentralDirectoryLength;
  const std::uint32_t directoryOffset = static_cast<std::uint32_t>(zip.bytes[endRecord + 16]) |
                                        static_cast<std::uint32_t>(zip.bytes[endRecord + 17]) << 8 |
                                        static_cast<std::uint32_t>(zip.bytes[endRecord + 18]) << 16 |
                                        static_cast<std::uint32_t>(zip.bytes[endRecord + 19]) << 24;
  Bytes out(zip.bytes.begin(), zip.bytes.begin() + directoryOffset);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntrySpec& e = entries[i];
    PutU32(out, CentralHeaderSignature);
    out.push_back(45);  // made by: format 4.5
    out.push_back(3);   // on Unix
    PutU16(out, 45);
    PutU16(out, e.flags);
    PutU16(out, e.method);
    PutU32(out, e.dosDateTime);
    PutU32(out, e.crc);
    PutU32(out, Zip64Marker32);
    PutU32(out, Zip64Marker32);
    PutU16(out, static_cast<std::uint16_t>(e.name.size()));
    PutU16(out, 4 + 24);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU32(out, 0);
    PutU32(out, Zip64Marker32);
    out.insert(out.end(), e.name.begin(), e.name.end());
    PutU16(out, Zip64ExtraTag);
    PutU16(out, 24);
    PutU64(out, e.uncompressedSize);
    PutU64(out, e.data.size());
    PutU64(out, zip.headerOffsets[i]);
  }
  const std::uint64_t directorySize = out.size() - directoryOffset;
  const std::uint64_t zip64End = out.size();
  PutU32(out, Zip64EndRecordSignature);
  PutU64(out, Zip64EndRecordLength - 12);
  PutU16(out, 45);
  PutU16(out, 45);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU64(out, entries.size());
  PutU64(out, entries.size());
  PutU64(out, directorySize);
  PutU64(out, directoryOffset);
  PutU32(out, Zip64LocatorSignature);
  PutU32(out, 0);
  PutU64(out, zip64End);
  PutU32(out, 1);
  PutU32(out, EndOfCentralDirectorySignature);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, Zip64Marker16);
  PutU16(out, Zip64Marker16);
  PutU32(out, Zip64Marker32);
  PutU32(out, Zip64Marker32);
  PutU16(out, 0);
  return out;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST_F(ArchiveDirectoryTest, FindsTheArchiveWhereverItLies) {
  const std::vector<ZipEntrySpec> entries = SampleEntries();
  const Bytes junk(89, 'J');
  const Bytes stub = ProgramStub(4096);
  const BuiltZip plain = BuildZip(entries);
  const BuiltZip adjusted = BuildZip(entries, stub);
  struct Row {
    const char* name;
    Bytes bytes;
    std::int64_t shift;
    std::uint64_t firstHeader;
    bool zip64;
  } const rows[] = {
      {"starts the file", plain.bytes, 0, 0, false},
      {"after a program, offsets adjusted", adjusted.bytes, 0, stub.size(), false},
      {"after a program, offsets not adjusted", Concat(stub, plain.bytes), 4096, stub.size(), false},
      {"junk in front, offsets not adjusted", Concat(junk, plain.bytes), 89, junk.size(), false},
      {"data behind the end record", Concat(plain.bytes, junk), 0, 0, false},
      {"ZIP64 records", WithZip64Directory(plain, entries), 0, 0, true},
      {"ZIP64 records after junk, not adjusted", Concat(junk, WithZip64Directory(plain, entries)), 89, junk.size(),
       true},
      {"ZIP64 records after a program, adjusted", WithZip64Directory(adjusted, entries), 0, stub.size(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = PathOf("archive.zip");
    WriteFileBytes(path, row.bytes);
    ArchiveLocation location;
    ASSERT_EQ(LocateArchive(path.c_str(), location), LocateOk);
    EXPECT_EQ(location.Shift, row.shift);
    EXPECT_EQ(location.HasZip64, row.zip64);
    EXPECT_EQ(location.RecordedEntries, entries.size());
    EXPECT_EQ(location.FileSize, row.bytes.size());
    std::vector<DirectoryEntry> listed;
    ASSERT_EQ(ReadCentralDirectory(path.c_str(), location, listed), LocateOk);
    ASSERT_EQ(listed.size(), entries.size());
    EXPECT_EQ(listed[0].HeaderOffset, row.firstHeader);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(listed[i].Name, entries[i].name);
      EXPECT_EQ(listed[i].CompressedSize, entries[i].data.size());
      EXPECT_EQ(listed[i].UncompressedSize, entries[i].uncompressedSize);
      EXPECT_EQ(listed[i].Crc, entries[i].crc);
      EXPECT_EQ(listed[i].UsesZip64, row.zip64);
      EXPECT_FALSE(listed[i].Zip64Missing);
      EXPECT_TRUE(listed[i].OffsetInFile);
      EXPECT_TRUE(HasLocalHeaderAt(path.c_str(), listed[i].HeaderOffset)) << listed[i].Name;
      EXPECT_EQ(listed[i].HeaderOffset - listed[i].RecordedOffset, static_cast<std::uint64_t>(row.shift));
    }
    if (!row.zip64) {
      EXPECT_EQ(listed[1].Comment, "a file comment");
    }
  }
}

TEST_F(ArchiveDirectoryTest, TheArchiveCommentIsRead) {
  const std::string path = PathOf("commented.zip");
  WriteFileBytes(path, BuildZip(SampleEntries(), {}, "made for the test").bytes);
  ArchiveLocation location;
  ASSERT_EQ(LocateArchive(path.c_str(), location), LocateOk);
  EXPECT_EQ(location.Comment, "made for the test");
}

TEST_F(ArchiveDirectoryTest, FilesWithoutAnArchive) {
  Bytes fakeEnd(100, 'x');
  // An end record signature in data, whose directory is nowhere.
  const Bytes signature = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 46, 0, 0, 0, 7, 0, 0, 0, 0, 0};
  fakeEnd.insert(fakeEnd.end(), signature.begin(), signature.end());
  struct Row {
    const char* name;
    Bytes bytes;
    int result;
  } const rows[] = {
      {"empty", {}, LocateNoEndRecord},
      {"shorter than an end record", ToBytes("PK\x05\x06"), LocateNoEndRecord},
      {"text", ToBytes(std::string(70000, 't')), LocateNoEndRecord},
      {"an end record without a directory", fakeEnd, LocateNoDirectory},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = PathOf("file.bin");
    WriteFileBytes(path, row.bytes);
    ArchiveLocation location;
    EXPECT_EQ(LocateArchive(path.c_str(), location), row.result);
  }
  ArchiveLocation location;
  EXPECT_EQ(LocateArchive(PathOf("missing.zip").c_str(), location), LocateCannotRead);
}

TEST_F(ArchiveDirectoryTest, AZip64MarkerWithoutItsValueIsReported) {
  ZipEntrySpec entry = StoredEntry("x.txt", ToBytes("x"));
  BuiltZip zip = BuildZip({entry});
  // The central header's compressed size says "in the ZIP64 extra field", and there is none.
  const std::size_t central = zip.bytes.size() - EndOfCentralDirectoryLength - CentralHeaderLength - entry.name.size();
  for (std::size_t i = 0; i < 4; ++i) zip.bytes[central + CentralCompressedSize + i] = 0xFF;
  const std::string path = PathOf("missing.zip");
  WriteFileBytes(path, zip.bytes);
  ArchiveLocation location;
  ASSERT_EQ(LocateArchive(path.c_str(), location), LocateOk);
  std::vector<DirectoryEntry> listed;
  ASSERT_EQ(ReadCentralDirectory(path.c_str(), location, listed), LocateOk);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].Zip64Missing);
}

// Every truncation of a ZIP64 archive with junk in front, and every byte of its records set to
// 0xFF in turn: nothing is read outside the file, and what is listed points into the file.
TEST_F(ArchiveDirectoryTest, TruncatedAndCorruptedArchivesStayInsideTheFile) {
  const std::vector<ZipEntrySpec> entries = SampleEntries();
  const Bytes whole = Concat(Bytes(89, 'J'), WithZip64Directory(BuildZip(entries), entries));
  std::vector<Bytes> variants;
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    variants.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
  }
  for (std::size_t at = whole.size() - 200; at < whole.size(); ++at) {
    Bytes corrupt = whole;
    corrupt[at] = 0xFF;
    variants.push_back(corrupt);
  }
  const std::string path = PathOf("cut.zip");
  for (const Bytes& bytes : variants) {
    WriteFileBytes(path, bytes);
    ArchiveLocation location;
    if (LocateArchive(path.c_str(), location) != LocateOk) continue;
    EXPECT_LE(location.DirectoryStart + location.DirectoryLength, bytes.size());
    std::vector<DirectoryEntry> listed;
    ASSERT_EQ(ReadCentralDirectory(path.c_str(), location, listed), LocateOk);
    for (const DirectoryEntry& e : listed) {
      if (e.OffsetInFile) {
        EXPECT_LT(e.HeaderOffset, bytes.size());
      }
    }
  }
}

}  // namespace
}  // namespace zqtest
