// Failed allocations inside a block. The decoder's tables come from the non-throwing array new;
// this program replaces that one operator with a version that can be told to refuse after a number
// of grants, and otherwise passes the request on to the ordinary array new (so that the matching
// delete[] stays the ordinary one). What each failure must give:
// - the fixed literal/length tables: the builder's result 3, passed on as the block's status
//   (StatusReadFailed to the driver);
// - the fixed distance tables, or any table of a dynamic block: StatusBadData;
// - the packed copy that the fast symbol loop decodes from: nothing at all, the block is decoded
//   byte by byte with the same result.
// Run under LeakSanitizer, a table left behind on any of these paths fails the test.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/inflate/inflate_support.h"
#include "tests/support/deflate_writer.h"
#include "unzip/huffman.h"
#include "unzip/inflate.h"

namespace {
// Number of non-throwing array allocations still granted; negative means no limit.
int allocationsGranted = -1;
int allocationsMade = 0;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (allocationsGranted == 0) return nullptr;
  if (allocationsGranted > 0) --allocationsGranted;
  ++allocationsMade;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace zqtest {
namespace {

// Allocations that building a list from these lengths takes.
int TablesOf(const std::vector<std::uint16_t>& lengths, std::uint16_t simpleCount, const std::uint16_t* bases,
             const std::uint16_t* extra, std::int32_t lookupBits) {
  allocationsMade = 0;
  HuffEntry* list = nullptr;
  BuildHuffmanTables(lengths.data(), static_cast<std::uint16_t>(lengths.size()), simpleCount, bases, extra, &list,
                     &lookupBits);
  ReleaseHuffmanTables(list);
  return allocationsMade;
}

std::vector<std::uint16_t> Widen(const CodeLengths& l) { return std::vector<std::uint16_t>(l.begin(), l.end()); }

class AllocationTest : public InflateTest {
 protected:
  ~AllocationTest() override { allocationsGranted = -1; }

  std::int32_t ExtractGranting(const Bytes& deflated, const Bytes& content, int granted, Bytes& output) {
    allocationsGranted = granted;
    const ExtractResult r = ExtractToMemory(DeflatedEntry(deflated, content), content.size() + 16);
    allocationsGranted = -1;
    output = r.output;
    return r.status;
  }
};

TEST_F(AllocationTest, EachTableOfABlockFailingGivesItsStatus) {
  const int fixedLiteral = TablesOf(Widen(FixedLiteralLengths()), 257, LengthBase, LengthExtraBits, 7);
  const int fixedDistance = TablesOf(Widen(FixedDistanceLengths()), 0, DistanceBase, DistanceExtraBits, 5);
  ASSERT_GT(fixedLiteral, 1);
  ASSERT_EQ(fixedDistance, 1);

  const Bytes content = SampleData(3000, 81);
  std::vector<DeflateToken> tokens = LiteralTokens(content);
  tokens.push_back(Match(200, 3000));
  WindowModel model;
  model.Apply(tokens);
  DeflateWriter fixed;
  fixed.FixedBlock(true, tokens);
  DeflateWriter dynamic;
  CodeLengths lit(286, 9);
  for (int s = 0; s < 226; ++s) lit[s] = 8;
  dynamic.DynamicBlock(true, lit, CodeLengths(30, 5), tokens);

  struct Row {
    const char* name;
    const Bytes* stream;
    int granted;
    std::int32_t status;
  };
  const Row rows[] = {
      {"FixedLiteralTables", &fixed.Data(), 0, StatusReadFailed},
      {"FixedLiteralLastSubtable", &fixed.Data(), fixedLiteral - 1, StatusReadFailed},
      {"FixedDistanceTables", &fixed.Data(), fixedLiteral, StatusBadData},
      {"FixedPackedCopy", &fixed.Data(), fixedLiteral + fixedDistance, StatusOk},
      {"CodeLengthTable", &dynamic.Data(), 0, StatusBadData},
      {"DynamicLiteralTables", &dynamic.Data(), 1, StatusBadData},
      {"DynamicDistanceTables", &dynamic.Data(), 2, StatusBadData},
      {"DynamicPackedCopy", &dynamic.Data(), 3, StatusOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes output;
    EXPECT_EQ(ExtractGranting(*row.stream, model.Output(), row.granted, output), row.status);
    if (row.status == StatusOk) {
      EXPECT_TRUE(output == model.Output());
    }
  }
}

// The fixed codes are built once per entry: however many fixed blocks follow, the entry makes the
// allocations of one build (the two lists and the packed copy), and the next entry builds afresh.
TEST_F(AllocationTest, FixedCodesAreBuiltOncePerEntry) {
  const int oneBuild = TablesOf(Widen(FixedLiteralLengths()), 257, LengthBase, LengthExtraBits, 7) +
                       TablesOf(Widen(FixedDistanceLengths()), 0, DistanceBase, DistanceExtraBits, 5) + 1;
  const Bytes content = SampleData(500, 82);
  for (const int emptyBlocks : {0, 1, 1000}) {
    SCOPED_TRACE(emptyBlocks);
    DeflateWriter stream;
    for (int i = 0; i < emptyBlocks; ++i) stream.FixedBlock(false, {});
    stream.FixedBlock(false, LiteralTokens(Bytes(content.begin(), content.begin() + 200)));
    stream.FixedBlock(true, LiteralTokens(Bytes(content.begin() + 200, content.end())));
    allocationsMade = 0;
    Bytes output;
    EXPECT_EQ(ExtractGranting(stream.Data(), content, -1, output), StatusOk);
    EXPECT_EQ(allocationsMade, oneBuild);
    EXPECT_TRUE(output == content);
  }
}

}  // namespace
}  // namespace zqtest
