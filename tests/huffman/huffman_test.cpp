// The Huffman table builder, checked two ways: against the canonical codes computed independently
// from the lengths (the algorithm of RFC 1951 3.2.2), by reading every code back through the
// tables (with the walk written here and with the engine's own); and against the table layouts
// that the design prescribes for particular length sets (results, first-level widths, subtable
// widths, the cut at the end-of-block code).

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/canonical_codes.h"
#include "tests/support/deflate_tables.h"
#include "unzip/huffman.h"

namespace {

using zqtest::CanonicalCodes;

using Lengths = std::vector<std::uint16_t>;

// Base lengths and extra bits of deflate's length codes 257 to 287; the last two are invalid codes
// (extra-bit count 99, the builder's mark).
constexpr zqtest::BuilderLengthCodes kLengthCodes = zqtest::LengthCodesForBuilder(99);
constexpr const std::uint16_t* kLengthBase = kLengthCodes.base.data();
constexpr const std::uint16_t* kLengthExtra = kLengthCodes.extra.data();
// Values and extra bits for symbols of explode-like alphabets (64 symbols, none simple).
std::vector<std::uint16_t> Iota(std::size_t n, std::uint16_t start) {
  std::vector<std::uint16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(start + i);
  return v;
}

Lengths Repeat(std::size_t n, std::uint16_t len) { return Lengths(n, len); }
Lengths Join(std::initializer_list<Lengths> parts) {
  Lengths l;
  for (const Lengths& p : parts) l.insert(l.end(), p.begin(), p.end());
  return l;
}

// Owns a table list for the length of a test.
struct Tables {
  HuffEntry* list = nullptr;
  std::int32_t lookupBits = 0;
  std::int32_t result = -1;
  Tables() = default;
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  ~Tables() {
    if (result == HuffComplete || result == HuffIncomplete) ReleaseHuffmanTables(list);
  }
};

void Build(Tables& t, const Lengths& lengths, std::uint16_t simpleCount, const std::uint16_t* bases,
           const std::uint16_t* extra, std::int32_t lookupBits) {
  t.lookupBits = lookupBits;
  t.result = BuildHuffmanTables(lengths.data(), static_cast<std::uint16_t>(lengths.size()), simpleCount, bases, extra,
                                &t.list, &t.lookupBits);
}

// Entry counts of the tables of a list, in list order, from the headers.
std::vector<std::uint32_t> TableSizes(HuffEntry* list) {
  std::vector<std::uint32_t> sizes;
  for (HuffEntry* t = list; t != nullptr; t = (t - 1)->SubTable) sizes.push_back((t - 1)->Value);
  return sizes;
}

struct Decoded {
  bool valid = false;
  HuffEntry entry{};
  int bitsUsed = 0;
};

// Reads one code from the low bits of `bits` the way the decoders do: first-level lookup, links
// followed, CodeBits dropped at each level.
Decoded ReadCode(const HuffEntry* list, std::int32_t lookupBits, std::uint64_t bits) {
  Decoded d;
  if (list == nullptr) return d;
  const HuffEntry* e = &list[bits & ((1u << lookupBits) - 1)];
  while (e->Kind > HuffLinkBase) {
    if (e->Kind == HuffKindInvalid) {
      d.entry = *e;
      return d;
    }
    d.bitsUsed += e->CodeBits;
    bits >>= e->CodeBits;
    const unsigned n = e->Kind - HuffLinkBase;
    e = &e->SubTable[bits & ((1u << n) - 1)];
  }
  d.bitsUsed += e->CodeBits;
  d.entry = *e;
  d.valid = e->Kind != HuffKindInvalid;
  return d;
}

// The engine's walk (DecodeHuffmanCode) over the same bits, through both faces of the bit input,
// as the codes stand (inflate) and bit-inverted (explode): the same entry, the same bits dropped,
// and no entry exactly for an invalid code.
void ExpectEngineWalkAgrees(const HuffEntry* list, std::int32_t lookupBits, std::uint64_t bits, const Decoded& d) {
  constexpr std::uint32_t held = 23;  // more than the longest code: no input byte is fetched
  const auto width = static_cast<std::uint32_t>(lookupBits);
  for (const bool inverted : {false, true}) {
    for (const bool local : {false, true}) {
      Engine.BitBuffer = static_cast<std::uint32_t>(inverted ? ~bits : bits) & ((1u << held) - 1);
      Engine.BitCount = held;
      const HuffEntry* e = nullptr;
      std::uint32_t left = 0;
      if (local) {
        LocalBitInput in;
        e = inverted ? DecodeHuffmanCode<true>(in, list, width) : DecodeHuffmanCode<false>(in, list, width);
        left = in.count;
      } else {
        EngineBitInput in;
        e = inverted ? DecodeHuffmanCode<true>(in, list, width) : DecodeHuffmanCode<false>(in, list, width);
        left = Engine.BitCount;
      }
      const std::string form = std::string(inverted ? "inverted" : "as stored") + (local ? ", local" : ", engine");
      ASSERT_EQ(e != nullptr, d.valid) << form;
      EXPECT_EQ(held - left, static_cast<std::uint32_t>(d.bitsUsed)) << form;
      if (e != nullptr) {
        EXPECT_EQ(e->Kind, d.entry.Kind) << form;
        EXPECT_EQ(e->Value, d.entry.Value) << form;
      }
    }
  }
}

std::uint32_t Reverse(std::uint32_t code, int length) {
  std::uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

// Checks a built list against the canonical codes: every symbol's code, followed by random bits,
// reads back as that symbol with exactly its length used; every unused pattern of the longest
// length reads as an invalid code; no table holds an entry left unfilled (CodeBits 0).
void ExpectDecodesCanonically(const Tables& t, const Lengths& lengths, std::uint16_t simpleCount,
                              const std::uint16_t* bases, const std::uint16_t* extra) {
  ASSERT_NE(t.list, nullptr);
  std::mt19937_64 rng(12345);
  const std::vector<std::uint32_t> codes = CanonicalCodes(lengths);
  int maxLength = 0;
  for (std::uint16_t len : lengths) maxLength = std::max<int>(maxLength, len);

  std::vector<bool> used(std::size_t{1} << maxLength, false);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t reversed = Reverse(codes[s], len);
    for (std::uint32_t tail = 0; tail < (1u << (maxLength - len)); ++tail) used[reversed | (tail << len)] = true;
    for (int trial = 0; trial < 4; ++trial) {
      const std::uint64_t bits = reversed | (rng() << len);
      const Decoded d = ReadCode(t.list, t.lookupBits, bits);
      ExpectEngineWalkAgrees(t.list, t.lookupBits, bits, d);
      if (s >= simpleCount && (extra[s - simpleCount] & 0xFF) == HuffKindInvalid) {
        // A symbol the caller marks invalid (deflate's length codes 286 and 287).
        EXPECT_FALSE(d.valid) << "symbol " << s;
        EXPECT_EQ(d.entry.Kind, HuffKindInvalid) << "symbol " << s;
        continue;
      }
      ASSERT_TRUE(d.valid) << "symbol " << s;
      EXPECT_EQ(d.bitsUsed, len) << "symbol " << s;
      if (s < simpleCount) {
        EXPECT_EQ(d.entry.Value, s);
        EXPECT_EQ(d.entry.Kind, s < 256 ? HuffKindLiteral : HuffKindEndOfBlock) << "symbol " << s;
      } else {
        EXPECT_EQ(d.entry.Value, bases[s - simpleCount]) << "symbol " << s;
        EXPECT_EQ(d.entry.Kind, extra[s - simpleCount] & 0xFF) << "symbol " << s;
      }
    }
  }
  for (std::uint32_t pattern = 0; pattern < used.size(); ++pattern) {
    if (!used[pattern]) {
      const Decoded d = ReadCode(t.list, t.lookupBits, pattern);
      EXPECT_FALSE(d.valid) << "pattern " << pattern;
      ExpectEngineWalkAgrees(t.list, t.lookupBits, pattern, d);
    }
  }
  for (HuffEntry* table = t.list; table != nullptr; table = (table - 1)->SubTable) {
    const std::uint32_t count = (table - 1)->Value == 0 ? 65536u : (table - 1)->Value;
    for (std::uint32_t i = 0; i < count; ++i) ASSERT_NE(table[i].CodeBits, 0) << "unfilled entry " << i;
  }
}

// A random complete code of n symbols, lengths 1..maxLength: leaves split at random.
Lengths RandomCompleteLengths(std::size_t n, int maxLength, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int> depths{0};
  while (depths.size() < n) {
    std::size_t i = rng() % depths.size();
    if (depths[i] >= maxLength) continue;
    ++depths[i];
    depths.push_back(depths[i]);
  }
  std::shuffle(depths.begin(), depths.end(), rng);
  Lengths lengths;
  for (int d : depths) lengths.push_back(static_cast<std::uint16_t>(d));
  return lengths;
}

Lengths FixedLiteralLengths() {
  Lengths l(288);
  for (int s = 0; s < 288; ++s) l[s] = zqtest::FixedLiteralLength(s);
  return l;
}

// ---------------------------------------------------------------------------------------------
// Results and first-level widths.

struct ResultCase {
  const char* name;
  Lengths lengths;
  std::uint16_t simpleCount;
  bool withValues;  // pass value and extra-bit tables for the symbols from simpleCount up
  std::int32_t lookupIn;
  std::int32_t result;
  std::int32_t lookupOut;  // checked for results 0 and 1, and for the length-17 case
};

class BuilderResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(BuilderResult, ResultAndWidth) {
  const ResultCase& c = GetParam();
  const std::vector<std::uint16_t> values = Iota(c.lengths.size(), 100);
  const std::vector<std::uint16_t> extra(c.lengths.size(), 3);
  Tables t;
  Build(t, c.lengths, c.simpleCount, c.withValues ? values.data() : nullptr, c.withValues ? extra.data() : nullptr,
        c.lookupIn);
  ASSERT_EQ(t.result, c.result);
  if (c.result == HuffComplete || c.result == HuffIncomplete || c.lookupOut == 0) {
    EXPECT_EQ(t.lookupBits, c.lookupOut);
  }
  if (c.result == HuffBadInput || c.result == HuffNoMemory || c.lookupOut == 0) {
    EXPECT_EQ(t.list, nullptr);
  } else {
    ASSERT_NE(t.list, nullptr);
    // The header's 16-bit count: 65536 entries are held as 0.
    EXPECT_EQ((t.list - 1)->Value, static_cast<std::uint16_t>(1u << c.lookupOut)) << "first-level width";
  }
}


INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderResult,
    ::testing::Values(
        ResultCase{"AllZero", Repeat(19, 0), 19, false, 7, HuffComplete, 0},
        ResultCase{"SingleOneBitCode", Lengths{0, 1, 0}, 3, false, 7, HuffComplete, 1},
        ResultCase{"TwoOneBitCodes", Lengths{1, 1}, 2, false, 7, HuffComplete, 1},
        ResultCase{"ThreeOneBitCodesOversubscribed", Lengths{1, 1, 1}, 3, false, 7, HuffBadInput, -1},
        ResultCase{"OversubscribedAtLongestLength", Lengths{1, 2, 3, 3, 3}, 5, false, 7, HuffBadInput, -1},
        ResultCase{"LengthSeventeenAfterGoodOnes", Lengths{2, 2, 2, 17}, 4, false, 7, HuffBadInput, 0},
        ResultCase{"SingleTwoBitCodeIncomplete", Lengths{0, 2}, 2, false, 7, HuffIncomplete, 2},
        ResultCase{"FixedDistanceIncomplete", Repeat(30, 5), 0, true, 5, HuffIncomplete, 5},
        ResultCase{"FixedLiteralComplete", FixedLiteralLengths(), 257, true, 7, HuffComplete, 7},
        ResultCase{"WidthClampedDownToLongest", Lengths{1, 2, 3, 4, 5, 6, 7, 7}, 8, false, 9, HuffComplete, 7},
        ResultCase{"WidthRaisedToShortest", Join({Repeat(64, 6), {0}}), 65, false, 5, HuffComplete, 6},
        ResultCase{"ValuesMissingForCodedSymbol", Lengths{1, 2, 2}, 2, false, 7, HuffBadInput, -1},
        ResultCase{"ValuesMissingButUnusedSymbolsZero", Lengths{1, 1, 0}, 2, false, 7, HuffComplete, 1},
        ResultCase{"AllSixteenBitsIsIncomplete", Repeat(3, 16), 3, false, 9, HuffIncomplete, 16}),
    [](const ::testing::TestParamInfo<ResultCase>& row) { return std::string(row.param.name); });

// The table made before a failure is released: run under LeakSanitizer this fails on a leak.
TEST(Builder, MissingValuesDeepInReleasesEarlierTables) {
  // Symbols 0..9 simple with long codes (they open subtables first), symbol 12 needs a value.
  Lengths lengths = {1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 12, 12, 12};
  Tables t;
  Build(t, lengths, 12, nullptr, nullptr, 5);
  EXPECT_EQ(t.result, HuffBadInput);
  EXPECT_EQ(t.list, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Every code reads back as its symbol, for length sets of every shape.

struct DecodeCase {
  const char* name;
  Lengths lengths;
  std::uint16_t simpleCount;
  std::int32_t lookupBits;
  std::int32_t result;
};

class BuilderDecodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BuilderDecodes, EveryCodeReadsBack) {
  const DecodeCase& c = GetParam();
  std::vector<std::uint16_t> bases = Iota(c.lengths.size(), 1000);
  std::vector<std::uint16_t> extra(c.lengths.size());
  for (std::size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<std::uint16_t>(0x300 + i % 14);  // low byte
  if (c.simpleCount == 257 && c.lengths.size() <= 288) {
    for (std::size_t i = 0; i + 257 < c.lengths.size(); ++i) {
      bases[i] = kLengthBase[i];
      extra[i] = kLengthExtra[i];
    }
  }
  Tables t;
  Build(t, c.lengths, c.simpleCount, bases.data(), extra.data(), c.lookupBits);
  ASSERT_EQ(t.result, c.result);
  ExpectDecodesCanonically(t, c.lengths, c.simpleCount, bases.data(), extra.data());
}

Lengths WithHoles(Lengths l, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < 5; ++i) {
    std::size_t s = rng() % l.size();
    if (l[s] > 1) l[s] = 0;
  }
  return l;
}

Lengths Staircase() {  // 1, 2, ..., 15, 15: complete, one code per length
  Lengths l;
  for (std::uint16_t len = 1; len <= 15; ++len) l.push_back(len);
  l.push_back(15);
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BuilderDecodes,
    ::testing::Values(DecodeCase{"FixedLiteralLength", FixedLiteralLengths(), 257, 7, HuffComplete},
                      DecodeCase{"FixedDistance", Repeat(30, 5), 0, 5, HuffIncomplete},
                      DecodeCase{"DynamicLiteral15Bits", RandomCompleteLengths(286, 15, 1), 257, 9, HuffComplete},
                      DecodeCase{"DynamicLiteralNarrowFirstLevel", RandomCompleteLengths(288, 15, 2), 257, 5,
                                 HuffComplete},
                      DecodeCase{"DynamicDistance", RandomCompleteLengths(30, 15, 4), 0, 6, HuffComplete},
                      DecodeCase{"IncompleteLiteral", WithHoles(RandomCompleteLengths(286, 12, 5), 6), 257, 9,
                                 HuffIncomplete},
                      DecodeCase{"Staircase", Staircase(), 16, 9, HuffComplete},
                      DecodeCase{"StaircaseNarrow", Staircase(), 16, 1, HuffComplete},
                      DecodeCase{"ExplodeLike16Bits", RandomCompleteLengths(64, 16, 7), 0, 7, HuffComplete},
                      DecodeCase{"ExplodeLiterals", RandomCompleteLengths(256, 16, 8), 256, 9, HuffComplete},
                      DecodeCase{"CodeLengthCode", RandomCompleteLengths(19, 7, 9), 19, 7, HuffComplete},
                      DecodeCase{"AllSixteenBits", Repeat(5, 16), 5, 9, HuffIncomplete}),
    [](const ::testing::TestParamInfo<DecodeCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Layouts the design prescribes.

TEST(BuilderLayout, SingleOneBitCodeHasInvalidSecondEntry) {
  Tables t;
  Build(t, Lengths{0, 0, 1}, 3, nullptr, nullptr, 7);
  ASSERT_EQ(t.result, HuffComplete);
  ASSERT_EQ(t.lookupBits, 1);
  EXPECT_EQ(TableSizes(t.list), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(t.list[0].Kind, HuffKindLiteral);
  EXPECT_EQ(t.list[0].Value, 2);
  EXPECT_EQ(t.list[0].CodeBits, 1);
  EXPECT_EQ(t.list[1].Kind, HuffKindInvalid);
}

TEST(BuilderLayout, FixedDistanceFillersAtIndexes15And31) {
  const std::vector<std::uint16_t> bases = Iota(30, 1);
  const std::vector<std::uint16_t> extra(30, 0);
  Tables t;
  Build(t, Repeat(30, 5), 0, bases.data(), extra.data(), 5);
  ASSERT_EQ(t.result, HuffIncomplete);
  EXPECT_EQ(TableSizes(t.list), (std::vector<std::uint32_t>{32}));
  for (std::uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(t.list[i].Kind == HuffKindInvalid, i == 15 || i == 31) << "index " << i;
  }
}

TEST(BuilderLayout, FixedLiteralSubtablesOneAndTwoBitsWide) {
  std::vector<std::uint16_t> bases(kLengthBase, kLengthBase + 31);
  std::vector<std::uint16_t> extra(kLengthExtra, kLengthExtra + 31);
  Tables t;
  Build(t, FixedLiteralLengths(), 257, bases.data(), extra.data(), 7);
  ASSERT_EQ(t.result, HuffComplete);
  ASSERT_EQ(t.lookupBits, 7);
  const std::vector<std::uint32_t> sizes = TableSizes(t.list);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes[0], 128u);
  // 8-bit codes: 152 codes in pairs under 76 prefixes; 9-bit codes: 112 codes in fours under 28.
  std::size_t oneBit = 0, twoBit = 0;
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    if (sizes[i] == 2) ++oneBit;
    if (sizes[i] == 4) ++twoBit;
  }
  EXPECT_EQ(oneBit, 76u);
  EXPECT_EQ(twoBit, 28u);
  EXPECT_EQ(sizes.size(), 1u + 76u + 28u);
}

// A literal/length code: literals of 8 bits but the last nineBitLiterals of 9 bits, the end of
// block (symbol 256) of endOfBlockLength bits, then the length symbols 257 up with the lengths of
// tail. The rows below choose them so that the codes up to 9 bits leave one or two 9-bit prefixes
// for the longer codes.
Lengths LiteralCode(int nineBitLiterals, std::uint16_t endOfBlockLength, const Lengths& tail) {
  Lengths l;
  for (int s = 0; s < 256; ++s) l.push_back(s < 256 - nineBitLiterals ? 8 : 9);
  l.push_back(endOfBlockLength);
  l.insert(l.end(), tail.begin(), tail.end());
  return l;
}


TEST(BuilderLayout, SubtableWidths) {
  struct Row {
    const char* name;
    Lengths lengths;
    std::vector<std::uint32_t> sizes;
  };
  const Row rows[] = {
      // Two 10-bit codes (one the end of block) and eight of 12 bits. The 12-bit prefix gets a
      // 1-bit table cut at bit 10 with two 2-bit tables below it.
      {"EndOfBlock10BitsCutsTheTable", LiteralCode(2, 10, Join({{10}, Repeat(8, 12)})), {512, 2, 2, 4, 4}},
      // The same with the end of block at 12 bits: one 3-bit table holds the eight 12-bit codes.
      {"EndOfBlock12BitsNoCut", LiteralCode(2, 12, Join({{10, 10}, Repeat(7, 12)})), {512, 2, 8}},
      // One 11-bit code and six of 12 bits under one prefix: too few 11-bit codes for a 2-bit
      // table, so the table grows to 3 bits and holds them all.
      {"SparseCodesWiden", LiteralCode(3, 8, Join({{11}, Repeat(6, 12)})), {512, 8}},
      // One 11-bit, one 12-bit and ten 13-bit codes: the table widens up to the 4 bits that the
      // longest code needs.
      {"WideningUpToTheLongestCode", LiteralCode(3, 8, Join({{11, 12}, Repeat(10, 13)})), {512, 16}},
      // One 11-bit, four 12-bit and four 13-bit codes: the 12-bit codes fill a 3-bit table, so it
      // stops there and the 13-bit codes get 1-bit tables below it.
      {"WideningStopsWhereLongerCodesFillIt", LiteralCode(3, 8, Join({{11}, Repeat(4, 12), Repeat(4, 13)})),
       {512, 8, 2, 2}},
  };
  std::vector<std::uint16_t> bases(kLengthBase, kLengthBase + 31);
  std::vector<std::uint16_t> extra(kLengthExtra, kLengthExtra + 31);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Tables t;
    Build(t, row.lengths, 257, bases.data(), extra.data(), 9);
    ASSERT_EQ(t.result, HuffComplete);
    EXPECT_EQ(TableSizes(t.list), row.sizes);
    ExpectDecodesCanonically(t, row.lengths, 257, bases.data(), extra.data());
  }
}

TEST(BuilderLayout, InvalidExtraBitsMarkLengthCodes286And287) {
  Lengths lengths = FixedLiteralLengths();
  std::vector<std::uint16_t> bases(kLengthBase, kLengthBase + 31);
  std::vector<std::uint16_t> extra(kLengthExtra, kLengthExtra + 31);
  Tables t;
  Build(t, lengths, 257, bases.data(), extra.data(), 7);
  ASSERT_EQ(t.result, HuffComplete);
  const std::vector<std::uint32_t> codes = CanonicalCodes(lengths);
  for (int s : {286, 287}) {
    const Decoded d = ReadCode(t.list, t.lookupBits, Reverse(codes[s], lengths[s]));
    EXPECT_FALSE(d.valid) << "symbol " << s;
    EXPECT_EQ(d.entry.Kind, HuffKindInvalid) << "symbol " << s;
  }
}

TEST(BuilderLayout, EmptyListReleasesAndReadsAsInvalid) {
  Tables t;
  Build(t, Repeat(30, 0), 0, nullptr, nullptr, 6);
  ASSERT_EQ(t.result, HuffComplete);
  EXPECT_EQ(t.list, nullptr);
  EXPECT_EQ(t.lookupBits, 0);
  EXPECT_FALSE(ReadCode(t.list, t.lookupBits, 0).valid);
  ReleaseHuffmanTables(nullptr);  // does nothing
}

// Building is repeatable and builds do not affect each other: two lists from different lengths
// built one after the other, both read back correctly while both are alive.
TEST(BuilderLayout, ListsAreIndependent) {
  const Lengths a = RandomCompleteLengths(286, 15, 21);
  const Lengths b = RandomCompleteLengths(30, 13, 22);
  const std::vector<std::uint16_t> bases = Iota(300, 7);
  const std::vector<std::uint16_t> extra(300, 2);
  Tables ta, tb;
  Build(ta, a, 286, bases.data(), extra.data(), 9);
  Build(tb, b, 0, bases.data(), extra.data(), 6);
  ASSERT_EQ(ta.result, HuffComplete);
  ASSERT_EQ(tb.result, HuffComplete);
  ExpectDecodesCanonically(ta, a, 286, bases.data(), extra.data());
  ExpectDecodesCanonically(tb, b, 0, bases.data(), extra.data());
}

}  // namespace
