// The bit input: field order, refills, the exhaustion rule and the state a decoder leaves behind.
#include <gtest/gtest.h>

#include "tests/support/fixtures/engine_test.h"

namespace zqtest {
namespace {

using BitInputTest = EngineTest;

// Bits come from the low end of each byte: the first 4 are 0xA5's low nibble 5, the next 8 join
// its high nibble A with 0x3C's low nibble C as 0xCA, and the last 4 are 3.
TEST_F(BitInputTest, FieldsAreTakenLeastSignificantBitFirst) {
  FeedInput({0xA5, 0x3C}, 2);
  EXPECT_EQ(ReadBits(4), 0x5u);
  EXPECT_EQ(ReadBits(8), 0xCAu);
  EXPECT_EQ(ReadBits(4), 0x3u);
  EXPECT_EQ(Engine.BitCount, 0);
}

// EnsureBits(15) must load two bytes (16 bits); after one bit is consumed 15 remain, so asking for
// 16 pulls exactly one more byte, giving 23 bits and InputPos 3.
TEST_F(BitInputTest, EnsureBitsLoadsOnlyWholeBytesThatAreNeeded) {
  FeedInput({0xFF, 0x7F, 0x01, 0x02}, 4);
  EnsureBits(15);
  ConsumeBits(1);
  ASSERT_EQ(Engine.BitCount, 15);
  EnsureBits(16);  // one byte more: 23 bits
  EXPECT_EQ(Engine.BitCount, 23);
  EXPECT_EQ(Engine.InputPos, 3);
  EnsureBits(16);  // enough held: nothing read
  EXPECT_EQ(Engine.InputPos, 3);
  EXPECT_EQ(Engine.BitBuffer >> 23, 0u) << "bits above BitCount are 0";
}

// InputLast of -1 marks an empty buffer, so the first byte read triggers a 2048-byte refill, which
// is counted in BytesRead.
TEST_F(BitInputTest, FirstReadRefillsAndCountsTheBlock) {
  FeedInput(SampleData(5000, 1), 5000);
  EXPECT_EQ(Engine.InputLast, -1);
  EXPECT_EQ(ReadInputByte(), SampleData(5000, 1)[0]);
  EXPECT_EQ(Engine.BytesRead, 2048);
  EXPECT_EQ(Engine.InputLast, 2047);
  EXPECT_NE(Engine.LastPumpTick, 0u) << "a refill runs the message pump";
}

// The claimed size is 100, but the data holds 6000 bytes: a full first block is still read, and
// the next refill is refused.
TEST_F(BitInputTest, SmallEntryGetsOneBlockThenExhaustion) {
  const Bytes data = SampleData(6000, 2);
  FeedInput(data, 100);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(ReadInputByte(), data[static_cast<std::size_t>(i)]);
  EXPECT_FALSE(Engine.InputExhausted);
  EXPECT_EQ(Engine.BytesRead, 2048);
  ReadInputByte();  // the second refill is refused by the size rule
  EXPECT_TRUE(Engine.InputExhausted);
  EXPECT_EQ(Engine.BytesRead, 2048) << "nothing more was read";
  EXPECT_EQ(Engine.InputLast, 2047);
}

// The file holds 2100 bytes, so the second refill is short (52 bytes, InputLast 51). The third
// finds end of file: it sets exhaustion, still counts 2048 in BytesRead, and serves the buffer
// from its start again.
TEST_F(BitInputTest, EndOfFileGivesShortBlockThenExhaustionServingTheBufferAgain) {
  const Bytes data = SampleData(2100, 3);
  FeedInput(data, 100000);
  for (int i = 0; i < 2048; ++i) ReadInputByte();
  EXPECT_EQ(ReadInputByte(), data[2048]);
  EXPECT_EQ(Engine.InputLast, 2100 - 2048 - 1);
  EXPECT_FALSE(Engine.InputExhausted);
  for (int i = 1; i < 52; ++i) ReadInputByte();
  EXPECT_EQ(ReadInputByte(), data[2048]) << "the buffer's present content is served again";
  EXPECT_TRUE(Engine.InputExhausted);
  EXPECT_EQ(Engine.BytesRead, 2048 + 52 + 2048);
  EXPECT_EQ(Engine.InputLast, 2047);
}

// Size fields near 2^31 and 2^32 wrap when summed in 32 bits; each row's name gives the wrapped
// result and how many refills follow the first block.
TEST_F(BitInputTest, HugeSizeFieldsWrapInTheExhaustionRule) {
  struct Case {
    const char* name;
    std::uint32_t sizeField;
    int grantedRefills;
  } const cases[] = {
      {"2^31-3 is still positive", 0x7FFFFFFDu, 3},  // never exhausted in three refills
      {"2^31-2 wraps negative", 0x7FFFFFFEu, 0},
      {"-2 sums to 0", 0xFFFFFFFEu, 1},
      {"-1 sums to 1", 0xFFFFFFFFu, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeedInput(SampleData(3 * 2048, 4), static_cast<std::int32_t>(c.sizeField));
    int granted = 0;
    // A block counts as granted only if reading its 2048 bytes left the input unexhausted; the
    // loop stops at the first exhaustion.
    for (int block = 0; block < 3 && !Engine.InputExhausted; ++block) {
      for (int i = 0; i < 2048; ++i) ReadInputByte();
      if (!Engine.InputExhausted) ++granted;
    }
    EXPECT_EQ(granted, c.grantedRefills);
  }
}

// An entry with the central directory's 64-bit facts counts its size and its input as they are;
// Setup's path keeps the 32-bit rule above, also for a count that has passed 2 GiB.
TEST_F(BitInputTest, WideEntriesCountTheirSizeAndInputIn64Bits) {
  constexpr std::int64_t TwoGiB = std::int64_t{1} << 31;
  struct Case {
    const char* name;
    bool wide;
    std::int64_t compressedSize, alreadyRead;
    int grantedRefills;
  } const cases[] = {
      {"wide: 2^31-2 stays positive", true, 0x7FFFFFFE, 0, 3},
      {"wide: 2^32-1 stays positive", true, 0xFFFFFFFF, 0, 3},
      {"wide: two blocks left after 2 GiB", true, TwoGiB + 2048, TwoGiB, 2},
      {"wide: two blocks left after 5 GiB", true, 5 * TwoGiB / 2 + 2048, 5 * TwoGiB / 2, 2},
      {"wide: read past the size", true, 5 * TwoGiB / 2, 5 * TwoGiB / 2 + 4096, 0},
      // Deferred sizes on Setup's path: the count wraps negative at 2 GiB, and the input goes on.
      {"Setup's path: the count wraps at 2 GiB", false, DeferredSizeMarker, TwoGiB - 2048, 3},
      {"wide: the same count stops", true, DeferredSizeMarker, TwoGiB - 2048, 1},
  };
  // FeedInput is given size 0, and the fields are then set by hand, so the exhaustion rule sees
  // only WideEntry, CompressedSize and the BytesRead already counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeedInput(SampleData(3 * 2048, 5), 0);
    Engine.WideEntry = c.wide;
    Engine.CompressedSize = c.compressedSize;
    Engine.BytesRead = c.alreadyRead;
    int granted = 0;
    for (int block = 0; block < 3 && !Engine.InputExhausted; ++block) {
      for (int i = 0; i < 2048; ++i) ReadInputByte();
      if (!Engine.InputExhausted) ++granted;
    }
    EXPECT_EQ(granted, c.grantedRefills);
    EXPECT_EQ(Engine.BytesRead, c.alreadyRead + 2048 * granted) << "a refused refill reads nothing";
  }
  // Resets the flag so that later calls on this engine take Setup's 32-bit path.
  Engine.WideEntry = false;
}

// Three bits of 0xFF are read; aligning discards the other five, so the next 16 bits are 0x12,
// 0x34 read low byte first, 0x3412.
TEST_F(BitInputTest, AlignToByteDropsThePartialByte) {
  FeedInput({0xFF, 0x12, 0x34}, 3);
  ReadBits(3);
  AlignToByte();
  EXPECT_EQ(Engine.BitCount, 0);
  EXPECT_EQ(ReadBits(16), 0x3412u);
}

}  // namespace
}  // namespace zqtest
