// The shrink decoder's dictionary in the window: code definitions from the free list, partial
// clears and the order in which freed codes are reused, including a clear that comes while codes
// freed by an earlier clear are still free (codes in use then also lie above the free-list head).
#include <gtest/gtest.h>

#include "tests/support/fixtures/engine_test.h"
#include "unzip/unshrink.h"

namespace zqtest {
namespace {

class ShrinkDictionaryTest : public EngineTest {
 protected:
  ShrinkDictionaryTest() : window_(WindowSize, 0xAA) {
    Engine.Window = window_.data();
    ResetShrinkDictionary();
  }
  ~ShrinkDictionaryTest() override { Engine.Window = nullptr; }

  // Defines prefix + suffix and checks that it got the expected code.
  void Define(std::uint16_t expectedCode, std::int16_t prefix, std::uint8_t suffix) {
    ASSERT_EQ(ShrinkFreeHead(), expectedCode);
    ASSERT_TRUE(AddShrinkCode(prefix, suffix));
  }

  // The first count codes of the free list, following its links.
  static std::vector<int> FreeCodes(std::size_t count) {
    std::vector<int> codes;
    int code = ShrinkFreeHead();
    while (code != ShrinkListEnd && codes.size() < count) {
      codes.push_back(code);
      code = -ShrinkPrefix(static_cast<std::uint16_t>(code));
    }
    return codes;
  }

 private:
  Bytes window_;
};

TEST_F(ShrinkDictionaryTest, StartsWithEveryCodeFree) {
  EXPECT_EQ(FreeCodes(3), (std::vector<int>{257, 258, 259}));
  EXPECT_EQ(ShrinkPrefix(8192), -8193);
  EXPECT_EQ(Engine.Window[0], 0);  // the window was zeroed
  EXPECT_EQ(Engine.Window[WindowSize - 1], 0);
}

TEST_F(ShrinkDictionaryTest, ClearBeforeAnyDefinitionFreesNothing) {
  PartialClear();
  EXPECT_EQ(FreeCodes(3), (std::vector<int>{257, 258, 259}));
  EXPECT_EQ(ShrinkPrefix(8192), -8193);
}

TEST_F(ShrinkDictionaryTest, ClearFreesTheLeavesAndReusesThemLowestFirst) {
  Define(257, 'A', 'a');
  Define(258, 'B', 'b');
  Define(259, 258, 'c');
  Define(260, 258, 'd');
  Define(261, 260, 'e');
  PartialClear();
  // Leaves 257, 259, 261 are freed; 258 and 260 stay with their prefixes.
  EXPECT_EQ(FreeCodes(5), (std::vector<int>{257, 259, 261, 262, 263}));
  EXPECT_EQ(ShrinkPrefix(258), 'B');
  EXPECT_EQ(ShrinkPrefix(260), 258);
  // Reuse: the freed codes in increasing order, then the codes that were free before.
  Define(257, 'X', 'x');
  Define(259, 'X', 'y');
  Define(261, 'X', 'z');
  Define(262, 'X', 'w');
  EXPECT_EQ(ShrinkFreeHead(), 263);
}

TEST_F(ShrinkDictionaryTest, ClearWhileFreedCodesAreStillFree) {
  Define(257, 'A', 'a');
  Define(258, 'B', 'b');
  Define(259, 258, 'c');
  Define(260, 258, 'd');
  Define(261, 260, 'e');
  PartialClear();
  Define(257, 'G', 'g');
  // Now the head is 259, and 260 is in use above it: a leaf (261 was freed) that alone names 258.
  ASSERT_EQ(ShrinkFreeHead(), 259);
  PartialClear();
  // Every leaf of the dictionary is freed, 260 included; 258 is still 260's prefix when the clear
  // starts, so it stays in use, as its string "Bb" must.
  EXPECT_EQ(FreeCodes(5), (std::vector<int>{257, 259, 260, 261, 262}));
  EXPECT_EQ(ShrinkPrefix(258), 'B');
  EXPECT_EQ(Engine.Window[ShrinkSuffixOffset + (258 - 257)], 'b');
}

TEST_F(ShrinkDictionaryTest, FullDictionaryDefinesNothingUntilAClear) {
  // One chain: 257 = "A" + 0, 258 = 257 + 1, ... 8192 = 8191 + 0xFF; only 8192 is a leaf.
  Define(257, 'A', 0);
  for (std::uint16_t code = 258; code <= ShrinkLastCode; ++code) {
    ASSERT_TRUE(AddShrinkCode(static_cast<std::int16_t>(code - 1), static_cast<std::uint8_t>(code)));
  }
  EXPECT_EQ(ShrinkFreeHead(), ShrinkListEnd);
  ASSERT_TRUE(AddShrinkCode('Z', 'z'));
  EXPECT_EQ(ShrinkFreeHead(), ShrinkListEnd);
  EXPECT_EQ(ShrinkPrefix(8192), 8191);
  PartialClear();
  EXPECT_EQ(FreeCodes(2), (std::vector<int>{8192}));
  Define(8192, 'Z', 'z');
  EXPECT_EQ(ShrinkFreeHead(), ShrinkListEnd);
}

TEST_F(ShrinkDictionaryTest, DamagedFreeListLinksAreRefused) {
  const struct {
    const char* name;
    std::int16_t headEntry;
  } rows[] = {{"link back", -257}, {"link to itself", -258}, {"link past the end", -8194}, {"head in use", 65}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetShrinkDictionary();
    Define(257, 'A', 'a');
    SetShrinkPrefix(258, row.headEntry);
    EXPECT_FALSE(AddShrinkCode('B', 'b'));
  }
}

}  // namespace
}  // namespace zqtest
