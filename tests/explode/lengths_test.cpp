// The packed code-length lists: one count byte, then bytes of (repeat - 1, length - 1) nibbles.
// A list must store exactly the tree's number of lengths: one that would go past it fails at that
// byte (reading no further), one that falls short fails after its last byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/implode_encoder.h"
#include "tests/support/temp_folder.h"
#include "unzip/engine_state.h"
#include "unzip/explode.h"
#include "unzip/unzip.h"

namespace zqtest {
namespace {

struct LengthsCase {
  const char* name;
  std::uint16_t count;
  Bytes input;
  std::int32_t status;
  std::size_t consumed;                   // input bytes taken
  std::vector<std::uint16_t> lengths;     // when the list is accepted
};

Bytes Repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::uint16_t> Lengths(std::initializer_list<std::pair<std::size_t, std::uint16_t>> runs) {
  std::vector<std::uint16_t> out;
  for (const auto& [n, length] : runs) out.insert(out.end(), n, length);
  return out;
}

const std::vector<LengthsCase>& Cases() {
  static const std::vector<LengthsCase> cases{
      {"ExactFit64", 64, Concat({{0x03}, Repeat(0xF5, 4), {0xAA}}), 0, 5, Lengths({{64, 6}})},
      {"OneTooMany64", 64, Concat({{0x04}, Repeat(0xF5, 4), {0x05, 0xAA}}), StatusBadData, 6, {}},
      {"LastRunOneTooLong", 64, Concat({{0x04}, Repeat(0xF5, 3), {0xE5, 0x15, 0xAA}}), StatusBadData, 6, {}},
      {"OneTooFew64", 64, Concat({{0x03}, Repeat(0xF5, 3), {0xE5, 0xAA}}), StatusBadData, 5, {}},
      {"SingleByteList", 64, {0x00, 0x05, 0xAA}, StatusBadData, 2, {}},
      // 0xF0: sixteen lengths of 1; 0x0F: one length of 16.
      {"NibbleExtremes", 64, Concat({{0x04}, Repeat(0xF0, 3), {0xE0, 0x0F}}), 0, 6, Lengths({{63, 1}, {1, 16}})},
      {"LongestList256", 256, Concat({{0xFF}, Repeat(0x00, 256)}), 0, 257, Lengths({{256, 1}})},
      {"Runs256", 256, Concat({{0x0F}, Repeat(0xF7, 16)}), 0, 17, Lengths({{256, 8}})},
      {"Mixed64", 64, {0x04, 0x0B, 0xF0, 0xEE, 0xFF, 0xFF}, 0, 6, Lengths({{1, 12}, {16, 1}, {15, 15}, {32, 16}})},
      {"OneTooMany256", 256, Concat({{0x10}, Repeat(0xF7, 16), {0x00, 0xAA}}), StatusBadData, 18, {}},
      {"OneTooFew256", 256, Concat({{0x0F}, Repeat(0xF7, 15), {0xE7}}), StatusBadData, 17, {}},
  };
  return cases;
}

class ExplodeLengths : public ::testing::TestWithParam<std::size_t> {
 protected:
  ~ExplodeLengths() override { ResetInput(); }

  // Puts the bytes into the input buffer as if just refilled; a further refill would find the
  // input used up and serve the buffer again, so nothing is read from any file.
  static void FeedBuffer(const Bytes& input) {
    ResetInput();
    std::copy(input.begin(), input.end(), Engine.InputBuffer);
    Engine.InputLast = static_cast<std::int32_t>(input.size()) - 1;
    Engine.CompressedSize = 0;
    Engine.BytesRead = InputBufferSize;
    Engine.InputExhausted = false;
  }
};

TEST_P(ExplodeLengths, ReadsThePackedList) {
  const LengthsCase& c = Cases()[GetParam()];
  FeedBuffer(c.input);
  std::vector<std::uint16_t> lengths(256, 0xEEEE);
  EXPECT_EQ(ReadExplodeLengths(lengths.data(), c.count), c.status);
  EXPECT_EQ(static_cast<std::size_t>(Engine.InputPos), c.consumed);
  EXPECT_FALSE(Engine.InputExhausted);
  EXPECT_EQ(Engine.BitCount, 0);
  if (c.status == 0) {
    EXPECT_EQ(std::vector<std::uint16_t>(lengths.begin(), lengths.begin() + c.count), c.lengths);
    // Nothing past the tree's count is touched.
    for (std::size_t i = c.count; i < lengths.size(); ++i) ASSERT_EQ(lengths[i], 0xEEEE) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, ExplodeLengths, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const auto& row) { return std::string(Cases()[row.param].name); });

TEST(ExplodeLengthsEncoder, PackedListsReadBackToTheirLengths) {
  // The encoder's packing and the decoder's reading agree, for lists with runs longer than 16 and
  // single lengths between them.
  std::vector<std::uint16_t> lengths = Lengths({{40, 8}, {1, 16}, {3, 2}, {17, 9}, {3, 16}});
  const Bytes packed = PackImplodeLengths(lengths);
  ResetInput();
  std::copy(packed.begin(), packed.end(), Engine.InputBuffer);
  Engine.InputLast = static_cast<std::int32_t>(packed.size()) - 1;
  Engine.CompressedSize = 0;
  Engine.BytesRead = InputBufferSize;
  std::vector<std::uint16_t> read(64, 0);
  ASSERT_EQ(ReadExplodeLengths(read.data(), 64), 0);
  EXPECT_EQ(read, lengths);
  EXPECT_EQ(static_cast<std::size_t>(Engine.InputPos), packed.size());
  ResetInput();
}

}  // namespace
}  // namespace zqtest
