// What the builder does with the memory it gets.
// - A failed table allocation: the builder gives result 3 and leaves nothing allocated, whichever
//   table of the list was being made.
// - A granted one is not cleared first, so the builder must write the header and every entry
//   itself: the same lengths built into memory filled with two different bytes give equal lists.
// The builder allocates with the non-throwing array new; this program replaces that one operator
// with a version that can be told to fail or to fill what it grants, and otherwise passes the
// request on to the ordinary array new (so that the matching delete[] stays the ordinary one).
// Run under LeakSanitizer, a table left behind fails the test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/deflate_tables.h"
#include "unzip/huffman.h"

namespace {
// Number of non-throwing array allocations still granted; negative means no limit.
int allocationsGranted = -1;
int allocationsMade = 0;
// Byte that every granted block is filled with before the builder sees it (negative: left as is).
int fillByte = -1;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (allocationsGranted == 0) return nullptr;
  if (allocationsGranted > 0) --allocationsGranted;
  ++allocationsMade;
  try {
    void* block = ::operator new[](size);
    if (fillByte >= 0) std::memset(block, fillByte, size);
    return block;
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Base lengths and extra bits of deflate's length codes 257 to 287; the last two are invalid codes
// (extra-bit count 99, the builder's mark).
constexpr zqtest::BuilderLengthCodes kLengthCodes = zqtest::LengthCodesForBuilder(99);
constexpr const std::uint16_t* kLengthBase = kLengthCodes.base.data();
constexpr const std::uint16_t* kLengthExtra = kLengthCodes.extra.data();

TEST(BuilderAllocation, EveryFailurePointReleasesEverything) {
  std::vector<std::uint16_t> lengths(288);
  for (int s = 0; s < 288; ++s) lengths[s] = zqtest::FixedLiteralLength(s);

  // How many tables a successful build makes.
  allocationsGranted = -1;
  allocationsMade = 0;
  HuffEntry* list = nullptr;
  std::int32_t bits = 7;
  ASSERT_EQ(BuildHuffmanTables(lengths.data(), 288, 257, kLengthBase, kLengthExtra, &list, &bits), HuffComplete);
  ReleaseHuffmanTables(list);
  const int tables = allocationsMade;
  ASSERT_GT(tables, 1);

  for (int granted = 0; granted < tables; ++granted) {
    SCOPED_TRACE(granted);
    allocationsGranted = granted;
    list = nullptr;
    bits = 7;
    const std::int32_t result = BuildHuffmanTables(lengths.data(), 288, 257, kLengthBase, kLengthExtra, &list, &bits);
    allocationsGranted = -1;
    EXPECT_EQ(result, HuffNoMemory);
    EXPECT_EQ(list, nullptr);
  }
}

// A list flattened for comparison: per table its header, then every entry, each as its fields,
// with a SubTable given as the place of that table in the list (-1 for none, -2 for a pointer
// that is no table of the list).
std::vector<std::int64_t> Flatten(HuffEntry* list) {
  std::vector<HuffEntry*> tables;
  for (HuffEntry* t = list; t != nullptr; t = (t - 1)->SubTable) tables.push_back(t);
  auto place = [&](const HuffEntry* p) -> std::int64_t {
    if (p == nullptr) return -1;
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (tables[i] == p) return static_cast<std::int64_t>(i);
    }
    return -2;
  };
  std::vector<std::int64_t> flat;
  for (HuffEntry* t : tables) {
    const std::uint32_t count = (t - 1)->Value == 0 ? 65536u : (t - 1)->Value;
    for (const HuffEntry* e = t - 1; e != t + count; ++e) {
      flat.insert(flat.end(), {e->Kind, e->CodeBits, e->Value, place(e->SubTable)});
    }
  }
  return flat;
}

// A random complete code of n symbols with lengths up to maxLength: leaves split at random.
std::vector<std::uint16_t> RandomCompleteLengths(std::size_t n, int maxLength, std::mt19937& rng) {
  std::vector<std::uint16_t> depths{0};
  while (depths.size() < n) {
    const std::size_t i = rng() % depths.size();
    if (depths[i] >= maxLength) continue;
    ++depths[i];
    depths.push_back(depths[i]);
  }
  std::shuffle(depths.begin(), depths.end(), rng);
  return depths;
}

TEST(BuilderAllocation, EveryEntryIsWrittenWhateverTheMemoryHeld) {
  struct Case {
    std::string name;
    std::vector<std::uint16_t> lengths;
    std::uint16_t simpleCount;
    std::int32_t lookupBits;
  };
  std::vector<Case> cases;
  std::vector<std::uint16_t> fixedLiteral(288);
  for (int s = 0; s < 288; ++s) fixedLiteral[s] = zqtest::FixedLiteralLength(s);
  cases.push_back({"FixedLiteral", fixedLiteral, 257, 7});
  cases.push_back({"FixedDistance", std::vector<std::uint16_t>(30, 5), 0, 5});
  cases.push_back({"SingleOneBitCode", {0, 1, 0}, 3, 7});
  cases.push_back({"TwoSixteenBitCodes", {16, 16}, 2, 9});  // one 65536-entry table, mostly fillers
  std::mt19937 rng(2024);
  for (int i = 0; i < 160; ++i) {
    // Alphabets of deflate's sizes (the end of block among them, so that subtables are cut at its
    // length) and smaller ones; every third set made incomplete by dropping codes.
    const std::size_t n = i % 4 == 0 ? 19 : i % 4 == 1 ? 30 : 257 + rng() % 32;
    const int maxLength = n == 19 ? 7 : 9 + static_cast<int>(rng() % 7);
    std::vector<std::uint16_t> lengths = RandomCompleteLengths(n, maxLength, rng);
    if (i % 3 == 0) {
      for (int drop = 0; drop < 3; ++drop) lengths[rng() % n] = 0;
    }
    const auto lookupBits = static_cast<std::int32_t>(1 + rng() % 10);
    cases.push_back({"Random" + std::to_string(i), lengths, static_cast<std::uint16_t>(n > 256 ? 257 : n), lookupBits});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> flat[2];
    std::int32_t result[2] = {};
    std::int32_t bits[2] = {};
    const int fills[2] = {0x00, 0xA5};
    for (int f = 0; f < 2; ++f) {
      fillByte = fills[f];
      HuffEntry* list = nullptr;
      bits[f] = c.lookupBits;
      result[f] = BuildHuffmanTables(c.lengths.data(), static_cast<std::uint16_t>(c.lengths.size()), c.simpleCount,
                                     kLengthBase, kLengthExtra, &list, &bits[f]);
      fillByte = -1;
      ASSERT_TRUE(result[f] == HuffComplete || result[f] == HuffIncomplete) << result[f];
      flat[f] = Flatten(list);
      ReleaseHuffmanTables(list);
    }
    EXPECT_EQ(result[0], result[1]);
    EXPECT_EQ(bits[0], bits[1]);
    ASSERT_FALSE(flat[0].empty());
    EXPECT_TRUE(flat[0] == flat[1]);
  }
}

}  // namespace
