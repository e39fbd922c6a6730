// Round trips through the test-only shrink encoder and the engine: code-size steps up to 13 bits,
// a full dictionary, partial clears (also while codes freed by an earlier clear are still free),
// and the KwKwK case. The encoder's statistics show that each row reaches what it is there for.
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/shrink_encoder.h"

namespace zqtest {
namespace {

struct RoundTripCase {
  const char* name;
  std::function<Bytes()> make;
  ShrinkOptions options;
  std::function<void(const ShrinkStats&)> check;
};

std::vector<RoundTripCase> RoundTripCases() {
  return {
      {"TextWithClearsWhenFull", [] { return SampleData(400000, 1); }, {},
       [](const ShrinkStats& s) {
         EXPECT_EQ(s.largestCodeSize, 13);
         EXPECT_EQ(s.codeSizeSteps, 4u);
         EXPECT_GT(s.clears, 1u);
         EXPECT_EQ(s.clearsKeepingLastCodesPrefix, 0u);
       }},
      // Clears only once code 8192 is defined; some keep a code that only 8192 has as prefix.
      {"TextWithClearsAt8192", [] { return SampleData(1500000, 1); }, {.portable = false},
       [](const ShrinkStats& s) {
         EXPECT_TRUE(s.dictionaryFilled);
         EXPECT_GT(s.clears, 1u);
         EXPECT_GT(s.clearsKeepingLastCodesPrefix, 0u);
       }},
      {"TextWithoutClears", [] { return SampleData(200000, 2); }, {.clearWhenFull = false},
       [](const ShrinkStats& s) {
         EXPECT_TRUE(s.dictionaryFilled);
         EXPECT_EQ(s.clears, 0u);
         EXPECT_GT(s.definitionsSkipped, 0u);
       }},
      {"ClearsWhileFreedCodesAreFree", [] { return SampleData(150000, 3); }, {.clearEvery = 300},
       [](const ShrinkStats& s) { EXPECT_GT(s.clearsBeyondHead, 0u); }},
      {"RandomWithFrequentClears", [] { return RandomBytes(60000, 4); }, {.clearEvery = 97},
       [](const ShrinkStats& s) { EXPECT_GT(s.clears, 100u); }},
      {"ClearAfterFirstCode", [] { return SampleData(5000, 5); }, {.clearAfterFirstCode = true},
       [](const ShrinkStats& s) {
         EXPECT_EQ(s.clears, 1u);
         EXPECT_EQ(s.codesFreed, 0u);
       }},
      {"ZerosKwKwK", [] { return Bytes(100000, 0); }, {},
       [](const ShrinkStats& s) { EXPECT_GT(s.kwkwk, 100u); }},
      {"Random", [] { return RandomBytes(50000, 6); }, {},
       [](const ShrinkStats& s) { EXPECT_EQ(s.largestCodeSize, 13); }},
      {"OneByte", [] { return Bytes{0xFF}; }, {}, [](const ShrinkStats& s) { EXPECT_EQ(s.codes, 1u); }},
  };
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class UnshrinkRoundTrip : public EngineTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(UnshrinkRoundTrip, RoundTrips) {
  const RoundTripCase& c = GetParam();
  const Bytes content = c.make();
  ShrinkStats stats;
  const Bytes compressed = ShrinkCompress(content, c.options, &stats);
  c.check(stats);
  const ExtractResult got = ExtractToMemory(CompressedEntry("data.bin", MethodShrunk, compressed, content));
  EXPECT_EQ(got.status, StatusOk);
  EXPECT_EQ(got.output, content);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnshrinkRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zqtest
