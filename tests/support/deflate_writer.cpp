/*
 * Writes deflate bit streams by hand so that tests can build valid or deliberately broken streams,
 * and models what a token sequence expands to. LengthSymbol and DistanceSymbol map tokens onto RFC
 * 1951 symbols and extra bits. Tokens codes them with canonical codes rebuilt from the caller's
 * code lengths. DeflateWriter packs fields least significant bit first into pending_, but sends
 * each Huffman code most significant bit first through Code. Data flushes the partial byte, so it
 * belongs after the last field. WindowModel replays tokens over a circular 32768-byte window and
 * records every byte it produces.
 */
#include "tests/support/deflate_writer.h"

#include <stdexcept>

#include "tests/support/canonical_codes.h"
#include "tests/support/deflate_tables.h"

namespace zqtest {

std::vector<DeflateToken> LiteralTokens(const Bytes& bytes) {
  std::vector<DeflateToken> tokens;
  for (std::uint8_t b : bytes) tokens.push_back(Lit(b));
  return tokens;
}

// Deflate codes stop at 15 bits, while the shared template accepts 16. The check keeps deflate
// code lengths within the deflate limit.
std::vector<std::uint32_t> CanonicalCodes(const CodeLengths& lengths) {
  for (std::uint8_t len : lengths) {
    if (len > 15) throw std::invalid_argument("code length above 15");
  }
  return zqtest::CanonicalCodes<CodeLengths>(lengths);
}

CodeLengths FixedLiteralLengths() {
  CodeLengths l(288);
  for (int s = 0; s < 288; ++s) l[s] = FixedLiteralLength(s);
  return l;
}

CodeLengths FixedDistanceLengths() { return CodeLengths(30, FixedDistanceLength); }

SymbolWithExtra LengthSymbol(std::uint32_t length) {
  if (length < 3 || length > 258) throw std::invalid_argument("match length out of range");
  // 258 has its own code without extra bits. Code 284 with all extra bits set would also reach
  // 258, but it is not used here.
  if (length == 258) return {285, 0, 0};
  // The scan starts at 27, below 285's entry, and walks down to the last base not above the
  // length. For example, length 20 stops at base 19: symbol 269, extra value 1 in 2 bits.
  int i = 27;
  while (DeflateLengthBase[i] > length) --i;
  return {257u + static_cast<std::uint32_t>(i), length - DeflateLengthBase[i], DeflateLengthExtra[i]};
}

SymbolWithExtra DistanceSymbol(std::uint32_t distance) {
  if (distance < 1 || distance > 32768) throw std::invalid_argument("distance out of range");
  // For example, distance 100 stops at base 97: symbol 13, extra value 3 in 5 bits.
  int i = 29;
  while (DeflateDistanceBase[i] > distance) --i;
  return {static_cast<std::uint32_t>(i), distance - DeflateDistanceBase[i], DeflateDistanceExtra[i]};
}

void DeflateWriter::Bits(std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    // Bits fill pending_ from bit 0 upward, and each full byte is appended.
    pending_ |= ((value >> i) & 1u) << pendingBits_;
    if (++pendingBits_ == 8) {
      out_.push_back(static_cast<std::uint8_t>(pending_));
      pending_ = 0;
      pendingBits_ = 0;
    }
  }
}

void DeflateWriter::Code(std::uint32_t code, int length) {
  // Huffman codes go out first bit first, which is the reverse of the order Bits uses for plain
  // fields.
  for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1u, 1);
}

void DeflateWriter::AlignToByte() {
  // Pads with zero bits up to the next byte boundary. Does nothing when already aligned.
  if (pendingBits_ != 0) Bits(0, 8 - pendingBits_);
}

void DeflateWriter::Byte(std::uint8_t value) { Bits(value, 8); }

void DeflateWriter::BlockHeader(bool last, std::uint32_t type) {
  Bits(last ? 1 : 0, 1);
  Bits(type, 2);
}

void DeflateWriter::StoredBlock(bool last, const Bytes& data) {
  const auto length = static_cast<std::uint16_t>(data.size());
  // NLEN is the one's complement of LEN, as a valid stored block needs.
  StoredBlockRaw(last, length, static_cast<std::uint16_t>(~length), data);
}

void DeflateWriter::StoredBlockRaw(bool last, std::uint16_t length, std::uint16_t nlength, const Bytes& data) {
  // The three header bits come before the alignment, so the padding follows them inside the same
  // byte.
  BlockHeader(last, 0);
  AlignToByte();
  Bits(length, 16);
  Bits(nlength, 16);
  for (std::uint8_t b : data) Byte(b);
}

void DeflateWriter::FixedBlock(bool last, const std::vector<DeflateToken>& tokens) {
  BlockHeader(last, 1);
  Tokens(tokens, FixedLiteralLengths(), FixedDistanceLengths());
}

void DeflateWriter::DynamicBlock(bool last, const CodeLengths& literalLengths, const CodeLengths& distanceLengths,
                                 const std::vector<DeflateToken>& tokens) {
  BlockHeader(last, 2);
  CodeLengths codeLengthLengths(19, 0);
  // Sixteen codes of 4 bits make a complete code for symbols 0..15. Symbols 16..18 get length 0,
  // so the header never uses repeats.
  for (int s = 0; s < 16; ++s) codeLengthLengths[s] = 4;
  std::vector<CodeLengthSymbol> symbols;
  for (std::uint8_t len : literalLengths) symbols.push_back({len});
  for (std::uint8_t len : distanceLengths) symbols.push_back({len});
  DynamicHeader(static_cast<int>(literalLengths.size()), static_cast<int>(distanceLengths.size()), 19,
                codeLengthLengths, symbols);
  Tokens(tokens, literalLengths, distanceLengths);
}

void DeflateWriter::DynamicHeader(int hlit, int hdist, int hclen, const CodeLengths& codeLengthLengths,
                                  const std::vector<CodeLengthSymbol>& symbols) {
  Bits(static_cast<std::uint32_t>(hlit - 257), 5);
  Bits(static_cast<std::uint32_t>(hdist - 1), 5);
  Bits(static_cast<std::uint32_t>(hclen - 4), 4);
  // The lengths go out in the transmission order, not by symbol number. Only the first hclen of
  // them are sent.
  for (int j = 0; j < hclen; ++j) Bits(codeLengthLengths[DeflateCodeLengthOrder[j]], 3);
  const std::vector<std::uint32_t> codes = CanonicalCodes(codeLengthLengths);
  for (const CodeLengthSymbol& s : symbols) {
    // A symbol that has no code in the code-length code cannot be written, so it throws.
    if (codeLengthLengths[s.symbol] == 0) throw std::invalid_argument("code-length symbol without a code");
    Code(codes[s.symbol], codeLengthLengths[s.symbol]);
    if (s.symbol == 16) Bits(s.extra, 2);
    if (s.symbol == 17) Bits(s.extra, 3);
    if (s.symbol == 18) Bits(s.extra, 7);
  }
}

void DeflateWriter::Symbol(std::uint32_t symbol, const CodeLengths& lengths) {
  if (symbol >= lengths.size() || lengths[symbol] == 0) throw std::invalid_argument("symbol without a code");
  // Rebuilds every code from the lengths on each call, so it only suits single symbols.
  Code(CanonicalCodes(lengths)[symbol], lengths[symbol]);
}

void DeflateWriter::Tokens(const std::vector<DeflateToken>& tokens, const CodeLengths& literalLengths,
                           const CodeLengths& distanceLengths, bool endOfBlock) {
  const std::vector<std::uint32_t> literalCodes = CanonicalCodes(literalLengths);
  const std::vector<std::uint32_t> distanceCodes = CanonicalCodes(distanceLengths);
  auto put = [&](std::uint32_t symbol, const std::vector<std::uint32_t>& codes, const CodeLengths& lengths) {
    // Rejects symbols past the table and symbols of length 0. Both have no code.
    if (symbol >= lengths.size() || lengths[symbol] == 0) throw std::invalid_argument("symbol without a code");
    Code(codes[symbol], lengths[symbol]);
  };
  for (const DeflateToken& t : tokens) {
    if (t.length == 0) {
      put(t.literal, literalCodes, literalLengths);
      continue;
    }
    const SymbolWithExtra l = LengthSymbol(t.length);
    put(l.symbol, literalCodes, literalLengths);
    Bits(l.extraValue, l.extraBits);
    const SymbolWithExtra d = DistanceSymbol(t.distance);
    put(d.symbol, distanceCodes, distanceLengths);
    Bits(d.extraValue, d.extraBits);
  }
  // With endOfBlock false, the block stays open, so a test can append Symbol calls or nothing at
  // all.
  if (endOfBlock) put(256, literalCodes, literalLengths);
}

const Bytes& DeflateWriter::Data() {
  // The last partial byte is written with its unused high bits zero. Any Bits after this start a
  // fresh byte.
  if (pendingBits_ != 0) {
    out_.push_back(static_cast<std::uint8_t>(pending_));
    pending_ = 0;
    pendingBits_ = 0;
  }
  return out_;
}

// The window starts as 32768 zeros, so a match reaching before the first byte yields zeros.
WindowModel::WindowModel() : window_(32768, 0) {}

void WindowModel::Put(std::uint8_t byte) {
  window_[pos_] = byte;
  pos_ = (pos_ + 1) & 32767u;
  out_.push_back(byte);
}

void WindowModel::Apply(const std::vector<DeflateToken>& tokens) {
  for (const DeflateToken& t : tokens) {
    if (t.length == 0) {
      Put(t.literal);
      continue;
    }
    // Unsigned wrap plus the mask gives the circular source. For example, pos_ 2 and distance 5
    // give 32765.
    std::uint32_t source = (pos_ - t.distance) & 32767u;
    // Copying one byte at a time lets a match overlap its own output. Distance 1 and length 4
    // repeat the last byte four times.
    for (std::uint32_t i = 0; i < t.length; ++i) {
      Put(window_[source]);
      source = (source + 1) & 32767u;
    }
  }
}

void WindowModel::Append(const Bytes& bytes) {
  for (std::uint8_t b : bytes) Put(b);
}

}  // namespace zqtest
