// The central-directory listing: results for degenerate files, the end-record search, the entry
// fields, and directories held whole or walked through refills of the 64000-byte buffer.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "tests/zipread/listing_support.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

using ListingTest = ListingFileTest;

// Checks what every listing must satisfy, whatever it found.
void ExpectClosedProperly(const ListingRun& run) {
  // This holds for every outcome, including a failed open: Buffer must be null once the end result
  // is returned.
  EXPECT_TRUE(run.closedAtEnd) << "the listing must be closed when it ends";
  // A listing that has ended must keep answering ListingNoRoom rather than reading on.
  EXPECT_EQ(run.resultAfterEnd, ListingNoRoom) << "NextZipEntry on a closed listing";
  EXPECT_TRUE(run.namesTerminated);
}

// The three entries have different header lengths: a folder, a stored file whose comment and
// 9-byte extra field the walk must skip, and a method-8 entry with its own flags and time.
std::vector<ZipEntrySpec> ThreeEntries() {
  ZipEntrySpec commented = StoredEntry("notes/readme.txt", ToBytes("read me first"));
  commented.comment = "a file comment that the walk must step over";
  commented.extra = Bytes{0x55, 0x54, 0x05, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44};  // extended timestamp
  ZipEntrySpec deflated = CompressedEntry("bin/tool.dll", 8, RandomBytes(40, 3), SampleData(100, 4));
  deflated.flags = 0x0002;
  deflated.dosDateTime = 0x4A213C05;
  return {FolderEntry("notes"), commented, deflated};
}

// --- Results for files that hold no usable directory -----------------------------------------

struct DegenerateCase {
  const char* label;
  Bytes archive;
  int expectedOpen;
};

// Filler holds no 'P', so no signature can turn up in it by chance.
Bytes Filler(std::size_t length) { return Bytes(length, 'x'); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A valid archive with the end record's directory offset replaced.
Bytes WithDirectoryOffset(std::uint32_t offset) {
  Bytes archive = BuildZip(ThreeEntries()).bytes;
  // The directory offset field is at byte 16 of the end record.
  PatchU32(archive, EndRecordOffset(archive) + 16, offset);
  return archive;
}

TEST_F(ListingTest, FilesWithoutUsableDirectory) {
  const Bytes valid = BuildZip(ThreeEntries()).bytes;
  const std::uint32_t end = EndRecordOffset(valid);
  Bytes shortWithSignature = EndRecord(0);
  // The signature is present, but the cut record is one byte short of 22.
  shortWithSignature.resize(21);
  Bytes firstSignatureWrong = valid;
  // Byte 2 of the first central header's signature becomes 3.
  firstSignatureWrong[DirectoryOffset(valid) + 2] = 3;  // "PK\3\2"

  // These expectations mark a boundary: an end record at offset 0 or 45 gives ListingNoRoom, while
  // one at 46 or beyond that points at no valid header gives ListingEnd. The fillers of 3000 and
  // 20000 bytes make the search fail within one window and across several.
  const DegenerateCase cases[] = {
      {"EmptyFile", {}, ListingFailed},
      {"ShorterThanEndRecord", shortWithSignature, ListingFailed},
      {"NoEndRecordInOneWindow", Filler(3000), ListingFailed},
      {"NoEndRecordInSeveralWindows", Filler(20000), ListingFailed},
      {"EndRecordFirstInFile", BuildZip({}).bytes, ListingNoRoom},
      {"EndRecordAt45", Concat(Filler(45), EndRecord(45)), ListingNoRoom},
      {"EmptyDirectoryAt46", Concat(Filler(46), EndRecord(46)), ListingEnd},
      {"EmptyDirectoryFarIn", Concat(Filler(10000), EndRecord(10000)), ListingEnd},
      // A directory offset behind the end record: an archive without entries.
      {"OffsetJustBehindEndRecord", WithDirectoryOffset(end + 1), ListingEnd},
      {"OffsetInsideEndRecord", WithDirectoryOffset(end + 5), ListingEnd},
      {"OffsetBeyondFile", WithDirectoryOffset(static_cast<std::uint32_t>(valid.size()) + 100), ListingEnd},
      {"OffsetAtTopOfRange", WithDirectoryOffset(0xFFFFFFFFu), ListingEnd},
      // A directory too short for a header, ending at the signature.
      {"OffsetTenBytesBeforeEndRecord", WithDirectoryOffset(end - 10), ListingEnd},
      {"OffsetAtEndRecord", WithDirectoryOffset(end), ListingEnd},
      {"FirstHeaderSignatureWrong", firstSignatureWrong, ListingEnd},
  };
  for (const DegenerateCase& c : cases) {
    SCOPED_TRACE(c.label);
    // ListBytes writes each case to a new file.
    const ListingRun run = ListBytes(c.archive);
    EXPECT_EQ(run.openResult, c.expectedOpen);
    // The stream after the expectation is evaluated only when it fails, that is, only when entries
    // is not empty, so front() is never called on an empty vector.
    EXPECT_TRUE(run.entries.empty()) << "first: " << run.entries.front();
    ExpectClosedProperly(run);
  }
}

TEST_F(ListingTest, MissingFileFails) {
  // After a failed open, Buffer stays null, NextZipEntry answers ListingNoRoom, and
  // CloseZipListing is still called on the failed record.
  ZipListing listing{};
  EXPECT_EQ(OpenZipListing(PathOf("missing.zip").c_str(), listing), ListingFailed);
  EXPECT_EQ(listing.Buffer, nullptr);
  EXPECT_EQ(NextZipEntry(listing), ListingNoRoom);
  CloseZipListing(listing);
}

// --- Entry fields ------------------------------------------------------------------------------

struct FieldCase {
  const char* label;
  ZipEntrySpec spec;
  std::string expectedName;
  std::uint16_t expectedAttributes;
};

// The stored data is the name's first 8 bytes, or the whole name when it is shorter; host and
// attributes are set for the attribute cases.
ZipEntrySpec Named(const std::string& name, std::uint8_t host = 0, std::uint32_t attributes = 0) {
  ZipEntrySpec e = StoredEntry(name, ToBytes(name.substr(0, 8)));
  e.hostSystem = host;
  e.externalAttributes = attributes;
  return e;
}

TEST_F(ListingTest, EntryFieldsComeFromTheCentralHeader) {
  ZipEntrySpec commented = Named("with comment.txt");
  commented.comment = "this comment is skipped; the next entry follows at once";
  commented.extra = Bytes(20, 0xEE);
  ZipEntrySpec sized = CompressedEntry("sized.bin", 8, RandomBytes(77, 1), SampleData(1234, 2));
  sized.flags = 0x0806;
  sized.dosDateTime = 0x21C10000;

  // Name lengths around the limit: 250 + 1 + 8 = 259 bytes are kept whole, while 100 + 1 + 199 =
  // 300 bytes are cut to 259, leaving 158 b's. The 270 z's are cut at 259 before the zero byte is
  // reached, and a byte of 0xE9 or a backslash already in the name passes through unchanged.
  const std::vector<FieldCase> cases = {
      {"Plain", Named("readme.txt"), "readme.txt", 0},
      {"SlashesBecomeBackslashes", Named("a/b/c.txt"), "a\\b\\c.txt", 0},
      {"FolderEntry", FolderEntry("docs/img"), "docs\\img\\", 0x10},
      {"ZeroByteEndsName", Named(std::string("abc\0def.txt", 11)), "abc", 0},
      {"ZeroByteFirst", Named(std::string("\0def", 4)), "", 0},
      {"EmptyName", Named(""), "", 0},
      {"NameOf259Bytes", Named(std::string(250, 'n') + "/abc.txtx"), std::string(250, 'n') + "\\abc.txtx", 0},
      {"NameCutAt259", Named(std::string(100, 'a') + "/" + std::string(199, 'b')),
       std::string(100, 'a') + "\\" + std::string(158, 'b'), 0},
      {"ZeroByteAfter259", Named(std::string(270, 'z') + std::string("\0tail", 5)), std::string(259, 'z'), 0},
      {"Latin1BytesKept", Named("caf\xE9\\x.txt"), "caf\xE9\\x.txt", 0},
      {"UnixHostHasNoAttributes", Named("unix.txt", 3, 0x81A40020), "unix.txt", 0},
      {"DosHostArchiveAttribute", Named("dos.txt", 0, 0x20), "dos.txt", 0x20},
      {"DosHostLowByteOnly", Named("ro.txt", 0, 0xABCD0121), "ro.txt", 0x21},
      {"NtfsHostHasNoAttributes", Named("ntfs.txt", 10, 0x20), "ntfs.txt", 0},
      {"CommentAndExtraSkipped", commented, "with comment.txt", 0},
      {"SizesFlagsTime", sized, "sized.bin", 0},
  };
  std::vector<ZipEntrySpec> specs;
  for (const FieldCase& c : cases) specs.push_back(c.spec);

  // All the cases go into one archive, so each entry's header offset must match the one the
  // builder recorded, not only its own fields.
  const BuiltZip zip = BuildZip(specs);
  const ListingRun run = ListBytes(zip.bytes);
  EXPECT_EQ(run.openResult, ListingEntry);
  EXPECT_EQ(run.endResult, ListingEnd);
  ExpectClosedProperly(run);
  ASSERT_EQ(run.entries.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const ListedEntry& got = run.entries[i];
    const ZipEntrySpec& spec = cases[i].spec;
    EXPECT_EQ(got.name, cases[i].expectedName);
    EXPECT_EQ(got.attributes, cases[i].expectedAttributes);
    EXPECT_EQ(got.method, spec.method);
    EXPECT_EQ(got.flags, spec.flags);
    EXPECT_EQ(got.compressedSize, spec.data.size());
    EXPECT_EQ(got.uncompressedSize, spec.uncompressedSize);
    EXPECT_EQ(got.crc, spec.crc);
    EXPECT_EQ(got.dosDateTime, spec.dosDateTime);
    EXPECT_EQ(got.headerOffset, zip.headerOffsets[i]);
  }
}

TEST_F(ListingTest, ArchiveBehindDosImageKeepsItsOffsets) {
  Bytes image = {'M', 'Z'};
  // The DOS header declares 0 bytes in the last page and 2 pages, an image of 2 × 512 = 1024
  // bytes, which is exactly where the archive starts after the zero padding.
  PutU16(image, 0);
  PutU16(image, 2);
  image.resize(1024, 0);
  const std::vector<ZipEntrySpec> specs = ThreeEntries();
  const BuiltZip zip = BuildZip(specs, image);
  const std::string path = PathOf("setup.exe");
  WriteFileBytes(path, zip.bytes);
  EXPECT_TRUE(LooksLikeZip(path.c_str()));
  const ListingRun run = ListArchive(path);
  EXPECT_EQ(run.entries, ExpectedEntries(specs, zip));
  // Offsets are counted from the start of the file, not from the start of the archive.
  EXPECT_EQ(run.entries.front().headerOffset, 1024u);
  EXPECT_EQ(run.endResult, ListingEnd);
}

// --- The end-record search -------------------------------------------------------------------

TEST_F(ListingTest, LastEndSignatureThatLeaves22BytesWins) {
  const std::vector<ZipEntrySpec> specs = ThreeEntries();
  const BuiltZip plain = BuildZip(specs);
  const std::vector<ListedEntry> all = ExpectedEntries(specs, plain);
  // A decoy end record in the archive comment that points at the second central header.
  const std::uint32_t second = DirectoryOffset(plain.bytes) + CentralEntryLength(specs[0]);
  const Bytes decoy = EndRecord(second);
  const std::string decoyText(decoy.begin(), decoy.end());
  const Bytes firstDecoy = EndRecord(DirectoryOffset(plain.bytes));
  const std::string firstDecoyText(firstDecoy.begin(), firstDecoy.end());
  const std::vector<ListedEntry> fromSecond(all.begin() + 1, all.end());

  struct Case {
    const char* label;
    std::string comment;
    std::vector<ListedEntry> expected;
  };
  // The comment follows the real end record, so any signature inside it lies later in the file.
  // These cases show that the last signature with at least 22 bytes from it to the file's end is
  // taken: a signature with 21 or 4 bytes left is ignored, and in the last case only 21 bytes of
  // the later decoy remain, so the earlier decoy wins.
  const Case cases[] = {
      {"SignatureWith21BytesLeftIgnored", "comment " + decoyText.substr(0, 21), all},
      {"SignatureWith4BytesLeftIgnored", "comment " + decoyText.substr(0, 4), all},
      {"DecoyWith22BytesLeftTaken", "comment " + decoyText, fromSecond},
      {"DecoyFollowedByTextTaken", "comment " + decoyText + " and more text", fromSecond},
      {"TwoDecoysLastTaken", firstDecoyText + "--" + decoyText, fromSecond},
      {"TwoDecoysSecondTooLate", decoyText + "--" + firstDecoyText.substr(0, 21), fromSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case's comment becomes the archive comment, and there is no prefix.
    const BuiltZip zip = BuildZip(specs, {}, c.comment);
    const ListingRun run = ListBytes(zip.bytes);
    EXPECT_EQ(run.entries, c.expected);
    EXPECT_EQ(run.endResult, ListingEnd);
    ExpectClosedProperly(run);
  }
}

TEST_F(ListingTest, EndRecordFoundAcrossWindowBorders) {
  // The first window covers the last 4096 bytes and later ones step back by 4074; the record
  // straddles a border when the comment is 4075..4095 bytes long (first border) or
  // 8149..8169 bytes (second). The ranges below cover both borders and their neighbours. A
  // large entry in front keeps the windows away from the start of the file, where the last
  // window would be moved to offset 0.
  std::vector<ZipEntrySpec> specs = ThreeEntries();
  specs.insert(specs.begin(), StoredEntry("big.txt", SampleData(20000, 5)));
  const BuiltZip reference = BuildZip(specs);
  // The comment comes after the directory, so the header offsets from this reference hold for
  // every comment length.
  const std::vector<ListedEntry> expected = ExpectedEntries(specs, reference);
  for (const auto& [from, to] : {std::pair{4060, 4110}, std::pair{8140, 8180}}) {
    for (int length = from; length <= to; ++length) {
      SCOPED_TRACE("comment of " + std::to_string(length) + " bytes");
      const ListingRun run = ListBytes(BuildZip(specs, {}, std::string(length, 'c')).bytes);
      EXPECT_EQ(run.openResult, ListingEntry);
      EXPECT_EQ(run.entries, expected);
    }
  }
}

// --- Corrupt directories end the listing after the valid entries -----------------------------

TEST_F(ListingTest, DamagedEntryEndsListingAfterValidOnes) {
  std::vector<ZipEntrySpec> specs = ThreeEntries();
  specs.push_back(StoredEntry("last.txt", ToBytes("last")));
  const BuiltZip zip = BuildZip(specs);
  const std::vector<ListedEntry> all = ExpectedEntries(specs, zip);
  const std::uint32_t directory = DirectoryOffset(zip.bytes);
  const std::uint32_t third = directory + CentralEntryLength(specs[0]) + CentralEntryLength(specs[1]);
  const std::uint32_t fourth = third + CentralEntryLength(specs[2]);
  const std::uint32_t end = EndRecordOffset(zip.bytes);
  // The buffer ends with the end record's signature; a comment this long ends the fourth entry
  // exactly there.
  const std::uint16_t swallowingComment = static_cast<std::uint16_t>(end + 4 - fourth - CentralEntryLength(specs[3]));

  struct Case {
    const char* label;
    std::function<void(Bytes&)> damage;
    std::size_t expectedCount;
  };
  // Offsets 28 and 32 in a central header hold the name length and the comment length. 0x02014B51
  // differs from the central header signature only in its first byte.
  const Case cases[] = {
      {"ThirdSignatureWrong", [&](Bytes& a) { PatchU32(a, third, 0x02014B51); }, 2},
      {"ThirdIsLocalHeader", [&](Bytes& a) { PatchU32(a, third, LocalHeaderSignature); }, 2},
      {"ThirdNameRunsPastDirectory", [&](Bytes& a) { PatchU16(a, third + 28, 0xFFFF); }, 2},
      {"ThirdCommentRunsPastDirectory", [&](Bytes& a) { PatchU16(a, third + 32, 5000); }, 2},
      {"LastOneByteTooLong", [&](Bytes& a) { PatchU16(a, fourth + 32, swallowingComment + 1); }, 3},
      // The entry takes the end record's signature as its comment; nothing follows it.
      {"LastSwallowsEndSignature", [&](Bytes& a) { PatchU16(a, fourth + 32, swallowingComment); }, 4},
      {"LastCutBeforeEndRecord",
       [&](Bytes& a) {
         // This keeps only 30 of the fourth header's 46 fixed bytes, then appends a new end record
         // that points at the original directory.
         a.resize(fourth + 30);
         const Bytes record = EndRecord(directory);
         a.insert(a.end(), record.begin(), record.end());
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case damages a fresh copy, so damage does not carry over between cases.
    Bytes archive = zip.bytes;
    c.damage(archive);
    const ListingRun run = ListBytes(archive);
    EXPECT_EQ(run.endResult, ListingEnd);
    ExpectClosedProperly(run);
    ASSERT_EQ(run.entries.size(), c.expectedCount);
    for (std::size_t i = 0; i < c.expectedCount; ++i) EXPECT_EQ(run.entries[i], all[i]);
  }
}

// --- Large directories through refills -------------------------------------------------------

// Entries with names, extra fields and comments of varying lengths, so that entries meet the
// buffer's end at every kind of place (inside the fixed header, the name, the comment).
std::vector<ZipEntrySpec> ManyEntries(std::size_t count) {
  std::vector<ZipEntrySpec> specs;
  for (std::size_t i = 0; i < count; ++i) {
    // The repeated letter run is 1 to 230 bytes long: entry 1 gets "folder1/", 38 b's, and
    // "-1.txt".
    std::string name = "folder" + std::to_string(i % 17) + "/" + std::string(1 + (i * 37) % 230, 'a' + i % 26) +
                       "-" + std::to_string(i) + ".txt";
    ZipEntrySpec e = StoredEntry(name, {});
    e.crc = static_cast<std::uint32_t>(i * 2654435761u);
    e.uncompressedSize = static_cast<std::uint32_t>(i * 3);
    e.method = static_cast<std::uint16_t>(i % 9);
    e.dosDateTime = static_cast<std::uint32_t>(0x50000000u + i);
    // Every third entry has host 3 and so no attributes; the others take the low byte of i.
    e.hostSystem = static_cast<std::uint8_t>(i % 3 == 0 ? 3 : 0);
    e.externalAttributes = static_cast<std::uint32_t>(i & 0xFF);
    // i % 41 and i % 53 give zero-length extras and comments for some of these entries, including
    // entry 0.
    if (i % 5 == 0) e.extra = Bytes(i % 41, static_cast<std::uint8_t>(i));
    if (i % 7 == 0) e.comment = std::string(i % 53, 'k');
    specs.push_back(e);
  }
  return specs;
}

// The sum of the central header lengths; the tests below treat it as the directory's length.
std::uint32_t DirectoryLength(const std::vector<ZipEntrySpec>& specs) {
  std::uint32_t total = 0;
  for (const ZipEntrySpec& e : specs) total += CentralEntryLength(e);
  return total;
}

TEST_F(ListingTest, LargeDirectoryIsListedThroughRefills) {
  const std::vector<ZipEntrySpec> specs = ManyEntries(2000);
  // A directory this long needs several refills of the 64000-byte buffer.
  ASSERT_GT(DirectoryLength(specs), 65535u * 3);
  const BuiltZip zip = BuildZip(specs, {}, "archive comment");
  const ListingRun run = ListBytes(zip.bytes);
  EXPECT_EQ(run.openResult, ListingEntry);
  // LargeModeBufferLength right after the open shows that the listing chose refills.
  EXPECT_EQ(run.bufferLengthAtOpen, LargeModeBufferLength);
  EXPECT_EQ(run.endResult, ListingEnd);
  ExpectClosedProperly(run);
  const std::vector<ListedEntry> expected = ExpectedEntries(specs, zip);
  ASSERT_EQ(run.entries.size(), expected.size());
  // ASSERT stops at the first mismatch, so one misplaced entry does not produce 2000 failures.
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(run.entries[i], expected[i]) << "entry " << i;
}

TEST_F(ListingTest, DirectoryHeldWholeOrRefilledByItsLength) {
  // N = directory + 4: below 64000 the directory is held whole; from 64000 on, refilled.
  struct Case {
    const char* label;
    std::uint32_t directoryLength;
    std::uint16_t expectedBufferLength;
  };
  // 63995 + 4 = 63999 is still held whole, so BufferLength is 63999; 63996 + 4 = 64000 switches to
  // refills.
  const Case cases[] = {
      {"HeldWholeAt63995", 63995, 63999},
      {"RefilledFrom63996", 63996, LargeModeBufferLength},
      {"RefilledAt63997", 63997, LargeModeBufferLength},
      {"RefilledPast64Ki", 65600, LargeModeBufferLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ZipEntrySpec> specs = ManyEntries(400);
    // Trim to below the wanted length, then make up the rest with the last entry's comment.
    while (DirectoryLength(specs) + 46 + 400 > c.directoryLength) specs.pop_back();
    ZipEntrySpec last = StoredEntry("padding/last.txt", ToBytes("last"));
    // CentralEntryLength is taken before the comment is set, so it counts only the header and the
    // name.
    last.comment = std::string(c.directoryLength - DirectoryLength(specs) - CentralEntryLength(last), 'p');
    specs.push_back(last);
    ASSERT_EQ(DirectoryLength(specs), c.directoryLength);

    const BuiltZip zip = BuildZip(specs);
    const ListingRun run = ListBytes(zip.bytes);
    EXPECT_EQ(run.bufferLengthAtOpen, c.expectedBufferLength);
    EXPECT_EQ(run.endResult, ListingEnd);
    ExpectClosedProperly(run);
    EXPECT_EQ(run.entries, ExpectedEntries(specs, zip));
  }
}

TEST_F(ListingTest, EntryLargerThanTheBufferEndsTheListing) {
  std::vector<ZipEntrySpec> specs = ManyEntries(300);
  ZipEntrySpec huge = StoredEntry("huge.txt", {});
  huge.extra = Bytes(65535, 0x11);
  // With its 8-byte name, this entry is 131124 bytes: no refill can hold it, so the listing ends
  // before it and "after.txt" is never reached.
  huge.comment = std::string(65535, 'h');  // 46 + 8 + 131070 bytes: never fits 64000
  specs.push_back(huge);
  specs.push_back(StoredEntry("after.txt", ToBytes("after")));
  const BuiltZip zip = BuildZip(specs);
  const ListingRun run = ListBytes(zip.bytes);
  EXPECT_EQ(run.bufferLengthAtOpen, LargeModeBufferLength);
  EXPECT_EQ(run.endResult, ListingEnd);
  ExpectClosedProperly(run);
  std::vector<ListedEntry> expected = ExpectedEntries(specs, zip);
  expected.resize(300);
  EXPECT_EQ(run.entries, expected);
}

TEST_F(ListingTest, ShortRefillNeverParsesStaleBytes) {
  // The last entry claims a comment that runs past the end of the file. Its refill reaches the
  // end of the archive early; the buffer's tail then still holds earlier directory bytes, which
  // would make the entry look complete if they counted.
  std::vector<ZipEntrySpec> specs = ManyEntries(800);
  // A directory more than twice the buffer's length ensures the last entry is read through a
  // refill.
  ASSERT_GT(DirectoryLength(specs), 2u * LargeModeBufferLength);
  specs.push_back(StoredEntry("runs-past-the-end.txt", ToBytes("x")));
  const BuiltZip zip = BuildZip(specs);
  Bytes archive = zip.bytes;
  // The last header ends where the end record begins, so its offset is the end record's offset
  // minus its length.
  const std::uint32_t last = EndRecordOffset(archive) - CentralEntryLength(specs.back());
  // A 30000-byte comment runs past the file's end; the entry is dropped, and the 800 entries
  // before it are still listed.
  PatchU16(archive, last + 32, 30000);  // comment length

  const ListingRun run = ListBytes(archive);
  EXPECT_EQ(run.bufferLengthAtOpen, LargeModeBufferLength);
  EXPECT_EQ(run.endResult, ListingEnd);
  ExpectClosedProperly(run);
  std::vector<ListedEntry> expected = ExpectedEntries(specs, zip);
  expected.pop_back();
  EXPECT_EQ(run.entries, expected);
}

}  // namespace
}  // namespace zqtest
