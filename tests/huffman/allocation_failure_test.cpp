// A failed table allocation: the builder gives result 3 and leaves nothing allocated, whichever
// table of the list was being made. The builder allocates with the non-throwing array new; this
// program replaces that one operator with a version that can be told to fail, and otherwise
// passes the request on to the ordinary array new (so that the matching delete[] stays the
// ordinary one). Run under LeakSanitizer, a table left behind fails the test.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "unzip/huffman.h"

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

namespace {

// Base lengths and extra bits of the length codes 257 to 287 (RFC 1951 3.2.5).
constexpr std::uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                           35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr std::uint16_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                            3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};

TEST(BuilderAllocation, EveryFailurePointReleasesEverything) {
  std::vector<std::uint16_t> lengths(288);
  for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;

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

}  // namespace
