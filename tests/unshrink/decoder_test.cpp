// The shrink decoder on hand-written code streams: the KwKwK case, code-size steps, control codes,
// partial clears, the bit budget, inconsistent dictionaries, and the staging area's blocks.
#include <gtest/gtest.h>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/host_abort.h"
#include "tests/support/shrink_encoder.h"
#include "unzip/decoders.h"
#include "unzip/driver.h"
#include "unzip/output.h"
#include "unzip/unshrink.h"

namespace zqtest {
namespace {

using UnshrinkTest = EngineTest;

// One step of a hand-written stream.
struct Op {
  enum Kind { Code, Grow, Clear } kind;
  std::uint16_t code = 0;
};
Op C(std::uint16_t code) { return {Op::Code, code}; }
const Op Grow{Op::Grow};
const Op Clear{Op::Clear};

Bytes Stream(const std::vector<Op>& ops) {
  ShrinkCodeWriter writer;
  for (const Op& op : ops) {
    if (op.kind == Op::Code) writer.Code(op.code);
    if (op.kind == Op::Grow) writer.GrowCodeSize();
    if (op.kind == Op::Clear) writer.PartialClear();
  }
  return writer.Finish();
}

struct StreamCase {
  const char* name;
  std::vector<Op> ops;
  std::int32_t status;
  std::string output;  // expected output when the status is StatusOk
};

std::vector<StreamCase> StreamCases() {
  return {
      {"Literals", {C('A'), C('B'), C('C')}, StatusOk, "ABC"},
      // The second code is 257, the code about to be defined: 65 + its own first byte.
      {"KwKwK", {C('A'), C(257)}, StatusOk, "AAA"},
      // 257 is then defined as "AA": naming it again gives "AA".
      {"KwKwKDefinesTheCode", {C('A'), C(257), C(257)}, StatusOk, "AAAAA"},
      {"StringsChain", {C('a'), C('b'), C(257), C(258), C(259)}, StatusOk, "ababbaabb"},
      // Four steps reach 13 bits; each code after a step is read at the new size at once.
      {"FourCodeSizeSteps",
       {C('A'), Grow, C('B'), Grow, C('C'), Grow, C('D'), Grow, C('E'), C(257)},
       StatusOk,
       "ABCDEAB"},
      {"FifthCodeSizeStep", {C('A'), Grow, Grow, Grow, Grow, Grow, C('B')}, StatusBadData, ""},
      {"ControlThenThree", {C('A'), C(256), C(3), C('B')}, StatusBadData, ""},
      {"ControlThenZero", {C('A'), C(256), C(0), C('B')}, StatusBadData, ""},
      // A clear before any code was defined frees nothing: the next code defined is 257 ("AB").
      {"ClearBeforeAnyCode", {C('A'), Clear, C('B'), C(257)}, StatusOk, "ABAB"},
      // The control pair defines nothing: after it, 257 is still "AB" from the pair around it.
      {"GrowDefinesNothing", {C('A'), Grow, C('B'), C(257), C(258)}, StatusOk, "ABABBA"},
      // A free code other than the next one to be defined.
      {"FreeCodeNotNext", {C('A'), C(300)}, StatusBadData, ""},
      {"FreeCodeNextButOne", {C('A'), C('B'), C(259)}, StatusBadData, ""},
      // After the clear, 257 (old code, a leaf) is free and becomes the next code with itself as
      // its prefix: naming it loops.
      {"PrefixChainLoops", {C('A'), C('B'), C(257), Clear, C('C'), C(257)}, StatusBadData, ""},
      // 258 is freed while it is the old code; 257 is then defined with the free 258 as prefix.
      {"FreeCodeInsideString", {C('A'), C('B'), C('C'), C(258), Clear, C('D'), C(257)}, StatusBadData, ""},
  };
}

class UnshrinkStreams : public UnshrinkTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(UnshrinkStreams, Decode) {
  const StreamCase& c = GetParam();
  const Bytes data = Stream(c.ops);
  const Bytes want = ToBytes(c.output);
  const std::int32_t status = DecodeDirectly(data, 0, 64, [] { return UnshrinkEntry(); });
  EXPECT_EQ(status, c.status);
  if (c.status == StatusOk) {
    EXPECT_EQ(Output(), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnshrinkStreams, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& row) { return std::string(row.param.name); });

TEST_F(UnshrinkTest, KwKwKDefinesCodeFromTheOldCode) {
  ASSERT_EQ(DecodeDirectly(Stream({C('A'), C(257)}), 0, 8, [] { return UnshrinkEntry(); }), StatusOk);
  EXPECT_EQ(ShrinkPrefix(257), 'A');
  EXPECT_EQ(Engine.Window[ShrinkSuffixOffset], 'A');
  EXPECT_EQ(ShrinkFreeHead(), 258);
}

TEST_F(UnshrinkTest, BitBudgetEndsBeforeTheFillerBits) {
  // "AB" is 18 bits in 3 bytes: 6 filler bits. The archive's bytes that follow the data would make
  // further codes; the budget (3 * 8 - 9 = 15 after the first code) stops after "B".
  const Bytes data = Stream({C('A'), C('B')});
  ASSERT_EQ(data.size(), 3u);
  const ExtractResult got = ExtractToMemory(CompressedEntry("ab", MethodShrunk, data, ToBytes("AB")));
  EXPECT_EQ(got.status, StatusOk);
  EXPECT_EQ(got.output, ToBytes("AB"));

  // A control pair as the last thing in the data: the code size grows, and nothing follows.
  const Bytes withPair = Stream({C('A'), C('B'), C('C'), Grow});
  const ExtractResult pair = ExtractToMemory(CompressedEntry("abc", MethodShrunk, withPair, ToBytes("ABC")));
  EXPECT_EQ(pair.status, StatusOk);
  EXPECT_EQ(pair.output, ToBytes("ABC"));
}

TEST_F(UnshrinkTest, ALargeCompressedSizeKeepsItsWholeBudget) {
  // From 256 MiB on, eight times the compressed size passes 2^31 (and from 512 MiB, 2^32): the
  // budget must not wrap to a count that ends the stream after its first code. The input ends
  // long before such a budget; what comes after "ABC" is the exhaustion rule's to decide.
  const Bytes data = Stream({C('A'), C('B'), C('C')});
  for (const std::uint32_t claimed : {0x10000002u, 0x20000000u, 0x7FFFFF00u}) {
    SCOPED_TRACE(claimed);
    DecodeDirectly(data, 0, 64, [claimed] {
      Engine.CompressedSize = static_cast<std::int32_t>(claimed);
      return UnshrinkEntry();
    });
    ASSERT_GE(Output().size(), 3u);
    EXPECT_EQ(Bytes(Output().begin(), Output().begin() + 3), ToBytes("ABC"));
  }
}

TEST_F(UnshrinkTest, TruncatedDataIsJudgedByTheCrc) {
  const Bytes content = SampleData(60000, 3);
  const Bytes compressed = ShrinkCompress(content);
  for (std::size_t keep : {compressed.size() / 2, compressed.size() - 2, std::size_t{1}}) {
    SCOPED_TRACE(keep);
    ZipEntrySpec entry = CompressedEntry("data", MethodShrunk, compressed, content);
    entry.data.resize(keep);
    // The local header still gives the full compressed size: the input runs out first.
    const BuiltZip zip = BuildZip({entry});
    BuiltZip claimed = zip;
    for (int i = 0; i < 4; ++i) {
      claimed.bytes[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(compressed.size() >> (8 * i));
    }
    EXPECT_EQ(ExtractToMemory(zip, content.size() * 2).status, StatusBadCrc);
    // What follows the data decodes to something else, or to nothing decodable.
    EXPECT_NE(ExtractToMemory(claimed, content.size() * 2).status, StatusOk);
  }
}

TEST_F(UnshrinkTest, DeferredSizesAreRefused) {
  const Bytes content = ToBytes("deferred sizes");
  ZipEntrySpec entry = CompressedEntry("d", MethodShrunk, ShrinkCompress(content), content);
  entry.dataDescriptor = true;
  const ExtractResult got = ExtractToMemory(BuildZip({entry}), 64);
  EXPECT_EQ(got.status, StatusUnsupported);
  EXPECT_TRUE(got.output.empty());
}

TEST_F(UnshrinkTest, OutputIsStagedIn767ByteBlocks) {
  std::vector<std::uint8_t> window(WindowSize, 0);
  Engine.Window = window.data();
  ResetShrinkDictionary();
  Engine.TestOnly = true;
  Engine.Crc = 0xFFFFFFFFu;
  for (int i = 1; i <= 2 * ShrinkStagingSize + 5; ++i) {
    const std::uint32_t before = Engine.Crc;
    ASSERT_TRUE(UnshrinkPutByte(static_cast<std::uint8_t>(i)));
    const bool blockEnd = i % ShrinkStagingSize == 0;
    EXPECT_EQ(Engine.Crc != before, blockEnd) << "byte " << i;
    EXPECT_EQ(ShrinkStagingCount(), i % ShrinkStagingSize) << "byte " << i;
  }
  const std::uint32_t before = Engine.Crc;
  ASSERT_TRUE(UnshrinkFlush());
  EXPECT_NE(Engine.Crc, before);
  EXPECT_EQ(ShrinkStagingCount(), 5);
  Engine.Window = nullptr;
}

TEST_F(UnshrinkTest, FullMemoryTargetFailsTheWrite) {
  const Bytes content = SampleData(5000, 4);
  const ZipEntrySpec entry = CompressedEntry("data", MethodShrunk, ShrinkCompress(content), content);
  const ExtractResult got = ExtractToMemory(BuildZip({entry}), 2000);
  EXPECT_EQ(got.status, StatusWriteFailed);
  EXPECT_EQ(got.output, Bytes(content.begin(), content.begin() + 2000));
}

TEST_F(UnshrinkTest, HostAbortStopsTheEntry) {
  const Bytes content = RandomBytes(20000, 5);
  const BuiltZip zip = BuildZip({CompressedEntry("data", MethodShrunk, ShrinkCompress(content), content)});
  const std::string archive = WriteArchive(zip);
  int aborts = 0;
  const plat::WindowHandle host = plat::CreateHostWindow(AbortAtFirstProgress, &aborts);
  std::vector<std::uint8_t> memory(content.size());
  UseMemoryTarget(memory.data(), static_cast<std::int32_t>(memory.size()));
  const std::int32_t status = ExtractZipEntry(archive.c_str(), "", 0, 0, host, 7);
  plat::DestroyHostWindow(host);
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(status, StatusAborted);
}

}  // namespace
}  // namespace zqtest
