// The ring writes of the window (output.h): bytes and matches written through PutRingByte and
// CopyRingMatch reach the target as a byte-by-byte copy computes them, zeros standing before the
// first output byte, whatever the window held before.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixtures/engine_test.h"
#include "unzip/output.h"

namespace zqtest {
namespace {

struct RingCase {
  const char* name;
  std::uint32_t ringSize;
  std::uint32_t maxDistance;
  std::uint32_t maxLength;
  bool narrowPosition;  // a 16-bit write position, as the engine record's WindowPos
};
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class RingWrites : public EngineTest, public ::testing::WithParamInterface<RingCase> {
 protected:
  RingWrites() : staleWindow_(WindowSize, 0xA5) { Engine.Window = staleWindow_.data(); }
  ~RingWrites() override { Engine.Window = nullptr; }

  // Writes a random stream of about total bytes, checking the position and the wrap after each
  // write; returns what a byte-by-byte copy writes.
  template <typename Position>
  Bytes WriteStream(const RingCase& c, std::uint32_t total) {
    std::mt19937 rng(c.ringSize + c.maxDistance);
    Bytes expected;
    Position pos = 0;
    bool wrapped = false;
    while (expected.size() < total) {
      if (rng() % 3 == 0) {
        const auto byte = static_cast<std::uint8_t>(rng());
        EXPECT_TRUE(PutRingByte(byte, Engine.Window, pos, c.ringSize, wrapped));
        expected.push_back(byte);
      } else {
        // Overlapping distances, short ones and any up to the longest.
        const std::uint32_t kind = rng() % 3;
        const std::uint32_t distance = kind == 0   ? 1 + rng() % 20
                                       : kind == 1 ? 1 + rng() % 300
                                                   : 1 + rng() % c.maxDistance;
        const std::uint32_t length = 1 + rng() % c.maxLength;
        EXPECT_TRUE(CopyRingMatch(distance, length, Engine.Window, pos, c.ringSize, wrapped));
        for (std::uint32_t i = 0; i < length; ++i) {
          expected.push_back(expected.size() >= distance ? expected[expected.size() - distance] : 0);
        }
      }
      if (::testing::Test::HasFailure()) return expected;
      EXPECT_EQ(pos, expected.size() % c.ringSize);
      EXPECT_EQ(wrapped, expected.size() >= c.ringSize);
    }
    EXPECT_TRUE(FlushWindow(static_cast<std::uint16_t>(pos)));
    return expected;
  }

  Bytes staleWindow_;
};

TEST_P(RingWrites, AgreeWithAByteByByteCopy) {
  const RingCase c = GetParam();
  const std::uint32_t total = 3 * c.ringSize + 1234;  // the ring wraps three times
  Bytes target(total + 2 * c.maxLength);
  UseMemoryTarget(target.data(), static_cast<std::int32_t>(target.size()));
  Engine.Crc = 0xFFFFFFFFu;
  const Bytes expected = c.narrowPosition ? WriteStream<std::uint16_t>(c, total) : WriteStream<std::uint32_t>(c, total);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(MemoryTargetWritten(), static_cast<std::int32_t>(expected.size()));
  target.resize(expected.size());
  EXPECT_EQ(target, expected);
  EXPECT_EQ(Engine.Crc ^ 0xFFFFFFFFu, Crc32(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rings, RingWrites,
    ::testing::Values(RingCase{"ExplodeWindow", WindowSize, 8192, 320, false},
                      RingCase{"ReduceDictionary", 16384, 4096, 385, false},
                      RingCase{"FarDistances", 16384, 16384 - 16, 400, false},
                      RingCase{"SixteenBitPosition", WindowSize, WindowSize - 16, 258, true}),
    [](const ::testing::TestParamInfo<RingCase>& row) { return std::string(row.param.name); });

using RingFlushTest = EngineTest;

// A target that does not take the full ring: the write that fills the ring reports the failure.
TEST_F(RingFlushTest, FailedHandOverIsReportedByEitherWrite) {
  constexpr std::uint32_t ring = 128;
  Bytes window(WindowSize, 0);
  Engine.Window = window.data();
  Bytes target(ring);
  for (const bool byMatch : {false, true}) {
    UseMemoryTarget(target.data(), ring - 1);
    std::uint32_t pos = 0;
    bool wrapped = false;
    for (std::uint32_t i = 0; i + 1 < ring; ++i) ASSERT_TRUE(PutRingByte(7, Engine.Window, pos, ring, wrapped));
    if (byMatch) {
      EXPECT_FALSE(CopyRingMatch(3, 40, Engine.Window, pos, ring, wrapped));
    } else {
      EXPECT_FALSE(PutRingByte(7, Engine.Window, pos, ring, wrapped));
      EXPECT_EQ(pos, ring) << "left at the ring's end";
    }
    EXPECT_FALSE(wrapped) << (byMatch ? "match" : "byte");
    EXPECT_EQ(MemoryTargetWritten(), static_cast<std::int32_t>(ring - 1));
  }
  Engine.Window = nullptr;
}

}  // namespace
}  // namespace zqtest
