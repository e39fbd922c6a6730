// Hand-made deflate streams through the whole engine: every block type, the dynamic header's
// corners (counts at their limits, repeat runs at and past the end, incomplete and
// over-subscribed codes, codes that exist only to be invalid), matches at the window's edges, and
// the failures each must give. The expected output of a valid stream comes from WindowModel, a
// plain byte-at-a-time model of the window, never from the decoder.

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/inflate/inflate_support.h"
#include "tests/support/deflate_writer.h"

namespace zqtest {
namespace {

// A complete code of n symbols with lengths k and k + 1 (2^k <= n < 2^(k+1)): the first
// 2^k - (n - 2^k) symbols get k bits, the others k + 1.
CodeLengths Balanced(std::size_t n) {
  int k = 0;
  while ((std::size_t{2} << k) <= n) ++k;
  const std::size_t shortCount = (std::size_t{1} << k) - (n - (std::size_t{1} << k));
  CodeLengths l(n);
  for (std::size_t i = 0; i < n; ++i) l[i] = static_cast<std::uint8_t>(i < shortCount ? k : k + 1);
  return l;
}

CodeLengths Join(std::initializer_list<CodeLengths> parts) {
  CodeLengths l;
  for (const CodeLengths& p : parts) l.insert(l.end(), p.begin(), p.end());
  return l;
}

// A code-length code in which all 19 symbols have a code.
const CodeLengths& AllCodeLengthSymbols() {
  static const CodeLengths l = Balanced(19);
  return l;
}

// The header symbols that send lengths one by one.
std::vector<CodeLengthSymbol> Plain(const CodeLengths& lengths) {
  std::vector<CodeLengthSymbol> s;
  for (std::uint8_t len : lengths) s.push_back({len});
  return s;
}

std::vector<CodeLengthSymbol> Concat(std::vector<CodeLengthSymbol> a, const std::vector<CodeLengthSymbol>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Literal/length lengths 0..285 where every literal, the end of block and every length symbol has
// a code: lengths 8 and 9.
CodeLengths FullLiteralCode() { return Balanced(286); }

// Tokens with matches of every distance class 1..maxDistance and lengths 3..258.
std::vector<DeflateToken> RandomTokens(std::size_t count, std::uint16_t maxDistance, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<DeflateToken> t;
  for (std::size_t i = 0; i < count; ++i) {
    if (rng() % 3 == 0) {
      const auto length = static_cast<std::uint16_t>(rng() % 4 == 0 ? 3 + rng() % 256 : 3 + rng() % 20);
      t.push_back(Match(length, static_cast<std::uint16_t>(1 + rng() % maxDistance)));
    } else {
      t.push_back(Lit(static_cast<std::uint8_t>(rng())));
    }
  }
  return t;
}

// Every distance 1..40 with lengths around each copy strategy's limits, plus long ones.
std::vector<DeflateToken> OverlapTokens() {
  std::vector<DeflateToken> t = LiteralTokens(ToBytes("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"));
  for (std::uint16_t d = 1; d <= 40; ++d) {
    for (std::uint16_t len : {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 258}) {
      t.push_back(Match(len, d));
      t.push_back(Lit(static_cast<std::uint8_t>('A' + d % 26)));
    }
  }
  return t;
}

struct StreamCase {
  const char* name;
  // Writes the stream and feeds what it should expand to into the model.
  std::function<void(DeflateWriter&, WindowModel&)> build;
  std::int32_t status;
};

void Fixed(DeflateWriter& w, WindowModel& m, bool last, const std::vector<DeflateToken>& tokens) {
  w.FixedBlock(last, tokens);
  m.Apply(tokens);
}

void Stored(DeflateWriter& w, WindowModel& m, bool last, const Bytes& bytes) {
  w.StoredBlock(last, bytes);
  m.Append(bytes);
}

void Dynamic(DeflateWriter& w, WindowModel& m, bool last, const CodeLengths& lit, const CodeLengths& dist,
             const std::vector<DeflateToken>& tokens) {
  w.DynamicBlock(last, lit, dist, tokens);
  m.Apply(tokens);
}

// A dynamic block whose header sends the given symbols with the all-symbol code-length code;
// `lit` and `dist` are the lengths those symbols stand for, used to code the tokens.
void DynamicWithHeader(DeflateWriter& w, WindowModel& m, const std::vector<CodeLengthSymbol>& header,
                       const CodeLengths& lit, const CodeLengths& dist, const std::vector<DeflateToken>& tokens) {
  w.BlockHeader(true, 2);
  w.DynamicHeader(static_cast<int>(lit.size()), static_cast<int>(dist.size()), 19, AllCodeLengthSymbols(), header);
  w.Tokens(tokens, lit, dist);
  m.Apply(tokens);
}

const std::vector<StreamCase>& StreamCases() {
  static const std::vector<StreamCase> cases{
      // --- Valid streams ------------------------------------------------------------------------
      {"StoredEmptyLast", [](DeflateWriter& w, WindowModel& m) { Stored(w, m, true, {}); }, StatusOk},
      {"FixedEmptyLast", [](DeflateWriter& w, WindowModel& m) { Fixed(w, m, true, {}); }, StatusOk},
      {"FixedLiterals", [](DeflateWriter& w, WindowModel& m) { Fixed(w, m, true, LiteralTokens(ToBytes("deflate"))); },
       StatusOk},
      {"AllLiteralValuesFixed",
       [](DeflateWriter& w, WindowModel& m) {
         Bytes all;
         for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
         Fixed(w, m, true, LiteralTokens(all));
       },
       StatusOk},
      {"Distance1Length10RepeatsTheByte",
       [](DeflateWriter& w, WindowModel& m) { Fixed(w, m, true, {Lit(0x41), Match(10, 1)}); }, StatusOk},
      {"EveryOverlap", [](DeflateWriter& w, WindowModel& m) { Fixed(w, m, true, OverlapTokens()); }, StatusOk},
      // Nothing written yet: the source lies in the zero-filled window.
      {"DistanceBeyondOutputReadsZeros",
       [](DeflateWriter& w, WindowModel& m) { Fixed(w, m, true, {Lit('a'), Lit('b'), Match(5, 100), Lit('c')}); },
       StatusOk},
      {"Distance32768AtTheStartReadsZeros",
       [](DeflateWriter& w, WindowModel& m) { Fixed(w, m, true, {Match(258, 32768), Lit('e')}); }, StatusOk},
      // Code 29 with all 13 extra bits set: the bytes written 32768 bytes earlier.
      {"Distance32768",
       [](DeflateWriter& w, WindowModel& m) {
         Stored(w, m, false, RandomBytes(32768, 1));
         Fixed(w, m, true, {Match(258, 32768), Lit('x'), Match(3, 32768), Match(100, 32768)});
       },
       StatusOk},
      // 100 bytes before the window's end: 100 bytes, a flush, then 158 more at the window's start.
      {"MatchAcrossTheWindowEnd",
       [](DeflateWriter& w, WindowModel& m) {
         Stored(w, m, false, RandomBytes(32768 - 100, 2));
         Fixed(w, m, true, {Match(258, 1000), Lit('z'), Match(258, 300)});
       },
       StatusOk},
      {"Output32768",
       [](DeflateWriter& w, WindowModel& m) {
         Stored(w, m, false, RandomBytes(30000, 3));
         std::vector<DeflateToken> t = {Lit('a')};
         for (int i = 0; i < 10; ++i) t.push_back(Match(258, 20000));
         t.push_back(Match(187, 100));  // 30000 + 1 + 2580 + 187 = 32768
         Fixed(w, m, true, t);
       },
       StatusOk},
      {"Output32769",
       [](DeflateWriter& w, WindowModel& m) {
         Stored(w, m, false, RandomBytes(32000, 4));
         Fixed(w, m, true, {Match(258, 20000), Match(258, 30000), Match(252, 5), Lit('q')});  // 32769
       },
       StatusOk},
      // Matches that reach back into the older end of the window after it wrapped.
      {"SourcesWrapAfterTheWindowFilled",
       [](DeflateWriter& w, WindowModel& m) {
         Stored(w, m, false, RandomBytes(40000, 5));
         Fixed(w, m, true, RandomTokens(3000, 32768, 6));
       },
       StatusOk},
      // Each match is followed by one that reads the bytes just past its end, 32768 - j bytes
      // back (the window's older content): a copy that writes past a match's end must put them back.
      {"BytesPastAMatchKeepTheirOlderContent",
       [](DeflateWriter& w, WindowModel& m) {
         Stored(w, m, false, RandomBytes(40000, 14));
         std::vector<DeflateToken> t;
         for (std::uint16_t k = 0; k < 200; ++k) {
           t.push_back(Match(static_cast<std::uint16_t>(3 + k % 30), static_cast<std::uint16_t>(8 + k % 40)));
           t.push_back(Match(static_cast<std::uint16_t>(3 + k % 5), static_cast<std::uint16_t>(32768 - k % 8)));
         }
         Fixed(w, m, true, t);
       },
       StatusOk},
      {"BlocksShareTheWindow",
       [](DeflateWriter& w, WindowModel& m) {
         Stored(w, m, false, ToBytes("hello, "));
         Fixed(w, m, false, {Match(7, 7), Lit('!')});
         Dynamic(w, m, false, FullLiteralCode(), Balanced(30), {Match(15, 15), Match(40, 3)});
         Stored(w, m, true, ToBytes(" end"));
       },
       StatusOk},
      {"DynamicRandom",
       [](DeflateWriter& w, WindowModel& m) { Dynamic(w, m, true, FullLiteralCode(), Balanced(30), RandomTokens(5000, 32768, 7)); },
       StatusOk},
      // Codes up to 15 bits: both table lists reach into subtables.
      {"DynamicLongCodes",
       [](DeflateWriter& w, WindowModel& m) {
         CodeLengths lit = Join({CodeLengths{1, 2, 3, 4, 5, 6}, CodeLengths(232, 14), CodeLengths(48, 15)});
         std::shuffle(lit.begin(), lit.end(), std::mt19937(8));
         CodeLengths dist = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
         std::shuffle(dist.begin(), dist.end(), std::mt19937(9));
         Dynamic(w, m, true, lit, dist, RandomTokens(4000, 256, 10));
       },
       StatusOk},
      // HLIT 288 and HDIST 32: codes 286, 287, 30 and 31 get lengths and are never read.
      {"AllCountsAtTheirLimits",
       [](DeflateWriter& w, WindowModel& m) { Dynamic(w, m, true, Balanced(288), Balanced(32), RandomTokens(500, 24576, 11)); },
       StatusOk},
      // A repeat 16 first repeats length 0.
      {"LeadingRepeatIsZeros",
       [](DeflateWriter& w, WindowModel& m) {
         const CodeLengths lit = Join({CodeLengths(3, 0), Balanced(283)});
         const CodeLengths dist = Balanced(30);
         DynamicWithHeader(w, m, Concat({{16, 0}}, Plain(Join({Balanced(283), dist}))), lit, dist,
                           LiteralTokens(ToBytes("zebra")));
       },
       StatusOk},
      // 18 x 11 zeros that end exactly at the last distance length.
      {"Run18EndsAtTheLastLength",
       [](DeflateWriter& w, WindowModel& m) {
         const CodeLengths dist = Join({CodeLengths{1, 1}, CodeLengths(11, 0)});
         DynamicWithHeader(w, m, Concat(Plain(Join({FullLiteralCode(), CodeLengths{1, 1}})), {{18, 0}}), FullLiteralCode(),
                           dist, {Lit('a'), Match(9, 1), Match(4, 2)});
       },
       StatusOk},
      // A run of zeros from the last literal/length lengths into the first distance lengths.
      {"RunCrossesIntoTheDistanceLengths",
       [](DeflateWriter& w, WindowModel& m) {
         const CodeLengths lit = Join({Balanced(280), CodeLengths(8, 0)});
         const CodeLengths dist = Join({CodeLengths(3, 0), Balanced(29)});
         DynamicWithHeader(w, m, Concat(Concat(Plain(Balanced(280)), {{18, 0}}), Plain(Balanced(29))), lit, dist,
                           {Lit('a'), Lit('b'), Lit('c'), Lit('d'), Match(20, 4), Match(30, 9)});
       },
       StatusOk},
      // Repeat 16 of the previous length, from the literal lengths into the distance lengths.
      // Repeat 16 of the previous length: the last three distance lengths.
      {"Repeat16OfThePreviousLength",
       [](DeflateWriter& w, WindowModel& m) {
         const CodeLengths dist = CodeLengths(4, 2);
         DynamicWithHeader(w, m, Concat(Plain(Join({FullLiteralCode(), CodeLengths{2}})), {{16, 0}}),
                           FullLiteralCode(), dist, {Lit('x'), Match(3, 1), Match(4, 3), Match(5, 4)});
       },
       StatusOk},
      {"SingleOneBitDistanceCode",
       [](DeflateWriter& w, WindowModel& m) { Dynamic(w, m, true, FullLiteralCode(), {1}, {Lit('z'), Match(20, 1)}); },
       StatusOk},
      {"IncompleteDistanceCodeAccepted",
       [](DeflateWriter& w, WindowModel& m) {
         Dynamic(w, m, true, FullLiteralCode(), {2, 2, 2}, {Lit('a'), Lit('b'), Lit('c'), Match(6, 3), Match(7, 2)});
       },
       StatusOk},
      {"NoDistanceCodesOnlyLiterals",
       [](DeflateWriter& w, WindowModel& m) { Dynamic(w, m, true, FullLiteralCode(), {0}, LiteralTokens(ToBytes("abc"))); },
       StatusOk},

      // --- Invalid streams -----------------------------------------------------------------------
      {"BlockType3", [](DeflateWriter& w, WindowModel&) { w.BlockHeader(true, 3); }, StatusBadData},
      {"StoredWrongNlen",
       [](DeflateWriter& w, WindowModel&) { w.StoredBlockRaw(true, 5, 0x1234, ToBytes("abcde")); }, StatusBadData},
      {"StoredNlenEqualToLen",
       [](DeflateWriter& w, WindowModel&) { w.StoredBlockRaw(true, 5, 5, ToBytes("abcde")); }, StatusBadData},
      {"FixedLengthCode286",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 1);
         w.Symbol(286, FixedLiteralLengths());
       },
       StatusBadData},
      {"FixedLengthCode287",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 1);
         w.Symbol('a', FixedLiteralLengths());
         w.Symbol(287, FixedLiteralLengths());
       },
       StatusBadData},
      {"FixedDistanceCode30",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 1);
         w.Symbol(257, FixedLiteralLengths());
         w.Code(30, 5);
       },
       StatusBadData},
      {"FixedDistanceCode31",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 1);
         w.Symbol(257, FixedLiteralLengths());
         w.Code(31, 5);
       },
       StatusBadData},
      {"DynamicLengthCode286Read",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(288, 32, 19, AllCodeLengthSymbols(), Plain(Join({Balanced(288), Balanced(32)})));
         w.Tokens(LiteralTokens(ToBytes("ok")), Balanced(288), Balanced(32), false);
         w.Symbol(286, Balanced(288));
       },
       StatusBadData},
      {"DynamicDistanceCode31Read",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(288, 32, 19, AllCodeLengthSymbols(), Plain(Join({Balanced(288), Balanced(32)})));
         w.Tokens(LiteralTokens(ToBytes("ok")), Balanced(288), Balanced(32), false);
         w.Symbol(257, Balanced(288));
         w.Symbol(31, Balanced(32));
       },
       StatusBadData},
      {"IncompleteLiteralCode",
       [](DeflateWriter& w, WindowModel&) {
         CodeLengths lit = FullLiteralCode();
         lit[285] = 0;
         w.DynamicBlock(true, lit, Balanced(30), LiteralTokens(ToBytes("a")));
       },
       StatusBadData},
      {"OversubscribedLiteralCode",
       [](DeflateWriter& w, WindowModel&) {
         CodeLengths lit = FullLiteralCode();
         lit[285] = 8;
         w.BlockHeader(true, 2);
         w.DynamicHeader(286, 30, 19, AllCodeLengthSymbols(), Plain(Join({lit, Balanced(30)})));
       },
       StatusBadData},
      {"OversubscribedDistanceCode",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(286, 3, 19, AllCodeLengthSymbols(), Plain(Join({FullLiteralCode(), CodeLengths{1, 1, 1}})));
       },
       StatusBadData},
      {"LengthCodeWithoutDistanceCodes",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(286, 1, 19, AllCodeLengthSymbols(), Plain(Join({FullLiteralCode(), CodeLengths{0}})));
         w.Tokens(LiteralTokens(ToBytes("ab")), FullLiteralCode(), {}, false);
         w.Symbol(260, FullLiteralCode());
       },
       StatusBadData},
      {"IncompleteCodeLengthCode",
       [](DeflateWriter& w, WindowModel&) {
         CodeLengths cl = AllCodeLengthSymbols();
         cl[18] = 0;
         w.BlockHeader(true, 2);
         w.DynamicHeader(286, 30, 19, cl, Plain(Join({FullLiteralCode(), Balanced(30)})));
       },
       StatusBadData},
      {"EmptyCodeLengthCode",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(257, 1, 4, CodeLengths(19, 0), {});
       },
       StatusBadData},
      // One code-length code of 1 bit: its pattern 1 is invalid.
      {"SingleCodeLengthCodeOtherPattern",
       [](DeflateWriter& w, WindowModel&) {
         CodeLengths cl(19, 0);
         cl[8] = 1;
         w.BlockHeader(true, 2);
         w.DynamicHeader(257, 1, 19, cl, {{8}, {8}});
         w.Bits(1, 1);
       },
       StatusBadData},
      {"Run18PassesTheEndByOne",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(286, 12, 19, AllCodeLengthSymbols(),
                         Concat(Plain(Join({FullLiteralCode(), CodeLengths{1, 1}})), {{18, 0}}));
       },
       StatusBadData},
      {"Run17PassesTheEnd",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(286, 4, 19, AllCodeLengthSymbols(),
                         Concat(Plain(Join({FullLiteralCode(), CodeLengths{1, 1}})), {{17, 0}}));
       },
       StatusBadData},
      {"Run16PassesTheEnd",
       [](DeflateWriter& w, WindowModel&) {
         w.BlockHeader(true, 2);
         w.DynamicHeader(286, 4, 19, AllCodeLengthSymbols(),
                         Concat(Plain(Join({FullLiteralCode(), CodeLengths{2, 2}})), {{16, 0}}));
       },
       StatusBadData},
      // The file ends inside a stored block: the input runs out.
      {"TruncatedStoredBlock",
       [](DeflateWriter& w, WindowModel&) {
         w.StoredBlockRaw(true, 3000, static_cast<std::uint16_t>(~3000), RandomBytes(100, 12));
       },
       StatusReadFailed},
      // No last block: the decoder reads on into whatever follows, until the input runs out or
      // the bits read there fail as a block.
      {"NoLastBlock",
       [](DeflateWriter& w, WindowModel& m) { Stored(w, m, false, RandomBytes(3000, 13)); },
       -2 /* StatusReadFailed or StatusBadData */},
  };
  return cases;
}

class InflateStream : public InflateTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(InflateStream, ExtractsAsModelledOrFails) {
  const StreamCase& c = StreamCases()[GetParam()];
  DeflateWriter w;
  WindowModel m;
  c.build(w, m);
  const Bytes& expected = m.Output();
  // The archive's central directory follows the data; the input runs out after it.
  const ZipEntrySpec entry = DeflatedEntry(w.Data(), expected);
  const ExtractResult memory = ExtractToMemory(entry, expected.size() + 16);
  const std::int32_t testOnly = ExtractTestOnly(entry);
  if (c.status == -2) {
    EXPECT_TRUE(memory.status == StatusReadFailed || memory.status == StatusBadData) << StatusText(memory.status);
    EXPECT_EQ(testOnly, memory.status);
    return;
  }
  EXPECT_EQ(memory.status, c.status) << StatusText(memory.status);
  EXPECT_EQ(testOnly, c.status) << StatusText(testOnly);
  if (c.status == StatusOk) {
    EXPECT_EQ(memory.output.size(), expected.size());
    EXPECT_TRUE(memory.output == expected) << "output differs from the model";
  }
}

INSTANTIATE_TEST_SUITE_P(HandMade, InflateStream, ::testing::Range<std::size_t>(0, StreamCases().size()),
                         [](const auto& row) { return std::string(StreamCases()[row.param].name); });

}  // namespace
}  // namespace zqtest
