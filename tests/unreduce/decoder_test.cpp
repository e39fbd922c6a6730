// The reduce decoder on hand-made streams: the follower sets, the outer layer's byte reader, the
// escape state machine and the dictionary's edges. Each inner (escape) stream is coded with
// explicit follower sets by the test-only encoder's outer layer, and the expected output comes
// from a plain reading of the inner layer (ReduceExpandInnerStream), independent of the engine.
#include <gtest/gtest.h>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/host_abort.h"
#include "tests/support/reduce_encoder.h"
#include "unzip/decoders.h"
#include "unzip/unreduce.h"

namespace zqtest {
namespace {

using UnreduceTest = EngineTest;

ZipEntrySpec ReducedEntry(int factor, const Bytes& compressed, const Bytes& content) {
  return CompressedEntry("data.bin", static_cast<std::uint16_t>(1 + factor), compressed, content);
}

Bytes Literals(std::size_t count, std::uint32_t seed) {
  Bytes bytes = RandomBytes(count, seed);
  for (std::uint8_t& b : bytes) b = b == 144 ? 145 : b;  // no escapes
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(UnreduceTest, FollowerSetsAreReadHighestByteFirstWithoutAlignment) {
  // Set of byte x: x % 64 entries, entry i = (x + 7 * i) & 0xFF; then a 5-bit marker.
  LsbBitWriter bits;
  for (int x = 255; x >= 0; --x) {
    bits.Put(static_cast<std::uint32_t>(x % 64), 6);
    for (int i = 0; i < x % 64; ++i) bits.Put(static_cast<std::uint32_t>((x + 7 * i) & 0xFF), 8);
  }
  bits.Put(0x15, 5);
  const Bytes data = bits.Finish();
  FeedInput(data, static_cast<std::int32_t>(data.size()));

  std::vector<std::uint16_t> table(FollowerTableEntries, 0);
  LoadFollowerSets(table.data());
  for (int x = 0; x < 256; ++x) {
    ASSERT_EQ(FollowerCount(static_cast<std::uint8_t>(x)), x % 64) << "byte " << x;
    for (int i = 0; i < FollowerRowLength; ++i) {
      const int want = i < x % 64 ? (x + 7 * i) & 0xFF : 0;
      ASSERT_EQ(table[static_cast<std::size_t>(x * FollowerRowLength + i)], want) << "byte " << x << " entry " << i;
    }
  }
  EnsureBits(5);
  EXPECT_EQ(Engine.BitBuffer & 0x1F, 0x15u);
}

TEST_F(UnreduceTest, FollowerIndexWidths) {
  const struct {
    int count, bits;
  } rows[] = {{0, 8}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16, 4}, {17, 5}, {32, 5}, {33, 6}, {63, 6}};
  for (const auto& row : rows) {
    EXPECT_EQ(FollowerIndexBits(static_cast<std::uint8_t>(row.count)), row.bits) << "count " << row.count;
  }
}

// Inner streams with their factor; the output is what the plain reading gives.
struct EscapeCase {
  const char* name;
  int factor;
  Bytes inner;
  std::size_t size;  // the entry's uncompressed size
};

std::vector<EscapeCase> EscapeCases() {
  const Bytes text = ToBytes("Fennick Glaze ");
  const Bytes prefix300 = Literals(300, 1);
  const Bytes prefix4096 = Literals(4096, 2);
  const Bytes prefix255 = Literals(255, 3);
  const Bytes almostFull = Literals(16380, 4);
  return {
      // 144, 0 is one literal 144.
      {"EscapeThenZeroIsOneByte", 1, Concat(text, {144, 0, 'x'}), text.size() + 2},
      // Factor 1, argument 0xFF: length 127 + extra byte 255, copy of 385 bytes from 256 + 2 + 1.
      {"Factor1LongestCopy", 1, Concat(prefix300, {144, 0xFF, 255, 2}), 300 + 385},
      // Factor 1, argument 0x7F: length field full, extra 0: 130 bytes from distance 0 + 9 + 1.
      {"Factor1ExtraByteZero", 1, Concat(prefix300, {144, 0x7F, 0, 9}), 300 + 130},
      // Factor 4, argument 0x0F: length 15 + extra; argument 0xF0: 3 bytes from 15 * 256 + C + 1.
      {"Factor4ExtraLength", 4, Concat(prefix4096, {144, 0x0F, 200, 17}), 4096 + 15 + 200 + 3},
      {"Factor4FarthestShortCopy", 4, Concat(prefix4096, {144, 0xF0, 255}), 4096 + 3},
      {"Factor2And3Distances", 2, Concat(prefix4096, {144, 0xC5, 0xFF, 144, 0x40, 0}), 4096 + 8 + 3},
      {"Factor3Distances", 3, Concat(prefix4096, {144, 0xE0, 0xFF, 144, 0x21, 0x80}), 4096 + 3 + 4},
      // A copy reaching before the first byte: those bytes are zeros.
      {"CopyBeforeStartGivesZeros", 1, Concat(ToBytes("ab"), {144, 0x81, 0}), 2 + 4},
      {"CopyPartlyBeforeStart", 1, Concat(prefix255, {144, 0x85, 0}), 255 + 8},
      // A copy across the dictionary's end (16384) flushes and goes on at its start.
      {"CopyAcrossDictionaryEnd", 2, Concat(almostFull, {144, 0x3F, 100, 50}), 16380 + 63 + 100 + 3},
      // An overlapping copy (distance 1 and 3) repeats the bytes just written.
      {"OverlappingCopies", 1, Concat(text, {144, 0x7F, 40, 0, 144, 0x10, 2}), text.size() + 170 + 19},
      // A 144 inside a copy's arguments is a plain value.
      {"EscapeValueAsArguments", 1, Concat(prefix300, {144, 0x90, 144}), 300 + 19},
  };
}

class UnreduceEscapes : public UnreduceTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(UnreduceEscapes, DecodeAsThePlainReading) {
  const EscapeCase& c = GetParam();
  const Bytes want = ReduceExpandInnerStream(c.inner, c.factor, c.size);
  ASSERT_EQ(want.size(), c.size);
  const Bytes compressed = ReduceCodeInnerStream(c.inner);
  const ExtractResult got = ExtractToMemory(ReducedEntry(c.factor, compressed, want));
  EXPECT_EQ(got.status, StatusOk);
  EXPECT_EQ(got.output, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreduceEscapes, ::testing::ValuesIn(EscapeCases()),
                         [](const ::testing::TestParamInfo<EscapeCase>& row) { return std::string(row.param.name); });

TEST_F(UnreduceTest, EscapeCountsAsOneOutputByte) {
  // Uncompressed size 2: "A", 144 (from 144, 0), and nothing of the "B" that follows.
  const Bytes compressed = ReduceCodeInnerStream({'A', 144, 0, 'B'});
  ASSERT_EQ(DecodeDirectly(compressed, 2, 16, [] { return UnreduceEntry(MethodReduced1); }), StatusOk);
  EXPECT_EQ(Output(), (Bytes{'A', 144}));
}

TEST_F(UnreduceTest, ByteReaderOnHandMadeBits) {
  // Follower sets: byte 0 -> {'Q'} (one entry: a flag bit 0 then a 1-bit index), 'Q' -> {} (8 plain
  // bits, no flag), 144 -> {0}, 'Z' -> {144}.
  const auto header = [](LsbBitWriter& bits) {
    for (int x = 255; x >= 0; --x) {
      if (x == 0) {
        bits.Put(1, 6);
        bits.Put('Q', 8);
      } else if (x == 144) {
        bits.Put(1, 6);
        bits.Put(0, 8);
      } else if (x == 'Z') {
        bits.Put(1, 6);
        bits.Put(144, 8);
      } else {
        bits.Put(0, 6);
      }
    }
  };
  LsbBitWriter bits;
  header(bits);
  bits.Put(0, 1), bits.Put(0, 1);  // first byte through the set of 0: index 0 -> 'Q'
  bits.Put(0, 8);                  // set of 'Q' empty: plain 0
  bits.Put(0, 1), bits.Put(1, 1);  // set of 0, index 1: past the count, reads 0
  bits.Put(1, 1), bits.Put('Z', 8);  // set of 0, flag 1: plain 'Z'
  bits.Put(0, 1), bits.Put(0, 1);  // set of 'Z', index 0: 144, an escape
  bits.Put(0, 1), bits.Put(0, 1);  // set of 144, index 0: 0 -> a literal 144
  const Bytes data = bits.Finish();
  ASSERT_EQ(DecodeDirectly(data, 5, 16, [] { return UnreduceEntry(MethodReduced1); }), StatusOk);
  EXPECT_EQ(Output(), (Bytes{'Q', 0, 0, 'Z', 144}));
}

TEST_F(UnreduceTest, EmptyEntryReadsOnlyTheFollowerSets) {
  const Bytes compressed = ReduceCompress({}, {});
  ASSERT_EQ(compressed.size(), 192u);  // 256 counts of 6 bits
  const ExtractResult got = ExtractToMemory(ReducedEntry(3, compressed, {}));
  EXPECT_EQ(got.status, StatusOk);
  EXPECT_TRUE(got.output.empty());
}

TEST_F(UnreduceTest, TruncatedDataIsJudgedByTheCrc) {
  const Bytes content = SampleData(40000, 7);
  const Bytes compressed = ReduceCompress(content, {.factor = 2});
  for (std::size_t keep : {compressed.size() / 2, compressed.size() - 1, std::size_t{100}, std::size_t{0}}) {
    SCOPED_TRACE(keep);
    ZipEntrySpec entry = ReducedEntry(2, Bytes(compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(keep)), content);
    const ExtractResult got = ExtractToMemory(BuildZip({entry}), content.size() + 400);
    EXPECT_EQ(got.status, StatusBadCrc);
  }
}

TEST_F(UnreduceTest, FullMemoryTargetFailsTheWrite) {
  const Bytes content = SampleData(50000, 8);
  const ZipEntrySpec entry = ReducedEntry(1, ReduceCompress(content), content);
  const ExtractResult got = ExtractToMemory(BuildZip({entry}), 20000);
  EXPECT_EQ(got.status, StatusWriteFailed);
  EXPECT_EQ(got.output, Bytes(content.begin(), content.begin() + 20000));
}

TEST_F(UnreduceTest, HostAbortStopsTheEntry) {
  const Bytes content = RandomBytes(20000, 9);  // incompressible: many input blocks
  const BuiltZip zip = BuildZip({ReducedEntry(4, ReduceCompress(content, {.factor = 4}), content)});
  const std::string archive = WriteArchive(zip);
  int aborts = 0;
  const plat::WindowHandle host = plat::CreateHostWindow(AbortAtFirstProgress, &aborts);
  std::vector<std::uint8_t> memory(content.size());
  UseMemoryTarget(memory.data(), static_cast<std::int32_t>(memory.size()));
  const std::int32_t status = ExtractZipEntry(archive.c_str(), "", 0, 0, host, 7);
  plat::DestroyHostWindow(host);
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(status, StatusAborted);
  EXPECT_LT(MemoryTargetWritten(), static_cast<std::int32_t>(content.size()));
}

}  // namespace
}  // namespace zqtest
