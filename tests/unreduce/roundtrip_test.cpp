// Round trips through the test-only reduce encoder and the engine, for every compression factor:
// varied data, follower sets of every size, escapes, extra length bytes and the farthest distances.
// The encoder's statistics show that each row reaches the feature it is there for.
#include <gtest/gtest.h>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/reduce_encoder.h"

namespace zqtest {
namespace {

using UnreduceRoundTrip = EngineTest;

// A block of random bytes followed by a repeat of its first 300 bytes at exactly distance d.
Bytes RepeatAtDistance(std::uint32_t d, std::uint32_t seed) {
  Bytes data = RandomBytes(d, seed);
  data.insert(data.end(), data.begin(), data.begin() + 300);
  return data;
}

// Data rich in the escape byte: runs of 144 and 144 between other bytes.
Bytes EscapeHeavy(std::size_t size) {
  Bytes data = SampleData(size, 11);
  for (std::size_t i = 0; i < data.size(); i += 7) data[i] = 144;
  for (std::size_t i = 1000; i < 1400 && i < data.size(); ++i) data[i] = 144;
  return data;
}

struct DataCase {
  const char* name;
  Bytes (*make)();
};

const DataCase DataCases[] = {
    {"Text", [] { return SampleData(100000, 1); }},
    {"Random", [] { return RandomBytes(30000, 2); }},
    {"Zeros", [] { return Bytes(70000, 0); }},
    {"EscapeHeavy", [] { return EscapeHeavy(40000); }},
    {"OneByte", [] { return Bytes{144}; }},
    {"ShortText", [] { return ToBytes("abcabcabcabd"); }},
};

struct RoundTripCase {
  int factor;
  const DataCase* data;
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (int factor = 1; factor <= 4; ++factor) {
    for (const DataCase& data : DataCases) cases.push_back({factor, &data});
  }
  return cases;
}

class UnreduceData : public UnreduceRoundTrip, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(UnreduceData, RoundTrips) {
  const RoundTripCase& c = GetParam();
  const Bytes content = c.data->make();
  ReduceStats stats;
  const Bytes compressed = ReduceCompress(content, {.factor = c.factor}, &stats);
  const ExtractResult got =
      ExtractToMemory(CompressedEntry("data.bin", static_cast<std::uint16_t>(1 + c.factor), compressed, content));
  EXPECT_EQ(got.status, StatusOk);
  EXPECT_EQ(got.output, content);
}

INSTANTIATE_TEST_SUITE_P(AllFactors, UnreduceData, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& row) {
                           return "Factor" + std::to_string(row.param.factor) + row.param.data->name;
                         });

class UnreduceFactor : public UnreduceRoundTrip, public ::testing::WithParamInterface<int> {
 protected:
  void RoundTrip(const Bytes& content, const ReduceOptions& options, ReduceStats& stats) {
    const Bytes compressed = ReduceCompress(content, options, &stats);
    const ExtractResult got = ExtractToMemory(
        CompressedEntry("data.bin", static_cast<std::uint16_t>(1 + options.factor), compressed, content));
    EXPECT_EQ(got.status, StatusOk);
    EXPECT_EQ(got.output, content);
  }
};

TEST_P(UnreduceFactor, FarthestDistanceAndLongestCopy) {
  const int factor = GetParam();
  const std::uint32_t farthest = ReduceFarthestDistance(factor);
  ReduceStats stats;
  RoundTrip(RepeatAtDistance(farthest, 20 + static_cast<std::uint32_t>(factor)), {.factor = factor}, stats);
  EXPECT_EQ(stats.farthestDistance, farthest);

  // A long run: copies of the longest length, each with an extra length byte of 255.
  Bytes run = SampleData(3000, 21);
  run.insert(run.end(), 5000, 'r');
  RoundTrip(run, {.factor = factor}, stats);
  EXPECT_EQ(stats.longestCopy, ReduceLongestCopy(factor));
  EXPECT_GT(stats.extraLengthBytes, 0u);
}

TEST_P(UnreduceFactor, FollowerSetsOfEverySize) {
  const int factor = GetParam();
  ReduceOptions options;
  options.factor = factor;
  for (int x = 0; x < 256; ++x) options.setSizes[static_cast<std::size_t>(x)] = (x + factor) % 64;
  ReduceStats stats;
  RoundTrip(EscapeHeavy(60000), options, stats);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(stats.setSizes[static_cast<std::size_t>(x)], (x + factor) % 64);
  EXPECT_GT(stats.followerHits, 0u);
  EXPECT_GT(stats.plainBytes, 0u);
  EXPECT_GT(stats.escapedLiterals, 0u);
}

TEST_P(UnreduceFactor, LiteralsOnly) {
  ReduceStats stats;
  RoundTrip(EscapeHeavy(20000), {.factor = GetParam(), .useCopies = false}, stats);
  EXPECT_EQ(stats.copies, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllFactors, UnreduceFactor, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& row) { return "Factor" + std::to_string(row.param); });

}  // namespace
}  // namespace zqtest
