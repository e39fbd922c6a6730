// Round trips against zlib: data compressed by zlib at every level and with every strategy, put in
// a ZIP entry and extracted by the engine into memory and through the CRC only. The data sets
// reach every path of the decoder: stored blocks (level 0, random data), fixed and dynamic blocks,
// the longest matches, outputs that end exactly at and just past the window's end, and outputs
// many windows long. A truncation sweep checks that a cut stream never passes for a whole one.

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/inflate/inflate_support.h"
#include "tests/inflate/zlib/zlib_support.h"

namespace zqtest {
namespace {

// Runs of single bytes and short patterns, each long enough for many matches of length 258.
Bytes LongRuns(std::size_t size) {
  Bytes out;
  std::uint8_t b = 'a';
  while (out.size() < size) {
    const std::size_t run = 300 + (out.size() * 7919) % 5000;
    for (std::size_t i = 0; i < run && out.size() < size; ++i) out.push_back(static_cast<std::uint8_t>(b + (i % 3 == 0 && b % 2 ? 1 : 0)));
    b = static_cast<std::uint8_t>(b * 31 + 7);
  }
  return out;
}

struct DataSet {
  const char* name;
  std::function<Bytes()> make;
};

const std::vector<DataSet>& DataSets() {
  static const std::vector<DataSet> sets{
      {"Empty", [] { return Bytes{}; }},
      {"OneByte", [] { return Bytes{0x5A}; }},
      {"LongRuns", [] { return LongRuns(150000); }},
      {"Random", [] { return RandomBytes(80000, 21); }},
      {"Text", [] { return SampleData(200000, 22); }},
      {"Exactly32768", [] { return SampleData(32768, 23); }},
      {"Exactly32769", [] { return SampleData(32769, 24); }},
  };
  return sets;
}

constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

using RoundTripParam = std::tuple<int, int, std::size_t>;  // level, strategy, data set

class ZlibRoundTrip : public InflateTest, public ::testing::WithParamInterface<RoundTripParam> {};

TEST_P(ZlibRoundTrip, ExtractsWhatZlibCompressed) {
  const auto [level, strategy, set] = GetParam();
  const Bytes content = DataSets()[set].make();
  const Bytes deflated = ZlibDeflate(content, {level, strategy});
  const ZipEntrySpec entry = DeflatedEntry(deflated, content);

  const ExtractResult memory = ExtractToMemory(entry);
  EXPECT_EQ(memory.status, StatusOk) << StatusText(memory.status);
  EXPECT_EQ(memory.output.size(), content.size());
  EXPECT_TRUE(memory.output == content) << "output differs";
  const std::int32_t tested = ExtractTestOnly(entry);
  EXPECT_EQ(tested, StatusOk) << StatusText(tested);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndStrategies, ZlibRoundTrip,
                         ::testing::Combine(::testing::Range(0, 10), ::testing::ValuesIn(kStrategies),
                                            ::testing::Range<std::size_t>(0, DataSets().size())),
                         [](const auto& row) {
                           return "Level" + std::to_string(std::get<0>(row.param)) + "_" +
                                  ZlibStrategyName(std::get<1>(row.param)) + "_" +
                                  DataSets()[std::get<2>(row.param)].name;
                         });

// Several megabytes: many windows, many blocks, every kind of block boundary.
class ZlibLargeRoundTrip : public InflateTest, public ::testing::WithParamInterface<ZlibSettings> {};

TEST_P(ZlibLargeRoundTrip, ExtractsWhatZlibCompressed) {
  static const Bytes content = [] {
    Bytes data = SampleData(3 << 20, 31);
    const Bytes noise = RandomBytes(300000, 32);
    data.insert(data.begin() + (1 << 20), noise.begin(), noise.end());
    const Bytes runs = LongRuns(300000);
    data.insert(data.begin() + (2 << 20), runs.begin(), runs.end());
    return data;
  }();
  const Bytes deflated = ZlibDeflate(content, GetParam());
  const ZipEntrySpec entry = DeflatedEntry(deflated, content);
  const ExtractResult memory = ExtractToMemory(entry);
  EXPECT_EQ(memory.status, StatusOk) << StatusText(memory.status);
  EXPECT_TRUE(memory.output == content) << "output differs";
  EXPECT_EQ(ExtractTestOnly(entry), StatusOk);
}

INSTANTIATE_TEST_SUITE_P(Settings, ZlibLargeRoundTrip,
                         ::testing::Values(ZlibSettings{0, Z_DEFAULT_STRATEGY}, ZlibSettings{1, Z_DEFAULT_STRATEGY},
                                           ZlibSettings{6, Z_DEFAULT_STRATEGY}, ZlibSettings{6, Z_HUFFMAN_ONLY},
                                           ZlibSettings{6, Z_FIXED}, ZlibSettings{6, Z_DEFAULT_STRATEGY, 1}),
                         [](const auto& row) {
                           return "Level" + std::to_string(row.param.level) + "_" +
                                  ZlibStrategyName(row.param.strategy) + "_MemLevel" +
                                  std::to_string(row.param.memLevel);
                         });

// Sizes and CRC deferred to a data descriptor: the decoder must leave the bit input where the
// stream ended, so that the driver finds the descriptor's CRC after aligning to a byte.
class ZlibDescriptorRoundTrip : public InflateTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ZlibDescriptorRoundTrip, CrcComesFromTheDescriptor) {
  const Bytes content = DataSets()[GetParam()].make();
  for (const ZlibSettings& settings : {ZlibSettings{6, Z_DEFAULT_STRATEGY}, ZlibSettings{1, Z_FIXED},
                                       ZlibSettings{0, Z_DEFAULT_STRATEGY}, ZlibSettings{9, Z_HUFFMAN_ONLY}}) {
    SCOPED_TRACE(std::to_string(settings.level) + ZlibStrategyName(settings.strategy));
    ZipEntrySpec entry = DeflatedEntry(ZlibDeflate(content, settings), content);
    entry.dataDescriptor = true;
    const ExtractResult memory = ExtractToMemory(entry, content.size());
    EXPECT_EQ(memory.status, StatusOk) << StatusText(memory.status);
    EXPECT_TRUE(memory.output == content) << "output differs";

    // The same with a wrong CRC in the descriptor.
    entry.crc ^= 0x00800000u;
    EXPECT_EQ(ExtractToMemory(entry, content.size()).status, StatusBadCrc);
  }
}

INSTANTIATE_TEST_SUITE_P(DataSets, ZlibDescriptorRoundTrip, ::testing::Range<std::size_t>(0, DataSets().size()),
                         [](const auto& row) { return std::string(DataSets()[row.param].name); });

// Every cut of a stream: never a crash, never a wrong result that passes. A cut inside the last
// byte may still decode completely, from the bytes of the central directory that follow: then the
// output must be right.
TEST_F(InflateTest, TruncationSweep) {
  const Bytes content = SampleData(4000, 41);
  for (const ZlibSettings& settings : {ZlibSettings{6, Z_DEFAULT_STRATEGY}, ZlibSettings{6, Z_FIXED}}) {
    const Bytes deflated = ZlibDeflate(content, settings);
    for (std::size_t cut = 0; cut < deflated.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + ", strategy " + ZlibStrategyName(settings.strategy));
      const Bytes part(deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(cut));
      // Room for what garbage after the cut may decode to: it then fails on the CRC instead.
      const ExtractResult r = ExtractToMemory(DeflatedEntry(part, content), 1 << 16);
      EXPECT_TRUE(r.status == StatusReadFailed || r.status == StatusBadData || r.status == StatusBadCrc ||
                  (r.status == StatusOk && r.output == content))
          << StatusText(r.status);
    }
  }
}

// A memory target too small: the flush of a full window fails, or the final flush does.
TEST_F(InflateTest, MemoryTargetTooSmall) {
  const Bytes content = SampleData(40000, 42);
  const ZipEntrySpec entry = DeflatedEntry(ZlibDeflate(content, {}), content);
  for (std::size_t capacity : {std::size_t{1000}, std::size_t{32767}, std::size_t{32768}, std::size_t{39999}}) {
    SCOPED_TRACE(capacity);
    const ExtractResult r = ExtractToMemory(entry, capacity);
    EXPECT_EQ(r.status, StatusWriteFailed) << StatusText(r.status);
    // The bytes that fitted were copied.
    EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), content.begin()));
    EXPECT_EQ(r.output.size(), capacity);
  }
}

}  // namespace
}  // namespace zqtest
