// Damaged archives: every truncation and every flipped byte of a small archive's directory must
// give one of the documented results without reading outside the listing's buffer (run this
// program under AddressSanitizer to make a stray read fail).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "tests/zipread/listing_support.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

using RobustnessTest = ListingFileTest;

// Entries whose comments are at least 4 bytes long, so that a cut of up to 4 bytes at an entry's
// end only shortens its comment (the end record's signature stands in for the missing bytes).
std::vector<ZipEntrySpec> SmallEntries() {
  ZipEntrySpec a = StoredEntry("alpha/one.txt", ToBytes("first entry"));
  a.comment = "note";
  ZipEntrySpec b = CompressedEntry("beta.bin", 8, RandomBytes(9, 7), SampleData(30, 8));
  b.extra = Bytes{0x0A, 0x00, 0x04, 0x00, 1, 2, 3, 4};
  b.comment = "second comment";
  b.hostSystem = 3;
  b.externalAttributes = 0x81A40000;
  ZipEntrySpec c = FolderEntry("gamma");
  c.comment = "dir!";
  return {a, b, c};
}

void ExpectValidEnd(const ListingRun& run) {
  EXPECT_TRUE(run.openResult == ListingEntry || run.openResult == ListingEnd || run.openResult == ListingFailed ||
              run.openResult == ListingNoRoom)
      << "open gave " << run.openResult;
  if (run.openResult == ListingEntry) {
    EXPECT_EQ(run.endResult, ListingEnd);
  }
  EXPECT_TRUE(run.closedAtEnd);
  EXPECT_EQ(run.resultAfterEnd, ListingNoRoom);
  EXPECT_TRUE(run.namesTerminated);
  for (const ListedEntry& e : run.entries) {
    EXPECT_LE(e.name.size(), 259u);
    EXPECT_EQ(e.name.find('/'), std::string::npos) << e.name;
  }
}

TEST_F(RobustnessTest, EveryTruncationOfAnArchive) {
  const std::vector<ZipEntrySpec> specs = SmallEntries();
  const std::string comment = "archive comment";
  const BuiltZip zip = BuildZip(specs, {}, comment);
  const std::vector<ListedEntry> all = ExpectedEntries(specs, zip);
  const std::size_t recordEnd = EndRecordOffset(zip.bytes, comment.size()) + 22;
  for (std::size_t length = 0; length <= zip.bytes.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    const ListingRun run = ListBytes(Bytes(zip.bytes.begin(), zip.bytes.begin() + length));
    ExpectValidEnd(run);
    if (length < recordEnd) {
      // Without the end record's 22 fixed bytes there is no archive.
      EXPECT_EQ(run.openResult, ListingFailed);
      EXPECT_TRUE(run.entries.empty());
    } else {
      // The archive comment is never read.
      EXPECT_EQ(run.entries, all);
    }
  }
}

TEST_F(RobustnessTest, EveryCutOfTheDirectoryBeforeAnIntactEndRecord) {
  const std::vector<ZipEntrySpec> specs = SmallEntries();
  const BuiltZip zip = BuildZip(specs);
  const std::vector<ListedEntry> all = ExpectedEntries(specs, zip);
  const std::uint32_t directory = DirectoryOffset(zip.bytes);
  const std::uint32_t directoryLength = EndRecordOffset(zip.bytes) - directory;
  for (std::uint32_t kept = 0; kept < directoryLength; ++kept) {
    SCOPED_TRACE("directory cut to " + std::to_string(kept) + " bytes");
    Bytes archive(zip.bytes.begin(), zip.bytes.begin() + directory + kept);
    const Bytes record = EndRecord(directory);
    archive.insert(archive.end(), record.begin(), record.end());
    const ListingRun run = ListBytes(archive);
    ExpectValidEnd(run);
    // An entry is listed when it ends at most 4 bytes behind the cut: the buffer holds the end
    // record's signature behind the directory bytes.
    std::size_t expected = 0;
    std::uint32_t at = 0;
    while (expected < specs.size() && at + CentralEntryLength(specs[expected]) <= kept + 4)
      at += CentralEntryLength(specs[expected++]);
    EXPECT_EQ(run.openResult, expected == 0 ? ListingEnd : ListingEntry);
    EXPECT_EQ(run.entries, std::vector<ListedEntry>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected)));
  }
}

// Offsets within a central header whose bytes go straight into the record and play no part in
// finding the next entry: flags, method, time and date, CRC, sizes, local header offset.
bool IsPlainField(std::uint32_t offsetInHeader) {
  return (offsetInHeader >= 8 && offsetInHeader < 28) || (offsetInHeader >= 42 && offsetInHeader < 46);
}

TEST_F(RobustnessTest, EveryFlippedByteOfTheDirectoryAndEndRecord) {
  const std::vector<ZipEntrySpec> specs = SmallEntries();
  const BuiltZip zip = BuildZip(specs);
  const std::vector<ListedEntry> all = ExpectedEntries(specs, zip);
  const std::uint32_t directory = DirectoryOffset(zip.bytes);
  std::vector<std::uint32_t> headerStarts;
  for (std::uint32_t at = directory; const ZipEntrySpec& e : specs) {
    headerStarts.push_back(at);
    at += CentralEntryLength(e);
  }
  for (const std::uint8_t mask : {std::uint8_t{0xFF}, std::uint8_t{0x01}, std::uint8_t{0x80}}) {
    for (std::size_t at = directory; at < zip.bytes.size(); ++at) {
      SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
      Bytes archive = zip.bytes;
      archive[at] ^= mask;
      const ListingRun run = ListBytes(archive);
      ExpectValidEnd(run);
      for (std::size_t i = 0; i < headerStarts.size(); ++i) {
        const std::uint32_t offsetInHeader = static_cast<std::uint32_t>(at - headerStarts[i]);
        if (at >= headerStarts[i] && offsetInHeader < 46 && IsPlainField(offsetInHeader)) {
          // Only that entry's field changes; the walk is the same.
          ASSERT_EQ(run.entries.size(), all.size());
          EXPECT_NE(run.entries[i], all[i]);
          for (std::size_t j = 0; j < all.size(); ++j) {
            EXPECT_EQ(run.entries[j].name, all[j].name);
            if (j != i) {
              EXPECT_EQ(run.entries[j], all[j]);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zqtest
