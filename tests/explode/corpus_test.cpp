// Imploded entries made by period archivers (the shared conformance corpus): every one must extract
// to exactly the content that EXPECTED.tsv records (size and CRC-32, computed here independently
// of the engine). These archives are the control for the test-only encoder: the decoder that reads
// them is the one the round trips run through.
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/explode/explode_support.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

// The program's path form of a host path (the POSIX backend maps drive Z: to "/").
std::string ProgramPath(const std::string& hostPath) {
  std::string path = hostPath;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path[0] == '\\' ? "Z:" + path : path;
}

struct ExpectedEntry {
  std::size_t index;  // in central-directory order
  std::uint16_t flags;
  std::uint32_t size;
  std::uint32_t crc;
};

// Imploded entries with status "ok", by archive name.
std::map<std::string, std::vector<ExpectedEntry>> ImplodedCorpusEntries() {
  std::map<std::string, std::vector<ExpectedEntry>> entries;
  const Bytes bytes = ReadFileBytes(ProgramPath(std::string(ZQ_CORPUS_DIR) + "/EXPECTED.tsv"));
  std::stringstream tsv(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(tsv, line);  // header
  while (std::getline(tsv, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    std::string field;
    while (std::getline(row, field, '\t')) fields.push_back(field);
    if (fields.size() < 9 || fields[3] != "6" || fields[8] != "ok") continue;
    entries[fields[0]].push_back({std::stoul(fields[1]), static_cast<std::uint16_t>(std::stoul(fields[4], nullptr, 16)),
                                  static_cast<std::uint32_t>(std::stoul(fields[6])),
                                  static_cast<std::uint32_t>(std::stoul(fields[7], nullptr, 16))});
  }
  return entries;
}

std::vector<std::string> ArchiveNames() {
  std::vector<std::string> names;
  for (const auto& [name, entries] : ImplodedCorpusEntries()) names.push_back(name);
  return names;
}

class ExplodeCorpus : public ExplodeTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExplodeCorpus, ExtractsEveryImplodedEntryExactly) {
  const std::vector<ExpectedEntry> expected = ImplodedCorpusEntries()[GetParam()];
  const std::string archive = ProgramPath(std::string(ZQ_CORPUS_DIR) + "/archives/" + GetParam());

  // Local-header offsets in central-directory order.
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint16_t> methods;
  ZipListing listing{};
  for (int r = OpenZipListing(archive.c_str(), listing); r == ListingEntry; r = NextZipEntry(listing)) {
    offsets.push_back(listing.HeaderOffset);
    methods.push_back(listing.Method);
  }
  CloseZipListing(listing);

  for (const ExpectedEntry& e : expected) {
    SCOPED_TRACE("entry " + std::to_string(e.index));
    ASSERT_LT(e.index, offsets.size());
    ASSERT_EQ(methods[e.index], MethodImploded);
    Bytes output(e.size + 1);  // one byte more: a longer output would show
    UseMemoryTarget(output.data(), static_cast<std::int32_t>(output.size()));
    const std::int32_t status =
        ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(offsets[e.index]), nullptr, 0);
    output.resize(static_cast<std::size_t>(MemoryTargetWritten()));
    UseFileTarget();
    EXPECT_EQ(status, StatusOk) << StatusText(status) << ", flags " << e.flags;
    EXPECT_EQ(output.size(), e.size);
    EXPECT_EQ(Crc32(output), e.crc);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExplodeCorpus, ::testing::ValuesIn(ArchiveNames()), [](const auto& row) {
  std::string name;
  for (char c : row.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST(ExplodeCorpusVariants, CorpusHoldsTheTwoPeriodVariants) {
  // The corpus has entries with a literal tree and the 8192-byte dictionary, and entries with
  // plain literals and the 4096-byte one; the other two variants rest on the round trips.
  std::map<std::uint16_t, int> seen;
  for (const auto& [name, entries] : ImplodedCorpusEntries())
    for (const ExpectedEntry& e : entries) ++seen[static_cast<std::uint16_t>(e.flags & 6)];
  EXPECT_GT(seen[6], 0);
  EXPECT_GT(seen[0], 0);
}

}  // namespace
}  // namespace zqtest
