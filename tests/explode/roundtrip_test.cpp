// Round trips through the test-only implode encoder and the engine, in all four variants: varied
// data parsed by the encoder, and hand-made token sequences that reach the decoder's corners
// (matches before the first output byte, every length symbol with both extremes of the extra byte,
// every distance up to the dictionary size, overlapping copies, matches across the window's end).
// The expected bytes come from ExpandImplodeTokens, a plain model independent of the engine.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/explode/explode_support.h"

namespace zqtest {
namespace {

// --- Data through the encoder's own parse -------------------------------------------------------

struct DataCase {
  const char* name;
  std::function<Bytes()> make;
};

const std::vector<DataCase>& DataCases() {
  static const std::vector<DataCase> cases{
      {"OneByte", [] { return ToBytes("x"); }},
      {"ShortText", [] { return ToBytes("an imploded entry, an imploded entry, and the end"); }},
      // Over three windows: flushes at 32768 and matches that cross the window's end.
      {"Text100K", [] { return SampleData(100000, 1); }},
      // Hardly any matches: mostly literals, all literal symbols in use.
      {"Random70K", [] { return RandomBytes(70000, 2); }},
      // One literal and then the longest matches at distance 1.
      {"Zeros100K", [] { return Bytes(100000, 0); }},
  };
  return cases;
}

class ExplodeDataRoundTrip : public ExplodeTest,
                             public ::testing::WithParamInterface<std::tuple<ImplodeVariant, std::size_t>> {};

TEST_P(ExplodeDataRoundTrip, ExtractsWhatWasImploded) {
  const auto [variant, dataIndex] = GetParam();
  const Bytes content = DataCases()[dataIndex].make();
  const Bytes imploded = Implode(content, variant);
  const ExtractResult result = ExtractToMemory(ImplodedEntry(imploded, content, variant));
  EXPECT_EQ(result.status, StatusOk) << StatusText(result.status);
  EXPECT_EQ(result.output, content);
}

INSTANTIATE_TEST_SUITE_P(
    AllVariants, ExplodeDataRoundTrip,
    ::testing::Combine(::testing::ValuesIn(AllImplodeVariants()), ::testing::Range<std::size_t>(0, 5)),
    [](const auto& row) {
      return std::string(ImplodeVariantName(std::get<0>(row.param))) + "_" +
             DataCases()[std::get<1>(row.param)].name;
    });

// --- Hand-made token sequences ------------------------------------------------------------------

using Tokens = std::vector<ImplodeToken>;

void AddLiterals(Tokens& tokens, const Bytes& bytes) {
  for (std::uint8_t b : bytes) tokens.push_back(LiteralToken(b));
}

struct TokenCase {
  const char* name;
  std::function<Tokens(ImplodeVariant)> make;
};

const std::vector<TokenCase>& TokenCases() {
  static const std::vector<TokenCase> cases{
      // Ten bytes written, distance 20, length 15: ten zeros, then output bytes 0 to 4.
      {"ReachBeforeFirstByte",
       [](ImplodeVariant) {
         Tokens t;
         AddLiterals(t, ToBytes("0123456789"));
         t.push_back(MatchToken(20, 15));
         AddLiterals(t, ToBytes("!"));
         return t;
       }},
      // A match wholly before the first byte, from the very start, at the dictionary's reach.
      {"MatchAsFirstToken",
       [](ImplodeVariant v) {
         Tokens t{MatchToken(static_cast<std::uint16_t>(ImplodeDictionarySize(v)), 40)};
         AddLiterals(t, ToBytes("after"));
         return t;
       }},
      // Distance 1, length 10: the last byte ten times.
      {"DistanceOneRepeatsLastByte",
       [](ImplodeVariant) {
         Tokens t;
         AddLiterals(t, ToBytes("abq"));
         t.push_back(MatchToken(1, 10));
         return t;
       }},
      // Every length symbol 0..62, then symbol 63 with extra bytes 0, 100 and 255.
      {"EveryLengthSymbol",
       [](ImplodeVariant v) {
         Tokens t;
         AddLiterals(t, SampleData(400, 3));
         const auto min = static_cast<std::uint16_t>(ImplodeMinMatch(v));
         for (std::uint16_t symbol = 0; symbol < 63; ++symbol) {
           t.push_back(MatchToken(static_cast<std::uint16_t>(1 + symbol * 5), static_cast<std::uint16_t>(min + symbol)));
           t.push_back(LiteralToken(static_cast<std::uint8_t>(symbol)));
         }
         for (std::uint16_t extra : {0, 100, 255}) {
           t.push_back(MatchToken(static_cast<std::uint16_t>(300 + extra), static_cast<std::uint16_t>(min + 63 + extra)));
         }
         return t;
       }},
      // Distances at the edges of the low bits and of the dictionary, over real output.
      {"DistancesUpToDictionary",
       [](ImplodeVariant v) {
         Tokens t;
         AddLiterals(t, RandomBytes(9000, 4));
         const auto dictionary = static_cast<std::uint16_t>(ImplodeDictionarySize(v));
         const auto min = static_cast<std::uint16_t>(ImplodeMinMatch(v));
         for (std::uint16_t distance : {1, 2, 63, 64, 65, 127, 128, 129, 4095, 4096}) {
           if (distance > dictionary) continue;
           t.push_back(MatchToken(distance, min));
           t.push_back(MatchToken(distance, 40));
         }
         t.push_back(MatchToken(static_cast<std::uint16_t>(dictionary - 1), 70));
         t.push_back(MatchToken(dictionary, static_cast<std::uint16_t>(ImplodeMaxMatch(v))));
         return t;
       }},
      // Sources that overlap their destination at short distances.
      {"OverlappingPatterns",
       [](ImplodeVariant) {
         Tokens t;
         AddLiterals(t, ToBytes("abcdefg"));
         for (std::uint16_t distance : {2, 3, 5, 7}) t.push_back(MatchToken(distance, 200));
         return t;
       }},
      // A match across 32768 in the first window; later a match whose source starts before the
      // window's end while its destination is at the window's start, and then overlaps.
      {"MatchesAcrossTheWindowEnd",
       [](ImplodeVariant) {
         Tokens t;
         AddLiterals(t, RandomBytes(32760, 5));
         t.push_back(MatchToken(100, 20));  // output 32760 .. 32779
         AddLiterals(t, RandomBytes(65541 - 32780, 6));
         t.push_back(MatchToken(100, 300));  // window position 5, source 32673
         AddLiterals(t, ToBytes("end"));
         return t;
       }},
      // The whole first window made of matches that end exactly at 32768.
      {"MatchEndsAtWindowEnd",
       [](ImplodeVariant v) {
         Tokens t;
         AddLiterals(t, ToBytes("pattern!"));
         std::size_t size = 8;
         const std::size_t longest = ImplodeMaxMatch(v);
         while (size < 32768) {
           const std::size_t n = std::min(longest, 32768 - size);
           if (n < ImplodeMinMatch(v)) {
             AddLiterals(t, Bytes(n, 'x'));
           } else {
             t.push_back(MatchToken(8, static_cast<std::uint16_t>(n)));
           }
           size += n;
         }
         t.push_back(MatchToken(8, 30));
         return t;
       }},
  };
  return cases;
}

class ExplodeTokenRoundTrip : public ExplodeTest,
                              public ::testing::WithParamInterface<std::tuple<ImplodeVariant, std::size_t>> {};

TEST_P(ExplodeTokenRoundTrip, MatchesTheModel) {
  const auto [variant, caseIndex] = GetParam();
  const Tokens tokens = TokenCases()[caseIndex].make(variant);
  const Bytes expected = ExpandImplodeTokens(tokens);
  const Bytes imploded = ImplodeTokens(tokens, variant);
  const ExtractResult result = ExtractToMemory(ImplodedEntry(imploded, expected, variant));
  EXPECT_EQ(result.status, StatusOk) << StatusText(result.status);
  ASSERT_EQ(result.output.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(result.output[i], expected[i]) << "first difference at output byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllVariants, ExplodeTokenRoundTrip,
    ::testing::Combine(::testing::ValuesIn(AllImplodeVariants()), ::testing::Range<std::size_t>(0, 8)),
    [](const auto& row) {
      return std::string(ImplodeVariantName(std::get<0>(row.param))) + "_" +
             TokenCases()[std::get<1>(row.param)].name;
    });

TEST(ExplodeTokenModel, ReachBeforeFirstByteGivesZerosThenOutput) {
  // The model the round trips rely on, checked against the worked example by hand.
  Tokens t;
  AddLiterals(t, ToBytes("0123456789"));
  t.push_back(MatchToken(20, 15));
  EXPECT_EQ(ExpandImplodeTokens(t), ToBytes(std::string("0123456789") + std::string(10, '\0') + "01234"));
}

// --- Deep trees: codes of every length up to 16 -------------------------------------------------

// Complete codes whose longest codes are 15 and 16 bits, so that lookups go through subtables
// two levels deep: lengths 1..k once each, then a symbols of 15 and b of 16 filling the rest.
std::vector<std::uint16_t> DeepLengths(std::size_t symbols) {
  // 64 symbols: 1..10, ten of 15, forty-four of 16. 256 symbols: 1..8, eight of 15, 240 of 16.
  const std::uint16_t shortest = symbols == 64 ? 10 : 8;
  std::vector<std::uint16_t> lengths;
  for (std::uint16_t l = 1; l <= shortest; ++l) lengths.push_back(l);
  const std::size_t rest = symbols - shortest;
  const std::size_t units = std::size_t{1} << (16 - shortest);  // room left, in 16-bit codes
  const std::size_t of15 = units - rest;
  for (std::size_t i = 0; i < rest; ++i) lengths.push_back(i < of15 ? 15 : 16);
  // Shuffle deterministically so that long codes fall on low and high symbols alike.
  for (std::size_t i = lengths.size() - 1; i > 0; --i) std::swap(lengths[i], lengths[(i * 37 + 11) % (i + 1)]);
  return lengths;
}

class ExplodeDeepTrees : public ExplodeTest,
                         public ::testing::WithParamInterface<std::tuple<ImplodeVariant, int>> {};

TEST_P(ExplodeDeepTrees, DecodesEverySymbol) {
  const auto [variant, repeats] = GetParam();
  const std::uint32_t lowBits = variant.dictionary8K ? 7 : 6;
  const auto min = static_cast<std::uint16_t>(ImplodeMinMatch(variant));
  Tokens round;
  for (int literal = 0; literal < 256; ++literal) round.push_back(LiteralToken(static_cast<std::uint8_t>(literal)));
  for (std::uint16_t symbol = 0; symbol < 64; ++symbol) {
    const auto distance = static_cast<std::uint16_t>((symbol << lowBits) + 1 + (symbol * 13) % (1u << lowBits));
    const auto length = static_cast<std::uint16_t>(min + (symbol * 29) % 63);
    round.push_back(MatchToken(distance, length));
    round.push_back(MatchToken(static_cast<std::uint16_t>(65 + symbol), static_cast<std::uint16_t>(min + symbol)));
  }
  Tokens tokens;
  for (int i = 0; i < repeats; ++i) tokens.insert(tokens.end(), round.begin(), round.end());

  ImplodeTrees trees;
  if (variant.literalTree) trees.literal = DeepLengths(256);
  trees.length = DeepLengths(64);
  trees.distance = DeepLengths(64);
  const Bytes imploded = ImplodeTokens(tokens, variant, trees);
  if (repeats > 1) {
    // Above 200000 bytes the distance tables are built one bit wider.
    ASSERT_GT(imploded.size(), 200000u);
  }
  const Bytes expected = ExpandImplodeTokens(tokens);
  const ExtractResult result = ExtractToMemory(ImplodedEntry(imploded, expected, variant));
  EXPECT_EQ(result.status, StatusOk) << StatusText(result.status);
  EXPECT_TRUE(result.output == expected);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ExplodeDeepTrees,
                         ::testing::Combine(::testing::ValuesIn(AllImplodeVariants()), ::testing::Values(1, 300)),
                         [](const auto& row) {
                           return std::string(ImplodeVariantName(std::get<0>(row.param))) +
                                  (std::get<1>(row.param) > 1 ? "_Above200000Bytes" : "_Small");
                         });

// --- The test-only target ----------------------------------------------------------------------

class ExplodeTestOnly : public ExplodeTest, public ::testing::WithParamInterface<ImplodeVariant> {};

TEST_P(ExplodeTestOnly, PassesTheCrcCheckAndFailsAWrongOne) {
  const Bytes content = SampleData(300000, 7);
  ZipEntrySpec entry = ImplodedEntry(Implode(content, GetParam()), content, GetParam());
  EXPECT_EQ(ExtractTestOnly(entry), StatusOk);
  entry.crc ^= 1;
  EXPECT_EQ(ExtractTestOnly(entry), StatusBadCrc);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ExplodeTestOnly, ::testing::ValuesIn(AllImplodeVariants()),
                         [](const auto& row) { return std::string(ImplodeVariantName(row.param)); });

}  // namespace
}  // namespace zqtest
