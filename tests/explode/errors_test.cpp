// Entries that explode must refuse or stop on: trees that are not complete codes, lists of the
// wrong size, truncated and size-less streams, a full memory target, an abort from the host, and
// codes that fall on a free table slot. Also the empty entry, which reads its trees and nothing else.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/explode/explode_support.h"
#include "tests/support/host_abort.h"
#include "unzip/explode.h"
#include "unzip/huffman.h"

namespace zqtest {
namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- Trees that are not complete codes ----------------------------------------------------------

enum class Tree { Literal, Length, Distance };

struct TreeCase {
  const char* name;
  Tree tree;
  // Turns the complete lengths of that tree into the lengths to store.
  std::function<void(std::vector<std::uint16_t>&)> spoil;
};

// The first symbol whose length can move by one in the given direction.
std::uint16_t& Movable(std::vector<std::uint16_t>& lengths, int step) {
  for (std::uint16_t& l : lengths) {
    if (step > 0 ? l < 16 : l > 1) return l;
  }
  throw std::logic_error("no movable length");
}

const std::vector<TreeCase>& TreeCases() {
  static const std::vector<TreeCase> cases{
      {"LiteralOneCodeLonger", Tree::Literal, [](auto& l) { Movable(l, 1) += 1; }},
      {"LiteralOneCodeShorter", Tree::Literal, [](auto& l) { Movable(l, -1) -= 1; }},
      {"LiteralAllLength9", Tree::Literal, [](auto& l) { std::fill(l.begin(), l.end(), 9); }},
      {"LengthOneCodeLonger", Tree::Length, [](auto& l) { Movable(l, 1) += 1; }},
      {"LengthOneCodeShorter", Tree::Length, [](auto& l) { Movable(l, -1) -= 1; }},
      {"LengthAllLength1", Tree::Length, [](auto& l) { std::fill(l.begin(), l.end(), 1); }},
      {"DistanceOneCodeLonger", Tree::Distance, [](auto& l) { Movable(l, 1) += 1; }},
      {"DistanceOneCodeShorter", Tree::Distance, [](auto& l) { Movable(l, -1) -= 1; }},
      // Every code 16 bits long: the widest first-level table there is, and far from complete.
      {"DistanceAllLength16", Tree::Distance, [](auto& l) { std::fill(l.begin(), l.end(), 16); }},
  };
  return cases;
}

Bytes PackedLists(const ImplodeTrees& trees) {
  Bytes out;
  for (const auto* lengths : {&trees.literal, &trees.length, &trees.distance}) {
    if (!lengths->empty()) out = Concat({out, PackImplodeLengths(*lengths)});
  }
  return out;
}

// Every variant with every case of its trees (the literal tree only where there is one).
std::vector<std::tuple<ImplodeVariant, std::size_t>> TreeRows() {
  std::vector<std::tuple<ImplodeVariant, std::size_t>> rows;
  for (const ImplodeVariant& variant : AllImplodeVariants()) {
    for (std::size_t i = 0; i < TreeCases().size(); ++i) {
      if (TreeCases()[i].tree != Tree::Literal || variant.literalTree) rows.emplace_back(variant, i);
    }
  }
  return rows;
}

class ExplodeRefusesTree : public ExplodeTest,
                           public ::testing::WithParamInterface<std::tuple<ImplodeVariant, std::size_t>> {};

TEST_P(ExplodeRefusesTree, WithBadDataBeforeAnyOutput) {
  const auto [variant, caseIndex] = GetParam();
  const TreeCase& c = TreeCases()[caseIndex];
  const Bytes content = SampleData(5000, 11);
  const auto tokens = ImplodeParse(content, variant);
  const ImplodeTrees fitted = ImplodeTreesFor(tokens, variant);
  const Bytes good = ImplodeTokens(tokens, variant, fitted);
  ImplodeTrees spoilt = fitted;
  c.spoil(c.tree == Tree::Literal ? spoilt.literal : (c.tree == Tree::Length ? spoilt.length : spoilt.distance));
  // The same bit stream behind the lists: only the stored lengths differ.
  const Bytes imploded =
      Concat({PackedLists(spoilt), Bytes(good.begin() + static_cast<std::ptrdiff_t>(PackedLists(fitted).size()), good.end())});

  const ExtractResult result = ExtractToMemory(ImplodedEntry(imploded, content, variant));
  EXPECT_EQ(result.status, StatusBadData) << StatusText(result.status);
  EXPECT_TRUE(result.output.empty());
}

INSTANTIATE_TEST_SUITE_P(
    AllVariants, ExplodeRefusesTree,
    ::testing::ValuesIn(TreeRows()),
    [](const auto& row) {
      return std::string(ImplodeVariantName(std::get<0>(row.param))) + "_" + TreeCases()[std::get<1>(row.param)].name;
    });

// --- Lists of the wrong size inside an entry ----------------------------------------------------

struct ListCase {
  const char* name;
  std::size_t lengthCount;  // lengths stored in the length tree's list (64 is right)
};

class ExplodeListSize : public ExplodeTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ExplodeListSize, IsRefusedWithBadData) {
  const ImplodeVariant variant{false, false};
  // 64 codes of 6 bits make a complete tree; the list stores one more or one fewer.
  const Bytes lengthList = PackImplodeLengths(std::vector<std::uint16_t>(GetParam().lengthCount, 6));
  const Bytes distanceList = PackImplodeLengths(std::vector<std::uint16_t>(64, 6));
  const Bytes imploded = Concat({lengthList, distanceList, Bytes(64, 0x55)});
  const ExtractResult result = ExtractToMemory(ImplodedEntry(imploded, Bytes(100, 'a'), variant));
  EXPECT_EQ(result.status, StatusBadData) << StatusText(result.status);
  EXPECT_TRUE(result.output.empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, ExplodeListSize, ::testing::Values(ListCase{"OneTooMany", 65}, ListCase{"OneTooFew", 63}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Sizes --------------------------------------------------------------------------------------

class ExplodeVariantTest : public ExplodeTest, public ::testing::WithParamInterface<ImplodeVariant> {};

TEST_P(ExplodeVariantTest, EmptyEntryReadsTheTreesAndNoBit) {
  const ImplodeVariant variant = GetParam();
  const Bytes imploded = ImplodeTokens({}, variant);  // the lists only
  const ExtractResult result = ExtractToMemory(ImplodedEntry(imploded, {}, variant), 16);
  EXPECT_EQ(result.status, StatusOk) << StatusText(result.status);
  EXPECT_TRUE(result.output.empty());
  // The lists are read byte by byte; no flag bit was fetched after them.
  EXPECT_EQ(static_cast<std::size_t>(Engine.InputPos), imploded.size());
  EXPECT_EQ(Engine.BitCount, 0);
}

TEST_P(ExplodeVariantTest, TruncatedStreamFailsWithReadFailed) {
  const ImplodeVariant variant = GetParam();
  const Bytes content = SampleData(100000, 12);
  const Bytes imploded = Implode(content, variant);
  const Bytes cut(imploded.begin(), imploded.begin() + static_cast<std::ptrdiff_t>(imploded.size() / 2));
  ZipEntrySpec entry = ImplodedEntry(cut, content, variant);
  const ExtractResult result = ExtractToMemory(entry);
  EXPECT_EQ(result.status, StatusReadFailed) << StatusText(result.status);
  // The first window was flushed, and it is the content's beginning. (What follows it may end in
  // bytes decoded from whatever came after the cut before the input counted as used up.)
  ASSERT_GE(result.output.size(), 32768u);
  ASSERT_LE(result.output.size(), content.size());
  EXPECT_TRUE(std::equal(result.output.begin(), result.output.begin() + 32768, content.begin()));
}

TEST_P(ExplodeVariantTest, NoTruncationPassesForWholeContent) {
  // Cut a small entry at every length: never a read or write out of bounds, and never a success
  // with wrong content. (A cut that removes only the last few bits can be undone by the bytes that
  // follow the entry, when they happen to carry the same bits; then the content is whole.)
  const ImplodeVariant variant = GetParam();
  const Bytes content = SampleData(1200, 13);
  const Bytes imploded = Implode(content, variant);
  for (std::size_t size = 0; size < imploded.size(); ++size) {
    const Bytes cut(imploded.begin(), imploded.begin() + static_cast<std::ptrdiff_t>(size));
    const ExtractResult result = ExtractToMemory(ImplodedEntry(cut, content, variant), content.size() + 400);
    if (result.status == StatusOk) {
      ASSERT_EQ(result.output, content) << "cut at " << size;
    } else {
      ASSERT_TRUE(result.status == StatusReadFailed || result.status == StatusBadData || result.status == StatusBadCrc)
          << "cut at " << size << ": " << StatusText(result.status);
    }
  }
}

TEST_P(ExplodeVariantTest, DeferredSizesRunUntilTheInputIsExhausted) {
  // Sizes in a data descriptor: the decoder has no size to stop at and runs into the bytes that
  // follow the entry until the input is used up.
  const ImplodeVariant variant = GetParam();
  const Bytes content = SampleData(20000, 14);
  ZipEntrySpec entry = ImplodedEntry(Implode(content, variant), content, variant);
  entry.dataDescriptor = true;
  EXPECT_EQ(ExtractTestOnly(entry), StatusReadFailed);
}

TEST_P(ExplodeVariantTest, FullMemoryTargetFailsWithWriteFailed) {
  const ImplodeVariant variant = GetParam();
  const Bytes content = SampleData(50000, 15);
  const ExtractResult result = ExtractToMemory(ImplodedEntry(Implode(content, variant), content, variant), 40000);
  EXPECT_EQ(result.status, StatusWriteFailed) << StatusText(result.status);
  ASSERT_EQ(result.output.size(), 40000u);
  EXPECT_TRUE(std::equal(result.output.begin(), result.output.end(), content.begin()));
}

TEST_P(ExplodeVariantTest, HostAbortStopsBeforeTheNextSymbol) {
  const ImplodeVariant variant = GetParam();
  const Bytes content = RandomBytes(60000, 16);  // about as large packed: many input blocks
  ZipEntrySpec entry = ImplodedEntry(Implode(content, variant), content, variant);
  const BuiltZip zip = BuildZip({entry});
  const std::uint32_t offset = zip.headerOffsets[0];
  const std::string archive = WriteArchive(zip);
  int aborts = 0;
  plat::WindowHandle host = plat::CreateHostWindow(AbortAtFirstProgress, &aborts);
  Bytes target(content.size());
  UseMemoryTarget(target.data(), static_cast<std::int32_t>(target.size()));
  const std::int32_t status = ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(offset), host, 7);
  plat::DestroyHostWindow(host);
  EXPECT_EQ(status, StatusAborted) << StatusText(status);
  EXPECT_EQ(aborts, 1);
  // The abort came with the second input block, long before the first window was full; the
  // partly filled window is dropped.
  EXPECT_EQ(MemoryTargetWritten(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ExplodeVariantTest, ::testing::ValuesIn(AllImplodeVariants()),
                         [](const auto& row) { return std::string(ImplodeVariantName(row.param)); });

// --- Decode loops on tables with free slots ------------------------------------------------------

class ExplodeLoopTest : public ::testing::Test {
 protected:
  ExplodeLoopTest() {
    Engine.Window = new std::uint8_t[WindowSize]{};
    UseMemoryTarget(target_.data(), static_cast<std::int32_t>(target_.size()));
    Engine.Crc = 0xFFFFFFFFu;
    Engine.AbortRequested = false;
  }
  ~ExplodeLoopTest() override {
    for (HuffEntry* list : lists_) ReleaseHuffmanTables(list);
    delete[] Engine.Window;
    Engine.Window = nullptr;
    UseFileTarget();
    ResetInput();
  }

  // The bytes become the input as if just refilled; a refill finds the input used up.
  static void Feed(const Bytes& input, std::int32_t uncompressedSize) {
    ResetInput();
    std::copy(input.begin(), input.end(), Engine.InputBuffer);
    Engine.InputLast = static_cast<std::int32_t>(input.size()) - 1;
    Engine.CompressedSize = 0;
    Engine.BytesRead = InputBufferSize;
    Engine.InputExhausted = false;
    Engine.UncompressedSize = uncompressedSize;
  }

  // Tables for 64 symbols of one length: 6 bits make a complete code, 7 bits fill half the space.
  HuffEntry* Tables(std::uint16_t length, const std::uint16_t* bases, std::int32_t& width, std::int32_t expect) {
    const std::vector<std::uint16_t> lengths(64, length);
    HuffEntry* list = nullptr;
    width = 7;
    EXPECT_EQ(BuildHuffmanTables(lengths.data(), 64, 0, bases, ExplodeExtraBits.data(), &list, &width), expect);
    lists_.push_back(list);
    return list;
  }

  std::vector<std::uint8_t> target_ = std::vector<std::uint8_t>(1000);
  std::vector<HuffEntry*> lists_;
};

TEST_F(ExplodeLoopTest, CodeOnAFreeSlotStopsWithBadDataAndNoFlush) {
  std::int32_t lengthWidth = 0, distanceWidth = 0;
  const HuffEntry* lengths = Tables(7, ExplodeLengthBaseRaw.data(), lengthWidth, HuffIncomplete);
  const HuffEntry* distances = Tables(6, ExplodeDistBase4K.data(), distanceWidth, HuffComplete);
  // Flag 1 and the plain literal 'Z' (bits 0 to 8); flag 0 (bit 9), low bits 0 (10 to 15), the
  // distance code 000000 (byte 2, bits 0 to 5; inverted, the complete tree's last code), then the
  // length code from byte 2, bit 6. Stream bit 0 there is, inverted, a code beginning with 1,
  // which the 7-bit codes 0000000..0111111 leave free.
  Feed({static_cast<std::uint8_t>(0x01 | ('Z' << 1)), 0x00, 0x00, 0x00, 0x00}, 100);
  EXPECT_EQ(ExplodeRaw4K(lengths, distances, lengthWidth, distanceWidth), StatusBadData);
  EXPECT_EQ(Engine.Window[0], 'Z');  // decoded ...
  EXPECT_EQ(MemoryTargetWritten(), 0);  // ... but not flushed
  // With that bit 1 the length code is 0111111 inverted: symbol 63, whose extra byte (0) gives 65.
  Feed({static_cast<std::uint8_t>(0x01 | ('Z' << 1)), 0x00, 0x40, 0x00, 0x00}, 3);
  EXPECT_EQ(ExplodeRaw4K(lengths, distances, lengthWidth, distanceWidth), StatusOk);
}

struct EmptyListCase {
  const char* name;
  std::function<std::int32_t(const HuffEntry* complete, std::int32_t width)> run;
  std::uint8_t firstByte;  // bit 0: the first flag
};

TEST_F(ExplodeLoopTest, EmptyTableListsHoldNoCode) {
  std::int32_t width = 0;
  const HuffEntry* complete = Tables(6, ExplodeDistBase4K.data(), width, HuffComplete);
  const std::vector<EmptyListCase> cases{
      {"Lit8K literal", [](const HuffEntry* t, std::int32_t w) { return ExplodeLit8K(nullptr, t, t, 0, w, w); }, 0x01},
      {"Lit4K literal", [](const HuffEntry* t, std::int32_t w) { return ExplodeLit4K(nullptr, t, t, 0, w, w); }, 0x01},
      {"Raw8K distance", [](const HuffEntry* t, std::int32_t w) { return ExplodeRaw8K(t, nullptr, w, 0); }, 0x00},
      {"Raw4K length", [](const HuffEntry* t, std::int32_t w) { return ExplodeRaw4K(nullptr, t, 0, w); }, 0x00},
  };
  for (const EmptyListCase& c : cases) {
    Feed({c.firstByte, 0x00, 0x00, 0x00, 0x00}, 10);
    EXPECT_EQ(c.run(complete, width), StatusBadData) << c.name;
  }
}

}  // namespace
}  // namespace zqtest
