// Shrunk entries made by period archivers (the shared conformance corpus): every one must extract
// to exactly the content EXPECTED.tsv records (size and CRC-32, computed here independently of the
// engine). These are the control for the test-only encoder: they were not made by it.
#include <gtest/gtest.h>

#include "tests/support/legacy_fixture.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

class UnshrinkCorpus : public LegacyTest, public ::testing::WithParamInterface<CorpusEntry> {};

TEST_P(UnshrinkCorpus, ExtractsExactly) {
  const CorpusEntry& entry = GetParam();
  const std::string archive = ProgramPath(std::string(ZQ_CORPUS_DIR) + "/archives/" + entry.archive);
  ZipListing listing{};
  int result = OpenZipListing(archive.c_str(), listing);
  for (std::size_t i = 0; i < entry.index && result == ListingEntry; ++i) result = NextZipEntry(listing);
  ASSERT_EQ(result, ListingEntry);
  const std::uint32_t offset = listing.HeaderOffset;
  ASSERT_EQ(listing.Method, entry.method);
  CloseZipListing(listing);

  Bytes memory(entry.size + 1);
  UseMemoryTarget(memory.data(), static_cast<std::int32_t>(entry.size));
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(offset), nullptr, 0), StatusOk);
  memory.resize(static_cast<std::size_t>(MemoryTargetWritten()));
  EXPECT_EQ(memory.size(), entry.size);
  EXPECT_EQ(Crc32(memory), entry.crc);
}

INSTANTIATE_TEST_SUITE_P(Corpus, UnshrinkCorpus,
                         ::testing::ValuesIn(CorpusEntries(MethodShrunk, MethodShrunk, ZQ_CORPUS_DIR)),
                         [](const ::testing::TestParamInfo<CorpusEntry>& row) { return CorpusTestName(row.param); });

}  // namespace
}  // namespace zqtest
