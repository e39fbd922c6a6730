// A test-only deflate writer (RFC 1951) for hand-made streams: bit fields, Huffman codes, stored,
// fixed and dynamic blocks from literal/match tokens, and dynamic headers spelled out symbol by
// symbol, so that a test can put any header or code in any place, valid or not. Beside it, a plain
// model of what a token sequence expands to over the engine's zero-filled 32768-byte window.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace zqtest {

// A literal (length 0) or a match of length 3..258 at distance 1..32768.
struct DeflateToken {
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
  std::uint8_t literal = 0;
};
inline DeflateToken Lit(std::uint8_t byte) { return DeflateToken{0, 0, byte}; }
inline DeflateToken Match(std::uint16_t length, std::uint16_t distance) { return DeflateToken{length, distance, 0}; }
std::vector<DeflateToken> LiteralTokens(const Bytes& bytes);

// One symbol of a dynamic header's code-length sequence: 0..15 a length, 16 (extra 0..3),
// 17 (0..7), 18 (0..127) repeats.
struct CodeLengthSymbol {
  std::uint8_t symbol;
  std::uint8_t extra = 0;
};

using CodeLengths = std::vector<std::uint8_t>;

// Canonical codes from code lengths (RFC 1951 3.2.2); 0 for symbols without a code.
std::vector<std::uint32_t> CanonicalCodes(const CodeLengths& lengths);

// The fixed code lengths (RFC 1951 3.2.6): 288 literal/length and 30 distance lengths.
CodeLengths FixedLiteralLengths();
CodeLengths FixedDistanceLengths();

class DeflateWriter {
 public:
  // count low bits of value, least significant first.
  void Bits(std::uint32_t value, int count);
  // A Huffman code of the given length, its most significant bit first.
  void Code(std::uint32_t code, int length);
  void AlignToByte();
  void Byte(std::uint8_t value);

  // BFINAL and BTYPE.
  void BlockHeader(bool last, std::uint32_t type);

  // A stored block: header, alignment, LEN, NLEN (given, or the complement of LEN), the bytes.
  void StoredBlock(bool last, const Bytes& data);
  void StoredBlockRaw(bool last, std::uint16_t length, std::uint16_t nlength, const Bytes& data);

  // A fixed block of the tokens and the end-of-block code.
  void FixedBlock(bool last, const std::vector<DeflateToken>& tokens);

  // A dynamic block of the tokens and the end-of-block code, with codes of the given lengths
  // (literalLengths: 257..288 entries; distanceLengths: 1..32). The header sends every length with
  // a plain 4-bit code-length code (symbols 0..15, no repeats).
  void DynamicBlock(bool last, const CodeLengths& literalLengths, const CodeLengths& distanceLengths,
                    const std::vector<DeflateToken>& tokens);

  // A dynamic header spelled out: the counts, the code-length code lengths (indexed by symbol
  // 0..18; the first hclen of them in the transmission order are sent) and the code-length
  // symbols, each with its extra bits.
  void DynamicHeader(int hlit, int hdist, int hclen, const CodeLengths& codeLengthLengths,
                     const std::vector<CodeLengthSymbol>& symbols);

  // Tokens coded with the codes of the given lengths, then (unless omitted) the end-of-block code.
  void Tokens(const std::vector<DeflateToken>& tokens, const CodeLengths& literalLengths,
              const CodeLengths& distanceLengths, bool endOfBlock = true);
  // One literal/length or distance symbol by number, with extra bits, for codes no token makes.
  void Symbol(std::uint32_t symbol, const CodeLengths& lengths);

  const Bytes& Data();

 private:
  Bytes out_;
  std::uint32_t pending_ = 0;
  int pendingBits_ = 0;
};

// Symbols and extra bits of a length 3..258 and a distance 1..32768 (RFC 1951 3.2.5).
struct SymbolWithExtra {
  std::uint32_t symbol;
  std::uint32_t extraValue;
  int extraBits;
};
SymbolWithExtra LengthSymbol(std::uint32_t length);
SymbolWithExtra DistanceSymbol(std::uint32_t distance);

// What the tokens expand to: the engine's window starts zero-filled, and a match reads the byte
// `distance` places back in that circular 32768-byte window, one byte after the other.
class WindowModel {
 public:
  WindowModel();
  void Apply(const std::vector<DeflateToken>& tokens);
  void Append(const Bytes& bytes);
  const Bytes& Output() const { return out_; }

 private:
  void Put(std::uint8_t byte);
  std::vector<std::uint8_t> window_;
  std::uint32_t pos_ = 0;
  Bytes out_;
};

}  // namespace zqtest
