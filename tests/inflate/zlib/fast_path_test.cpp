// The symbol loop's fast path against its byte-wise reference. Each coded block of a stream is
// decoded twice from the same engine state, once by DecodeBlockData and once by
// DecodeBlockDataByteWise, and everything either leaves behind must be the same: the status, the
// window, the CRC of what was flushed, and the bit input (BitBuffer, BitCount, InputPos, InputLast,
// BytesRead, the input buffer, the exhaustion flag). The streams come from zlib and from hand-made
// codes up to 15 bits long; the input buffer's 2048-byte boundaries fall all over them, so the
// fast path is entered and left thousands of times, at the ends of blocks and mid-block.
// The dynamic headers are checked the same way: ReadDynamicTables, which keeps the bit input in
// locals, against a header reader that takes every field through EnsureBits and ConsumeBits; both
// must leave the same state (refills, with their progress reports and exhaustion, included) and
// build the same lists.

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/inflate/inflate_support.h"
#include "tests/inflate/zlib/zlib_support.h"
#include "tests/support/deflate_writer.h"
#include "tests/support/engine_snapshot.h"
#include "unzip/inflate.h"
#include "unzip/output.h"

namespace zqtest {
namespace {

void ExpectSameState(const EngineSnapshot& fast, const EngineSnapshot& reference) {
  EXPECT_EQ(fast.bitBuffer, reference.bitBuffer);
  EXPECT_EQ(fast.bitCount, reference.bitCount);
  EXPECT_EQ(fast.inputPos, reference.inputPos);
  EXPECT_EQ(fast.inputLast, reference.inputLast);
  EXPECT_EQ(fast.bytesRead, reference.bytesRead);
  EXPECT_EQ(fast.windowPos, reference.windowPos);
  EXPECT_EQ(fast.crc, reference.crc);
  EXPECT_EQ(fast.inputExhausted, reference.inputExhausted);
  EXPECT_EQ(fast.lastPercent, reference.lastPercent);
  EXPECT_TRUE(fast.input == reference.input) << "input buffers differ";
  EXPECT_TRUE(fast.window == reference.window) << "windows differ";
}

// The dynamic header read field by field through EnsureBits and ConsumeBits (RFC 1951 3.2.7),
// with the engine's rules: every HLIT and HDIST value taken, a repeat may not pass the end, an
// incomplete code-length or literal/length code refused, an incomplete distance code accepted.
std::int32_t ReadDynamicTablesByteWise(HuffEntry** literal, HuffEntry** distance, std::int32_t* literalBits,
                                       std::int32_t* distanceBits) {
  *literal = nullptr;
  *distance = nullptr;
  const std::uint32_t hlit = TakeBits(5) + 257;
  const std::uint32_t hdist = TakeBits(5) + 1;
  const std::uint32_t hclen = TakeBits(4) + 4;
  std::vector<std::uint16_t> lengths(320, 0);
  for (std::uint32_t j = 0; j < hclen; ++j) lengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(TakeBits(3));
  HuffEntry* codeLength = nullptr;
  std::int32_t codeLengthBits = CodeLengthLookupBits;
  const std::int32_t clResult = BuildHuffmanTables(lengths.data(), 19, 19, nullptr, nullptr, &codeLength, &codeLengthBits);
  if (clResult != HuffComplete) {
    if (clResult == HuffIncomplete) ReleaseHuffmanTables(codeLength);
    return StatusBadData;
  }
  std::uint32_t filled = 0;
  std::uint16_t previous = 0;
  std::int32_t status = StatusOk;
  while (filled < hlit + hdist) {
    EnsureBits(static_cast<std::uint8_t>(codeLengthBits));
    if (codeLength == nullptr) return StatusBadData;
    const HuffEntry& e = codeLength[Engine.BitBuffer & LowBitMask[codeLengthBits]];
    ConsumeBits(e.CodeBits);
    if (e.Kind == HuffKindInvalid) {
      status = StatusBadData;
      break;
    }
    if (e.Value < 16) {
      lengths[filled++] = previous = e.Value;
      continue;
    }
    const std::uint32_t count = e.Value == 16 ? 3 + TakeBits(2) : e.Value == 17 ? 3 + TakeBits(3) : 11 + TakeBits(7);
    const std::uint16_t value = e.Value == 16 ? previous : 0;
    if (filled + count > hlit + hdist) {
      status = StatusBadData;
      break;
    }
    for (std::uint32_t i = 0; i < count; ++i) lengths[filled++] = value;
    previous = value;
  }
  ReleaseHuffmanTables(codeLength);
  if (status != StatusOk) return status;
  *literalBits = LiteralLookupBits;
  const std::int32_t litResult = BuildHuffmanTables(lengths.data(), static_cast<std::uint16_t>(hlit), 257, LengthBase,
                                                    LengthExtraBits, literal, literalBits);
  if (litResult != HuffComplete) {
    if (litResult == HuffIncomplete) ReleaseHuffmanTables(*literal);
    *literal = nullptr;
    return StatusBadData;
  }
  *distanceBits = DistanceLookupBits;
  const std::int32_t distResult = BuildHuffmanTables(lengths.data() + hlit, static_cast<std::uint16_t>(hdist), 0,
                                                     DistanceBase, DistanceExtraBits, distance, distanceBits);
  if (distResult > HuffIncomplete) {
    ReleaseHuffmanTables(*literal);
    *literal = nullptr;
    *distance = nullptr;
    return StatusBadData;
  }
  return StatusOk;
}

// A list as the entries of its tables in list order (links as the place of their table).
std::vector<std::int64_t> Flatten(HuffEntry* list) {
  std::vector<HuffEntry*> tables;
  for (HuffEntry* t = list; t != nullptr; t = (t - 1)->SubTable) tables.push_back(t);
  std::vector<std::int64_t> flat;
  for (HuffEntry* t : tables) {
    for (const HuffEntry* e = t; e != t + (t - 1)->Value; ++e) {
      std::int64_t link = -1;
      for (std::size_t i = 0; i < tables.size(); ++i) link = tables[i] == e->SubTable ? static_cast<std::int64_t>(i) : link;
      flat.insert(flat.end(), {e->Kind, e->CodeBits, e->Value, link});
    }
  }
  return flat;
}

class FastPathTest : public InflateTest {
 protected:
  int headersCompared = 0;
  int headersAcrossRefill = 0;  // headers during which the input buffer was refilled

  // Decodes `stream` block by block (compressedSize as the entry's size) and compares the two
  // symbol loops on every coded block. Returns the number of coded blocks compared.
  int CompareLoops(const Bytes& stream, std::int32_t compressedSize) {
    SetUpDecoder(stream, compressedSize);
    int compared = 0;
    for (int block = 0; block < 100000; ++block) {
      SCOPED_TRACE("block " + std::to_string(block));
      const bool last = TakeBits(1) != 0;
      const std::uint32_t type = TakeBits(2);
      if (type == BlockStored) {
        if (CopyStoredBlock() != StatusOk) break;
      } else if (type == BlockFixed || type == BlockDynamic) {
        HuffEntry* literal = nullptr;
        HuffEntry* distance = nullptr;
        std::int32_t literalBits = FixedLiteralLookupBits;
        std::int32_t distanceBits = FixedDistanceLookupBits;
        if (type == BlockFixed) {
          std::vector<std::uint16_t> lit(288), dist(30, 5);
          for (int s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
          EXPECT_EQ(BuildHuffmanTables(lit.data(), 288, 257, LengthBase, LengthExtraBits, &literal, &literalBits),
                    HuffComplete);
          EXPECT_EQ(BuildHuffmanTables(dist.data(), 30, 0, DistanceBase, DistanceExtraBits, &distance, &distanceBits),
                    HuffIncomplete);
        } else {
          // The header twice from the same state: the engine's reader and the field-by-field one.
          const std::uint32_t headerPosition = static_cast<std::uint32_t>(Engine.BytesRead);
          const EngineSnapshot beforeHeader = EngineSnapshot::Take();
          const std::int32_t headerStatus = ReadDynamicTables(&literal, &distance, &literalBits, &distanceBits);
          const EngineSnapshot afterHeader = EngineSnapshot::Take();
          const std::uint32_t afterPosition = static_cast<std::uint32_t>(Engine.BytesRead);
          beforeHeader.Restore(headerPosition);
          HuffEntry* referenceLiteral = nullptr;
          HuffEntry* referenceDistance = nullptr;
          std::int32_t referenceLiteralBits = 0;
          std::int32_t referenceDistanceBits = 0;
          const std::int32_t referenceStatus = ReadDynamicTablesByteWise(&referenceLiteral, &referenceDistance,
                                                                          &referenceLiteralBits, &referenceDistanceBits);
          ExpectSameState(afterHeader, EngineSnapshot::Take());
          EXPECT_EQ(headerStatus, referenceStatus);
          EXPECT_TRUE(Flatten(literal) == Flatten(referenceLiteral)) << "literal/length lists differ";
          EXPECT_TRUE(Flatten(distance) == Flatten(referenceDistance)) << "distance lists differ";
          if (headerStatus == StatusOk) {
            EXPECT_EQ(literalBits, referenceLiteralBits);
            EXPECT_EQ(distanceBits, referenceDistanceBits);
          }
          ReleaseHuffmanTables(referenceLiteral);
          ReleaseHuffmanTables(referenceDistance);
          afterHeader.Restore(afterPosition);
          ++headersCompared;
          if (afterPosition != headerPosition) ++headersAcrossRefill;
          if (headerStatus != StatusOk) break;
        }
        const std::uint32_t filePosition = static_cast<std::uint32_t>(Engine.BytesRead);
        const EngineSnapshot before = EngineSnapshot::Take();
        const std::int32_t fastStatus = DecodeBlockData(literal, distance, literalBits, distanceBits);
        const EngineSnapshot fast = EngineSnapshot::Take();
        before.Restore(filePosition);
        const std::int32_t referenceStatus = DecodeBlockDataByteWise(literal, distance, literalBits, distanceBits);
        const EngineSnapshot reference = EngineSnapshot::Take();
        ReleaseHuffmanTables(literal);
        ReleaseHuffmanTables(distance);
        EXPECT_EQ(fastStatus, referenceStatus);
        ExpectSameState(fast, reference);
        ++compared;
        if (fastStatus != StatusOk || HasFailure()) break;
      } else {
        break;
      }
      if (last) break;
    }
    return compared;
  }
};

Bytes Text(std::size_t size) { return SampleData(size, 51); }

// Noise with an uneven byte distribution: Huffman coding pays off, with codes of many lengths
// (uniform noise would be sent as stored blocks).
Bytes SkewedNoise(std::size_t size) {
  const Bytes r = RandomBytes(size + 1, 52);
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(r[i] & (r[i + 1] | 0x0F));
  return out;
}

TEST_F(FastPathTest, ZlibStreamsLeaveTheSameState) {
  struct Row {
    const char* name;
    Bytes content;
    ZlibSettings settings;
  };
  const Row rows[] = {
      {"TextLevel1", Text(400000), {1, Z_DEFAULT_STRATEGY}},
      {"TextLevel6", Text(400000), {6, Z_DEFAULT_STRATEGY}},
      {"TextLevel9SmallBlocks", Text(400000), {9, Z_DEFAULT_STRATEGY, 1}},
      {"TextFixed", Text(200000), {6, Z_FIXED}},
      {"TextHuffmanOnly", Text(200000), {6, Z_HUFFMAN_ONLY}},
      {"TextRle", Text(200000), {6, Z_RLE}},
      {"SkewedNoiseHuffmanOnly", SkewedNoise(100000), {6, Z_HUFFMAN_ONLY}},
      {"SkewedNoiseLevel6", SkewedNoise(100000), {6, Z_DEFAULT_STRATEGY}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes stream = ZlibDeflate(row.content, row.settings);
    // Whole, and with the input cut short: the exhaustion rule then stops both loops alike.
    EXPECT_GT(CompareLoops(stream, static_cast<std::int32_t>(stream.size())), 0);
    EXPECT_GT(CompareLoops(stream, static_cast<std::int32_t>(stream.size() / 3)), 0);
  }
  EXPECT_GT(headersCompared, 50);
}

TEST_F(FastPathTest, LongCodesAndEveryDistanceLeaveTheSameState) {
  // Literal/length codes of up to 15 bits and distance codes of 1 to 15 bits: most codes go
  // through subtables, in both lists.
  CodeLengths lit = CodeLengths{1, 2, 3, 4, 5, 6};
  lit.insert(lit.end(), 232, 14);
  lit.insert(lit.end(), 48, 15);
  std::shuffle(lit.begin(), lit.end(), std::mt19937(61));
  CodeLengths dist = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::mt19937 rng(62);
  std::vector<DeflateToken> tokens;
  for (int i = 0; i < 30000; ++i) {
    if (rng() % 2 == 0) {
      tokens.push_back(Match(static_cast<std::uint16_t>(3 + rng() % 256), static_cast<std::uint16_t>(1 + rng() % 256)));
    } else {
      tokens.push_back(Lit(static_cast<std::uint8_t>(rng())));
    }
  }
  DeflateWriter w;
  w.DynamicBlock(false, lit, dist, tokens);
  w.FixedBlock(false, tokens);
  w.DynamicBlock(true, lit, dist, tokens);
  const Bytes& stream = w.Data();
  EXPECT_EQ(CompareLoops(stream, static_cast<std::int32_t>(stream.size())), 3);
  EXPECT_GT(CompareLoops(stream, static_cast<std::int32_t>(stream.size() / 2)), 0);
}

// A random complete code over `used` of n symbols (the others 0): leaves split at random, depth at
// most 15.
// Matches of the longest kind, 48 bits each (a 15-bit length code with 5 extra bits, a 15-bit
// distance code with 13), starting on a byte boundary: the fast path's refill then holds 56 bits,
// the match leaves 8, fewer than the 9 bits the next literal/length lookup fetches. Where the
// input buffer's end stops the fast path right after such a match, the byte-wise input would hold
// a byte more than the fast path's registers: it must take that byte, not give any back. Each
// count of 1-bit literals in front puts the matches at another bit offset.
TEST_F(FastPathTest, FortyEightBitMatchesAtTheInputBuffersEnd) {
  CodeLengths lit(286, 0);
  for (int i = 0; i < 13; ++i) lit['A' + i] = static_cast<std::uint8_t>(1 + i);  // 1 to 13 bits
  lit[256] = 14;
  lit[284] = 15;  // lengths 227 to 257, 5 extra bits
  lit[285] = 15;
  CodeLengths dist(30, 0);
  for (int i = 0; i < 15; ++i) dist[i] = static_cast<std::uint8_t>(1 + i);
  dist[29] = 15;  // distances 24577 to 32768, 13 extra bits
  for (int prefix = 0; prefix < 8; ++prefix) {
    SCOPED_TRACE(prefix);
    std::vector<DeflateToken> tokens(static_cast<std::size_t>(prefix), Lit('A'));
    tokens.insert(tokens.end(), 1500, Match(257, 32768));
    DeflateWriter w;
    w.DynamicBlock(true, lit, dist, tokens);
    const Bytes& stream = w.Data();
    EXPECT_EQ(CompareLoops(stream, static_cast<std::int32_t>(stream.size())), 1);
  }
}

CodeLengths RandomCode(std::size_t n, const std::vector<std::size_t>& used, std::mt19937& rng) {
  std::vector<std::uint8_t> depths{0};
  while (depths.size() < used.size()) {
    const std::size_t i = rng() % depths.size();
    if (depths[i] >= 15) continue;
    ++depths[i];
    depths.push_back(depths[i]);
  }
  CodeLengths lengths(n, 0);
  for (std::size_t i = 0; i < used.size(); ++i) lengths[used[i]] = depths[i];
  return lengths;
}

// Code lengths sent with the repeat symbols: 18 and 17 for runs of zeros, 16 for repeats.
std::vector<CodeLengthSymbol> RunLengthCoded(const CodeLengths& lengths) {
  std::vector<CodeLengthSymbol> out;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 11) {
      run = std::min<std::size_t>(run, 138);
      out.push_back({18, static_cast<std::uint8_t>(run - 11)});
    } else if (lengths[i] == 0 && run >= 3) {
      run = std::min<std::size_t>(run, 10);
      out.push_back({17, static_cast<std::uint8_t>(run - 3)});
    } else if (lengths[i] != 0 && run >= 4) {
      run = std::min<std::size_t>(run, 7);
      out.push_back({lengths[i]});
      out.push_back({16, static_cast<std::uint8_t>(run - 4)});
    } else {
      run = 1;
      out.push_back({lengths[i]});
    }
    i += run;
  }
  return out;
}

// Hundreds of dynamic blocks of a few literals each, so that nearly every 2048-byte boundary of
// the input falls inside a header, at every kind of field: the header reader must refill where
// the field-by-field reader does.
TEST_F(FastPathTest, HeadersAcrossInputRefillsLeaveTheSameState) {
  std::mt19937 rng(81);
  CodeLengths codeLengthCode(19, 4);  // 13 codes of 4 bits and 6 of 5: complete
  for (int s = 13; s < 19; ++s) codeLengthCode[s] = 5;
  DeflateWriter w;
  int blocks = 0;
  for (; blocks < 700; ++blocks) {
    const std::size_t hlit = 257 + rng() % 30;
    const std::size_t hdist = 1 + rng() % 30;
    std::vector<std::size_t> used{256};
    for (std::size_t s = 0; s < hlit; ++s) {
      if (s != 256 && rng() % 3 != 0) used.push_back(s);
    }
    const CodeLengths lit = RandomCode(hlit, used, rng);
    std::vector<std::size_t> usedDistances;
    for (std::size_t s = 0; s < hdist; ++s) usedDistances.push_back(s);
    const CodeLengths dist = RandomCode(hdist, usedDistances, rng);
    CodeLengths all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    w.BlockHeader(blocks == 699, 2);
    w.DynamicHeader(static_cast<int>(hlit), static_cast<int>(hdist), 19, codeLengthCode, RunLengthCoded(all));
    std::vector<DeflateToken> tokens;
    for (int i = 0; i < 3; ++i) {
      const std::size_t s = used[1 + rng() % (used.size() - 1)];
      if (s < 256) tokens.push_back(Lit(static_cast<std::uint8_t>(s)));
    }
    w.Tokens(tokens, lit, dist);
  }
  const Bytes& stream = w.Data();
  EXPECT_EQ(CompareLoops(stream, static_cast<std::int32_t>(stream.size())), blocks);
  for (std::size_t cut : {stream.size() / 3, stream.size() / 2 + 37}) {
    CompareLoops(stream, static_cast<std::int32_t>(cut));  // the input runs out inside some block
  }
  EXPECT_GE(headersCompared, blocks);
  EXPECT_GT(headersAcrossRefill, 20);
}

// A block whose stream turns invalid mid-way: both loops fail at the same code and leave the
// same state.
TEST_F(FastPathTest, InvalidCodeMidBlockLeavesTheSameState) {
  const CodeLengths lit = [] {
    CodeLengths l(288, 9);  // 288 codes of 9 bits: 286 and 287 among them
    for (int s = 0; s < 224; ++s) l[s] = 8;
    return l;
  }();
  const CodeLengths dist = CodeLengths(32, 5);
  std::vector<DeflateToken> tokens;
  std::mt19937 rng(71);
  for (int i = 0; i < 20000; ++i) {
    tokens.push_back(rng() % 3 == 0 ? Match(static_cast<std::uint16_t>(3 + rng() % 100), static_cast<std::uint16_t>(1 + rng() % 5000))
                                    : Lit(static_cast<std::uint8_t>(rng())));
  }
  for (std::uint32_t bad : {286u, 287u}) {
    DeflateWriter w;
    w.BlockHeader(true, 2);
    CodeLengths all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<CodeLengthSymbol> header;
    for (std::uint8_t len : all) header.push_back({len});
    CodeLengths cl(19, 0);
    for (int s = 0; s < 16; ++s) cl[s] = 4;
    w.DynamicHeader(288, 32, 19, cl, header);
    w.Tokens(tokens, lit, dist, false);
    w.Symbol(bad, lit);
    w.Tokens(tokens, lit, dist);
    const Bytes& stream = w.Data();
    EXPECT_EQ(CompareLoops(stream, static_cast<std::int32_t>(stream.size())), 1);
  }
}

}  // namespace
}  // namespace zqtest
