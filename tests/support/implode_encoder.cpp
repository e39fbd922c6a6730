/*
 * Builds implode-compressed streams for tests, in four variants: with or without a literal tree,
 * and with a 4K or 8K dictionary. ImplodeParse turns data into literal and match tokens with
 * greedy hash-chain matching. ImplodeTreesFor counts symbol use and derives code lengths with a
 * Huffman build that is flattened until it fits. ImplodeTokens writes the packed length lists and
 * then the token bit stream, with codes from StreamCodes. Implode chains all three steps.
 * ExpandImplodeTokens is an independent decoder of tokens, used to check that a parse or a stream
 * expands to the right bytes.
 */
#include "tests/support/implode_encoder.h"

#include <algorithm>
#include <array>
#include <queue>
#include <stdexcept>
#include <string>

namespace zqtest {

namespace {

constexpr std::size_t LiteralSymbols = 256;
constexpr std::size_t LengthSymbols = 64;
constexpr std::size_t DistanceSymbols = 64;
// Length symbol 63 covers every longer length and is followed by an 8-bit count.
constexpr std::uint32_t LongLengthSymbol = 63;

// Number of distance bits written raw, below the coded distance symbol: 7 for 8K, 6 for 4K. In
// both cases distance-1 >> lowBits ends at symbol 63.
std::uint32_t DistanceLowBits(ImplodeVariant variant) { return variant.dictionary8K ? 7 : 6; }

// Bits least significant first, bytes in order (the engine's bit input reads them this way).
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void Put(std::uint32_t value, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // Value bits go into the byte starting from bit 0, and each full byte is appended to the
      // caller's vector.
      if (((value >> i) & 1u) != 0) pending_ |= static_cast<std::uint8_t>(1u << used_);
      if (++used_ == 8) {
        out_.push_back(pending_);
        pending_ = 0;
        used_ = 0;
      }
    }
  }
  void Finish() {
    // The final partial byte keeps zero high bits.
    if (used_ != 0) out_.push_back(pending_);
    pending_ = 0;
    used_ = 0;
  }

 private:
  Bytes& out_;
  std::uint8_t pending_ = 0;
  std::uint32_t used_ = 0;
};

// What to write for each symbol: the canonical code, complemented and bit-reversed, so that its
// first bit goes out first through an LSB-first writer.
struct Code {
  std::uint32_t bits = 0;
  std::uint32_t length = 0;
};

std::vector<Code> StreamCodes(const std::vector<std::uint16_t>& lengths, const char* tree) {
  std::array<std::uint32_t, 17> count{};
  for (std::uint16_t length : lengths) {
    // Every symbol must have a code. Length 0 is refused, so count[0] is never used.
    if (length < 1 || length > 16) throw std::invalid_argument(std::string(tree) + " tree: length outside 1..16");
    ++count[length];
  }
  // Kraft sum in units of 2^-16: a complete code sums to exactly 2^16.
  std::uint64_t kraft = 0;
  for (std::uint32_t length = 1; length <= 16; ++length) kraft += std::uint64_t{count[length]} << (16 - length);
  // For example, lengths {1,2,2} sum to 32768+16384+16384 = 65536 and pass. Both over-full and
  // incomplete sets throw.
  if (kraft != (1u << 16)) throw std::invalid_argument(std::string(tree) + " tree: lengths do not form a complete code");

  // First code of each length (RFC 1951, 3.2.2, step 2).
  std::array<std::uint32_t, 17> next{};
  std::uint32_t code = 0;
  for (std::uint32_t length = 1; length <= 16; ++length) {
    next[length] = code;
    code = (code + count[length]) << 1;
  }
  std::vector<Code> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const std::uint32_t length = lengths[s];
    // With {1,2,2}, next[1]=0 and next[2]=2, so the canonical codes are 0, 10 and 11.
    const std::uint32_t canonical = next[length]++;
    const std::uint32_t inverted = ~canonical & ((1u << length) - 1u);
    std::uint32_t reversed = 0;
    // Complementing and then reversing gives 1, 10 and 00 for those codes. The first canonical bit
    // lands in bit 0, the first place BitWriter sends.
    for (std::uint32_t i = 0; i < length; ++i) reversed |= ((inverted >> (length - 1 - i)) & 1u) << i;
    codes[s] = {reversed, length};
  }
  return codes;
}

void CheckToken(const ImplodeToken& token, ImplodeVariant variant) {
  if (token.length == 0) return;
  // Literals need no check. A match must lie within the variant's length range and distance
  // 1..dictionary.
  if (token.length < ImplodeMinMatch(variant) || token.length > ImplodeMaxMatch(variant))
    throw std::invalid_argument("match length " + std::to_string(token.length) + " outside the variant's range");
  if (token.distance < 1 || token.distance > ImplodeDictionarySize(variant))
    throw std::invalid_argument("match distance " + std::to_string(token.distance) + " outside the dictionary");
}

std::uint32_t LengthSymbol(const ImplodeToken& token, ImplodeVariant variant) {
  // For example, with the literal tree (minimum 3), length 70 gives 67, capped to 63, and
  // ImplodeTokens then writes 70-3-63 = 4 in the extra byte.
  return std::min<std::uint32_t>(token.length - ImplodeMinMatch(variant), LongLengthSymbol);
}

std::uint32_t DistanceSymbol(const ImplodeToken& token, ImplodeVariant variant) {
  // For example, with 8K, distance 8192 gives 8191 >> 7 = 63.
  return static_cast<std::uint32_t>(token.distance - 1u) >> DistanceLowBits(variant);
}

// Huffman code lengths of positive weights (at least two symbols).
std::vector<std::uint16_t> HuffmanLengths(const std::vector<std::uint64_t>& weights) {
  struct Node {
    std::uint64_t weight;
    std::int32_t left, right;  // -1 for a leaf
  };
  std::vector<Node> nodes;
  using Item = std::pair<std::uint64_t, std::int32_t>;
  // This is a min-heap on (weight, index), so equal weights merge in index order and the lengths
  // come out deterministic.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (std::uint64_t weight : weights) {
    // Leaves take indices 0..n-1 in symbol order, so a leaf's index is also its slot in lengths.
    queue.push({weight, static_cast<std::int32_t>(nodes.size())});
    nodes.push_back({weight, -1, -1});
  }
  while (queue.size() > 1) {
    const Item a = queue.top();
    queue.pop();
    const Item b = queue.top();
    queue.pop();
    queue.push({a.first + b.first, static_cast<std::int32_t>(nodes.size())});
    nodes.push_back({a.first + b.first, a.second, b.second});
  }
  std::vector<std::uint16_t> lengths(weights.size());
  // The root is the single item left in the queue. A depth-first walk assigns each leaf its depth
  // as its code length.
  std::vector<std::pair<std::int32_t, std::uint16_t>> stack{{queue.top().second, 0}};
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    const Node& node = nodes[static_cast<std::size_t>(index)];
    if (node.left < 0) {
      lengths[static_cast<std::size_t>(index)] = depth;
    } else {
      stack.push_back({node.left, static_cast<std::uint16_t>(depth + 1)});
      stack.push_back({node.right, static_cast<std::uint16_t>(depth + 1)});
    }
  }
  return lengths;
}

}  // namespace

const std::vector<ImplodeVariant>& AllImplodeVariants() {
  // All four combinations of literal tree and dictionary size.
  static const std::vector<ImplodeVariant> variants{{true, true}, {true, false}, {false, true}, {false, false}};
  return variants;
}

const char* ImplodeVariantName(ImplodeVariant variant) {
  if (variant.literalTree) return variant.dictionary8K ? "Lit8K" : "Lit4K";
  return variant.dictionary8K ? "Raw8K" : "Raw4K";
}

std::uint16_t ImplodeFlags(ImplodeVariant variant) {
  // The flag word sets 0x0002 for the 8K dictionary and 0x0004 for the literal tree.
  return static_cast<std::uint16_t>((variant.dictionary8K ? 0x0002 : 0) | (variant.literalTree ? 0x0004 : 0));
}

std::uint32_t ImplodeMinMatch(ImplodeVariant variant) { return variant.literalTree ? 3 : 2; }
// The minimum, plus the 63 lengths coded directly, plus the 255 of the extra byte: 321 with the
// literal tree, 320 without.
std::uint32_t ImplodeMaxMatch(ImplodeVariant variant) { return ImplodeMinMatch(variant) + LongLengthSymbol + 255; }
std::uint32_t ImplodeDictionarySize(ImplodeVariant variant) { return variant.dictionary8K ? 8192 : 4096; }

ImplodeToken LiteralToken(std::uint8_t byte) {
  ImplodeToken token;
  token.literal = byte;
  return token;
}

ImplodeToken MatchToken(std::uint16_t distance, std::uint16_t length) {
  ImplodeToken token;
  token.distance = distance;
  token.length = length;
  return token;
}

std::vector<ImplodeToken> ImplodeParse(const Bytes& data, ImplodeVariant variant) {
  constexpr std::uint32_t hashBits = 15;
  constexpr std::uint32_t maxChain = 24;
  const std::size_t dictionary = ImplodeDictionarySize(variant);
  const std::size_t minMatch = ImplodeMinMatch(variant);
  const std::size_t maxMatch = ImplodeMaxMatch(variant);
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> head(std::size_t{1} << hashBits, none);
  // Indexed by position modulo the dictionary, so each slot links a position to the previous one
  // with the same hash, and later positions reuse the slots.
  std::vector<std::size_t> previous(dictionary, none);
  auto hashAt = [&](std::size_t pos) {
    const std::uint32_t key = data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16);
    return (key * 2654435761u) >> (32 - hashBits);
  };
  auto insert = [&](std::size_t pos) {
    // Positions with fewer than three bytes left are not hashed, so they never become match
    // sources.
    if (pos + 3 > data.size()) return;
    const std::uint32_t h = hashAt(pos);
    previous[pos % dictionary] = head[h];
    head[h] = pos;
  };

  std::vector<ImplodeToken> tokens;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    // The last two positions skip the search and become literals.
    if (pos + 3 <= data.size()) {
      const std::size_t limit = std::min(maxMatch, data.size() - pos);
      std::size_t candidate = head[hashAt(pos)];
      for (std::uint32_t chain = 0; chain < maxChain && candidate != none; ++chain) {
        // A distance equal to the dictionary size is still allowed, matching CheckToken's
        // 1..dictionary range.
        if (pos - candidate > dictionary) break;
        std::size_t length = 0;
        while (length < limit && data[candidate + length] == data[pos + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = pos - candidate;
          // A match of the full limit cannot be beaten, so the walk stops.
          if (length == limit) break;
        }
        const std::size_t next = previous[candidate % dictionary];
        // A slot reused by a newer position gives a link that does not lead backward, which ends
        // the chain.
        if (next == none || next >= candidate) break;
        candidate = next;
      }
    }
    // Matches shorter than the variant's minimum become a literal instead, and the scan moves on
    // by one byte.
    if (bestLength >= minMatch) {
      tokens.push_back(MatchToken(static_cast<std::uint16_t>(bestDistance), static_cast<std::uint16_t>(bestLength)));
      // Every covered position is inserted, so later matches can start inside this one.
      for (std::size_t i = 0; i < bestLength; ++i) insert(pos + i);
      pos += bestLength;
    } else {
      tokens.push_back(LiteralToken(data[pos]));
      insert(pos);
      ++pos;
    }
  }
  return tokens;
}

Bytes ExpandImplodeTokens(const std::vector<ImplodeToken>& tokens) {
  constexpr std::size_t reach = 8192;  // the largest dictionary: zeros before the first byte
  // Distances that reach before the first byte read these zeros. The zeros are cut off from the
  // result.
  Bytes out(reach, 0);
  for (const ImplodeToken& token : tokens) {
    if (token.length == 0) {
      out.push_back(token.literal);
      continue;
    }
    if (token.distance == 0 || token.distance > reach) throw std::invalid_argument("match distance outside 1..8192");
    // One byte at a time, so overlapping matches repeat their own output.
    for (std::size_t i = 0; i < token.length; ++i) out.push_back(out[out.size() - token.distance]);
  }
  return Bytes(out.begin() + reach, out.end());
}

std::vector<std::uint16_t> ImplodeCodeLengths(const std::vector<std::uint64_t>& frequencies, std::uint16_t maxLength) {
  if (frequencies.size() < 2) throw std::invalid_argument("a tree needs at least two symbols");
  // Every symbol gets a code, so every weight is at least 1. Flatten the weights until the longest
  // code fits.
  std::vector<std::uint64_t> weights(frequencies.size());
  // Adding 1 gives unused symbols a code too, since the stream trees need a length for every
  // symbol.
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = frequencies[i] + 1;
  for (;;) {
    std::vector<std::uint16_t> lengths = HuffmanLengths(weights);
    if (*std::max_element(lengths.begin(), lengths.end()) <= maxLength) return lengths;
    // Halving moves weights closer together, for example 10 becomes 6 while 2 stays 2, which
    // shortens the deepest codes until maxLength fits.
    for (std::uint64_t& weight : weights) weight = weight / 2 + 1;
  }
}

ImplodeTrees ImplodeTreesFor(const std::vector<ImplodeToken>& tokens, ImplodeVariant variant) {
  std::vector<std::uint64_t> literal(LiteralSymbols, 0), length(LengthSymbols, 0), distance(DistanceSymbols, 0);
  for (const ImplodeToken& token : tokens) {
    if (token.length == 0) {
      ++literal[token.literal];
    } else {
      CheckToken(token, variant);
      ++length[LengthSymbol(token, variant)];
      ++distance[DistanceSymbol(token, variant)];
    }
  }
  ImplodeTrees trees;
  // Without a literal tree, trees.literal stays empty and literals go out as raw bytes.
  if (variant.literalTree) trees.literal = ImplodeCodeLengths(literal);
  trees.length = ImplodeCodeLengths(length);
  trees.distance = ImplodeCodeLengths(distance);
  return trees;
}

Bytes PackImplodeLengths(const std::vector<std::uint16_t>& lengths) {
  Bytes runs;
  for (std::size_t i = 0; i < lengths.size();) {
    const std::uint16_t length = lengths[i];
    if (length < 1 || length > 16) throw std::invalid_argument("packed lists hold lengths 1..16 only");
    std::size_t run = 1;
    while (run < 16 && i + run < lengths.size() && lengths[i + run] == length) ++run;
    // One byte per run: (run-1) in the high nibble and (length-1) in the low one. For example, 64
    // lengths of 6 pack as four bytes of 245.
    runs.push_back(static_cast<std::uint8_t>(((run - 1) << 4) | (length - 1u)));
    i += run;
  }
  if (runs.empty() || runs.size() > 256) throw std::invalid_argument("a packed list holds 1 to 256 bytes");
  Bytes out(runs.size() + 1);
  // A leading byte holds the run count minus one, so the 64 lengths of 6 become {3, 245, 245, 245,
  // 245}.
  out[0] = static_cast<std::uint8_t>(runs.size() - 1);
  std::copy(runs.begin(), runs.end(), out.begin() + 1);
  return out;
}

Bytes ImplodeTokens(const std::vector<ImplodeToken>& tokens, ImplodeVariant variant, const ImplodeTrees& trees) {
  if (variant.literalTree && trees.literal.size() != LiteralSymbols)
    throw std::invalid_argument("the literal tree needs 256 lengths");
  if (trees.length.size() != LengthSymbols || trees.distance.size() != DistanceSymbols)
    throw std::invalid_argument("the length and distance trees need 64 lengths each");
  std::vector<Code> literalCodes;
  if (variant.literalTree) literalCodes = StreamCodes(trees.literal, "literal");
  const std::vector<Code> lengthCodes = StreamCodes(trees.length, "length");
  const std::vector<Code> distanceCodes = StreamCodes(trees.distance, "distance");

  Bytes out;
  // The packed lists come first: literal (if the variant has one), then length, then distance.
  // They are whole bytes, so the bit stream starts on a byte boundary.
  if (variant.literalTree) {
    const Bytes packed = PackImplodeLengths(trees.literal);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (const auto* lengths : {&trees.length, &trees.distance}) {
    const Bytes packed = PackImplodeLengths(*lengths);
    out.insert(out.end(), packed.begin(), packed.end());
  }

  BitWriter bits(out);
  const std::uint32_t lowBits = DistanceLowBits(variant);
  for (const ImplodeToken& token : tokens) {
    if (token.length == 0) {
      // A 1 bit flags a literal, and a 0 bit flags a match.
      bits.Put(1, 1);
      if (variant.literalTree) {
        bits.Put(literalCodes[token.literal].bits, literalCodes[token.literal].length);
      } else {
        bits.Put(token.literal, 8);
      }
      continue;
    }
    CheckToken(token, variant);
    bits.Put(0, 1);
    const std::uint32_t distance = token.distance - 1u;
    // Within a match, the raw low distance bits come first, then the distance code, then the
    // length code, then the extra byte when the length symbol is 63.
    bits.Put(distance & ((1u << lowBits) - 1u), lowBits);
    const Code& distanceCode = distanceCodes[DistanceSymbol(token, variant)];
    bits.Put(distanceCode.bits, distanceCode.length);
    const std::uint32_t symbol = LengthSymbol(token, variant);
    bits.Put(lengthCodes[symbol].bits, lengthCodes[symbol].length);
    if (symbol == LongLengthSymbol) bits.Put(token.length - ImplodeMinMatch(variant) - LongLengthSymbol, 8);
  }
  bits.Finish();
  return out;
}

Bytes ImplodeTokens(const std::vector<ImplodeToken>& tokens, ImplodeVariant variant) {
  // The trees are fitted to these tokens.
  return ImplodeTokens(tokens, variant, ImplodeTreesFor(tokens, variant));
}

Bytes Implode(const Bytes& data, ImplodeVariant variant) {
  return ImplodeTokens(ImplodeParse(data, variant), variant);
}

}  // namespace zqtest
