// A test-only implode encoder (method 6; ZIP format note, section 5.3), for round trips through the
// engine's explode decoder, for fuzz seeds and for the benchmark's archives. It aims at coverage,
// not at compression: it writes any token sequence it is given (matches that reach before the first
// byte, every length symbol, any distance up to the dictionary size) in each of the four variants.
//
// Stream layout it writes: the packed code-length lists (literal tree when coded, length tree,
// distance tree), then per token a flag bit (1 = literal), and
//   literal: the literal tree's code, or the byte as 8 plain bits;
//   match:   distance - 1's low 6 (4096-byte dictionary) or 7 (8192) bits plain, the distance
//            tree's code for the rest, the length tree's code for length - minimum (63 and up:
//            symbol 63, then the excess as a plain byte).
// Codes are canonical (RFC 1951, 3.2.2) and written bit-inverted, first bit first.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace zqtest {

struct ImplodeVariant {
  bool literalTree = false;   // flag bit 2: literals through a 256-symbol tree
  bool dictionary8K = false;  // flag bit 1: 8192-byte dictionary, else 4096
};

// The four variants, with a short name for test rows ("Lit8K", "Lit4K", "Raw8K", "Raw4K").
const std::vector<ImplodeVariant>& AllImplodeVariants();
const char* ImplodeVariantName(ImplodeVariant variant);

std::uint16_t ImplodeFlags(ImplodeVariant variant);  // general purpose flag bits 1 and 2
std::uint32_t ImplodeMinMatch(ImplodeVariant variant);  // 3 with a literal tree, else 2
std::uint32_t ImplodeMaxMatch(ImplodeVariant variant);  // minimum + 63 + 255
std::uint32_t ImplodeDictionarySize(ImplodeVariant variant);  // 4096 or 8192

// A literal (length 0) or a match of length bytes, distance back (1..dictionary size).
struct ImplodeToken {
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
  std::uint8_t literal = 0;
};
ImplodeToken LiteralToken(std::uint8_t byte);
ImplodeToken MatchToken(std::uint16_t distance, std::uint16_t length);

// Greedy parse with hash chains: matches of the variant's minimum length and up, never reaching
// before the first byte.
std::vector<ImplodeToken> ImplodeParse(const Bytes& data, ImplodeVariant variant);

// What the tokens stand for, reading zeros before the first byte. A plain model, independent of
// the engine.
Bytes ExpandImplodeTokens(const std::vector<ImplodeToken>& tokens);

// Code lengths of the three trees: literal (256, empty without a literal tree), length (64),
// distance (64). Every symbol has a length of 1 to 16.
struct ImplodeTrees {
  std::vector<std::uint16_t> literal;
  std::vector<std::uint16_t> length;
  std::vector<std::uint16_t> distance;
};

// Complete code lengths of 1 to maxLength for every symbol, shorter for more frequent ones.
std::vector<std::uint16_t> ImplodeCodeLengths(const std::vector<std::uint64_t>& frequencies,
                                              std::uint16_t maxLength = 16);
// Trees fitted to the tokens' symbol frequencies.
ImplodeTrees ImplodeTreesFor(const std::vector<ImplodeToken>& tokens, ImplodeVariant variant);

// The packed list of a set of lengths (1..16): one count byte, then runs of up to 16 equal lengths.
Bytes PackImplodeLengths(const std::vector<std::uint16_t>& lengths);

// The entry data for the tokens, with the given trees or trees fitted to the tokens. Tokens must
// suit the variant (lengths from the minimum to the maximum, distances within the dictionary) and
// the trees must be complete; otherwise std::invalid_argument.
Bytes ImplodeTokens(const std::vector<ImplodeToken>& tokens, ImplodeVariant variant, const ImplodeTrees& trees);
Bytes ImplodeTokens(const std::vector<ImplodeToken>& tokens, ImplodeVariant variant);

// ImplodeTokens(ImplodeParse(data)).
Bytes Implode(const Bytes& data, ImplodeVariant variant);

}  // namespace zqtest
