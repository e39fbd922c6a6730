// Conformance with archives made by other tools: every entry of the conformance corpus is listed and
// extracted through the engine, and its content compared with the SHA-256 that EXPECTED.tsv gives
// (or its refusal checked). The archives and their expected contents come from other projects'
// test suites (corpus/SOURCES.tsv names each origin).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform.h"
#include "tests/support/sha256.h"
#include "unzip/unzip.h"
#include "zipread/archive_directory.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

struct Expected {
  std::string archive;
  std::size_t index;
  std::uint16_t method;
  std::uint32_t size;
  std::string status;
  std::string sha256;
};

std::vector<Expected> ReadExpected() {
  std::vector<Expected> rows;
  std::ifstream in(std::string(ZQ_CORPUS_DIR) + "/EXPECTED.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 10) continue;
    rows.push_back({f[0], std::stoul(f[1]), static_cast<std::uint16_t>(std::stoul(f[3])),
                    static_cast<std::uint32_t>(std::stoul(f[6])), f[8], f[9]});
  }
  return rows;
}

// The archive's path in the program's own form.
std::string ArchivePath(const std::string& name) {
  return plat::NativeToProgramPath(std::string(ZQ_CORPUS_DIR) + "/archives/" + name);
}

std::vector<std::uint32_t> ListOffsets(const std::string& path) {
  std::vector<std::uint32_t> offsets;
  ZipListing listing{};
  for (int r = OpenZipListing(path.c_str(), listing); r == ListingEntry; r = NextZipEntry(listing))
    offsets.push_back(listing.HeaderOffset);
  CloseZipListing(listing);
  return offsets;
}

// What an extraction of the row's entry must give.
enum class Must {
  Extract,         // status Ok and the expected content
  ExtractIfAtAll,  // either way, but the expected content if it extracts
  Refuse,          // the refusal the row names: an encrypted entry, or a method the engine lacks
};

// Checks the outcome of an extraction (status, and out, what reached the memory target) against
// the row; true when the entry was required to extract.
bool CheckOutcome(const Expected& row, std::int32_t status, const std::vector<std::uint8_t>& out, Must must) {
  switch (must) {
    case Must::Extract:
      EXPECT_EQ(status, StatusOk) << StatusText(status);
      EXPECT_EQ(Sha256Hex(out), row.sha256);
      return true;
    case Must::ExtractIfAtAll:
      if (status == StatusOk) {
        EXPECT_EQ(Sha256Hex(out), row.sha256) << "extracted, but wrongly";
      }
      return false;
    case Must::Refuse:
      if (row.status == "refuse:encrypted") {
        EXPECT_TRUE(status == StatusEncrypted || status == StatusUnsupported) << StatusText(status);
      } else if (row.status.rfind("refuse:method-", 0) == 0) {
        EXPECT_EQ(status, StatusUnsupported) << StatusText(status);
      } else {
        ADD_FAILURE() << "unknown status";
      }
      return false;
  }
  return false;
}

TEST(Corpus, EveryEntryExtractsOrIsRefusedAsExpected) {
  const std::vector<Expected> rows = ReadExpected();
  ASSERT_FALSE(rows.empty()) << "no corpus at " << ZQ_CORPUS_DIR;
  std::map<std::string, std::vector<std::uint32_t>> offsets;
  int extracted = 0;
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.archive + " #" + std::to_string(row.index) + " (" + row.status + ")");
    const std::string path = ArchivePath(row.archive);
    if (!offsets.count(row.archive)) offsets[row.archive] = ListOffsets(path);
    const std::vector<std::uint32_t>& list = offsets[row.archive];
    const bool tolerant = row.status.find("zip64") != std::string::npos ||
                          row.status == "ok+unadjusted-offsets";
    if (row.index >= list.size()) {
      EXPECT_TRUE(tolerant) << "the listing ended before this entry";
      continue;
    }
    if (row.status == "dir") continue;
    // Room for the expected size; zip64 entries may record 0xFFFFFFFF here.
    std::vector<std::uint8_t> out(std::min<std::uint32_t>(row.size, 64u << 20) + 1);
    UseMemoryTarget(out.data(), static_cast<std::int32_t>(out.size()));
    const std::int32_t status =
        ExtractZipEntry(path.c_str(), "", 0, static_cast<std::int32_t>(list[row.index]), nullptr, 0);
    out.resize(static_cast<std::size_t>(MemoryTargetWritten()));
    if (CheckOutcome(row, status, out, row.status == "ok" ? Must::Extract : tolerant ? Must::ExtractIfAtAll : Must::Refuse))
      ++extracted;
  }
  UseFileTarget();
  EXPECT_GT(extracted, 0);
}

// ziptool's path: the archive located by its end record, the central directory read with its
// ZIP64 fields, and each entry handed to the engine with the directory's sizes and CRC-32. Here the
// ZIP64 entries and those of archives with unadjusted offsets must extract exactly, like the rest.
TEST(Corpus, EveryEntryExtractsThroughTheCentralDirectory) {
  const std::vector<Expected> rows = ReadExpected();
  ASSERT_FALSE(rows.empty()) << "no corpus at " << ZQ_CORPUS_DIR;
  std::map<std::string, std::vector<DirectoryEntry>> directories;
  int extracted = 0;
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.archive + " #" + std::to_string(row.index) + " (" + row.status + ")");
    const std::string path = ArchivePath(row.archive);
    if (!directories.count(row.archive)) {
      ArchiveLocation location;
      std::vector<DirectoryEntry>& entries = directories[row.archive];
      EXPECT_EQ(LocateArchive(path.c_str(), location), LocateOk);
      EXPECT_EQ(ReadCentralDirectory(path.c_str(), location, entries), LocateOk);
    }
    const std::vector<DirectoryEntry>& entries = directories[row.archive];
    ASSERT_LT(row.index, entries.size()) << "the directory ended before this entry";
    const DirectoryEntry& entry = entries[row.index];
    if (row.status == "dir") continue;
    ASSERT_LE(entry.CompressedSize, static_cast<std::uint64_t>(INT32_MAX));
    ASSERT_LE(entry.UncompressedSize, static_cast<std::uint64_t>(64u << 20));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(entry.UncompressedSize) + 1);
    UseMemoryTarget(out.data(), static_cast<std::int32_t>(out.size()));
    const CentralEntryFacts facts{entry.HeaderOffset, entry.CompressedSize, entry.UncompressedSize, entry.Crc};
    const std::int32_t status = ExtractZipEntryWithFacts(path.c_str(), "", 0, facts, nullptr, 0);
    out.resize(static_cast<std::size_t>(MemoryTargetWritten()));
    const bool mustExtract = row.status == "ok" || row.status.rfind("ok+", 0) == 0;
    if (CheckOutcome(row, status, out, mustExtract ? Must::Extract : Must::Refuse)) ++extracted;
  }
  UseFileTarget();
  EXPECT_GT(extracted, 0);
}

}  // namespace
}  // namespace zqtest
