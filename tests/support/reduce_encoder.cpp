/*
 * Compresses data in the two reduce layers and reads the inner layer back. ReduceCompress first
 * runs greedy LZ77 over hash chains into an escape stream, where byte 144 introduces a copy or an
 * escaped literal. ReduceCodeInnerStream then codes that stream through per-byte follower sets
 * with an LsbBitWriter. One ReduceStats is reset by ReduceCompress, filled during the parse, and
 * completed by the outer layer through the same pointer. ReduceExpandInnerStream is a separate
 * plain model of the inner layer, used to check encoded streams.
 */
#include "tests/support/reduce_encoder.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace zqtest {

namespace {

constexpr std::uint8_t Escape = 144;
constexpr std::uint32_t MinCopy = 3;
// Indexed by factor, with entry 0 unused. The mask is the length field in the low bits of the
// escape argument, and DistShift is where the distance's high bits start. For factor 2 that is 6
// length bits, and (D - 1) >> 8 can reach 3, so the farthest distance is 3 * 256 + 255 + 1 = 1024.
constexpr std::uint32_t LengthMask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
constexpr std::uint32_t DistShift[5] = {0, 7, 6, 5, 4};

void CheckFactor(int factor) {
  if (factor < 1 || factor > 4) throw std::invalid_argument("reduce factor must be 1 to 4");
}

// Bits of a follower index for a set of n entries (n >= 1): bits for n - 1, at least 1.
int IndexBits(std::size_t n) {
  // Examples: n = 1 or 2 gives 1 bit, n = 3 gives 2 bits, and n = 63 gives 6 bits.
  int bits = 1;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

// successor counts[L][C] of the inner stream, L starting at 0.
std::vector<std::array<std::size_t, 256>> CountSuccessors(const Bytes& inner) {
  std::vector<std::array<std::size_t, 256>> counts(256);
  for (auto& row : counts) row.fill(0);
  // The first byte is looked up under byte 0, matching the outer coder's starting state.
  std::uint8_t last = 0;
  for (std::uint8_t c : inner) {
    ++counts[last][c];
    last = c;
  }
  return counts;
}

// Byte values ordered by how often they follow, most frequent first (ties: lower value first).
std::vector<std::uint8_t> ByFrequency(const std::array<std::size_t, 256>& row) {
  std::vector<std::uint8_t> order(256);
  std::iota(order.begin(), order.end(), 0);
  // Sorting a stable 0..255 sequence keeps equal counts in ascending value order.
  std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) { return row[a] > row[b]; });
  return order;
}

// The follower set of one byte value: forced to size n (0..63), or the cheapest size when n < 0.
Bytes ChooseSet(const std::array<std::size_t, 256>& row, int n) {
  const std::vector<std::uint8_t> order = ByFrequency(row);
  if (n < 0) {
    const std::size_t total = std::accumulate(row.begin(), row.end(), std::size_t{0});
    // Each set entry costs 8 bits, a hit costs a flag plus an index, and a miss costs 9 bits. The
    // 6-bit count is the same for every size and is left out. Example: 100 bytes all followed by
    // one value cost 800 bits with an empty set, but 8 + 100 * 2 = 208 with a set of one.
    std::size_t bestCost = 8 * total;  // empty set: every byte in 8 plain bits
    int best = 0;
    std::size_t inSet = 0;
    for (int size = 1; size <= 63; ++size) {
      inSet += row[order[static_cast<std::size_t>(size - 1)]];
      const std::size_t cost = 8 * static_cast<std::size_t>(size) +
                               inSet * static_cast<std::size_t>(1 + IndexBits(static_cast<std::size_t>(size))) +
                               (total - inSet) * 9;
      if (cost < bestCost) {
        bestCost = cost;
        best = size;
      }
    }
    n = best;
  }
  if (n > 63) throw std::invalid_argument("a follower set holds at most 63 entries");
  // The most frequent successors first; values that never follow fill a forced size up.
  return Bytes(order.begin(), order.begin() + n);
}

}  // namespace

std::uint32_t ReduceLongestCopy(int factor) {
  CheckFactor(factor);
  // Factor 1: 127 + 255 + 3 = 385.
  return LengthMask[factor] + 255 + MinCopy;
}

std::uint32_t ReduceFarthestDistance(int factor) {
  CheckFactor(factor);
  // Factor 1 gives 512, and each further factor doubles it.
  return 256u << factor;
}

Bytes ReduceCodeInnerStream(const Bytes& inner, const std::vector<Bytes>& followerSets, ReduceStats* stats) {
  std::vector<Bytes> sets = followerSets;
  // With no sets given, they are chosen from the successor counts of this stream.
  if (sets.empty()) {
    const auto counts = CountSuccessors(inner);
    for (int x = 0; x < 256; ++x) sets.push_back(ChooseSet(counts[static_cast<std::size_t>(x)], -1));
  }
  if (sets.size() != 256) throw std::invalid_argument("one follower set per byte value");

  LsbBitWriter out;
  // The sets, byte value 255 first: a 6-bit count, then the entries as 8-bit values.
  for (int x = 255; x >= 0; --x) {
    const Bytes& set = sets[static_cast<std::size_t>(x)];
    if (set.size() > 63) throw std::invalid_argument("a follower set holds at most 63 entries");
    out.Put(static_cast<std::uint32_t>(set.size()), 6);
    for (std::uint8_t v : set) out.Put(v, 8);
    if (stats != nullptr) stats->setSizes[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(set.size());
  }
  // Each byte in the set of the byte before it.
  std::uint8_t last = 0;
  for (std::uint8_t c : inner) {
    // The set chosen depends on the previous inner byte, so encoder and decoder must track the
    // same last byte from 0.
    const Bytes& set = sets[last];
    if (set.empty()) {
      out.Put(c, 8);
      if (stats != nullptr) ++stats->plainBytes;
    } else {
      const auto at = std::find(set.begin(), set.end(), c);
      if (at != set.end()) {
        out.Put(0, 1);
        // The position within the set, in as few bits as the set's size needs.
        out.Put(static_cast<std::uint32_t>(at - set.begin()), IndexBits(set.size()));
        if (stats != nullptr) ++stats->followerHits;
      } else {
        out.Put(1, 1);
        out.Put(c, 8);
        if (stats != nullptr) ++stats->plainBytes;
      }
    }
    last = c;
  }
  return out.Finish();
}

Bytes ReduceCompress(const Bytes& data, const ReduceOptions& options, ReduceStats* stats) {
  CheckFactor(options.factor);
  const int f = options.factor;
  const std::uint32_t farthest = ReduceFarthestDistance(f);
  const std::uint32_t longest = ReduceLongestCopy(f);
  ReduceStats local;
  // The stats are written through st whether or not the caller asked for them.
  ReduceStats& st = stats != nullptr ? *stats : local;
  st = ReduceStats{};

  // Inner layer: greedy LZ77 over hash chains of 3-byte prefixes.
  constexpr std::size_t HashSize = 1 << 15;
  std::vector<std::int64_t> head(HashSize, -1);
  std::vector<std::int64_t> previous(data.size(), -1);
  const auto hashAt = [&](std::size_t i) {
    // Reads three bytes, so it is only called with at least three bytes left (guarded by insert
    // and by the check at the match search).
    return ((std::size_t{data[i]} << 10) ^ (std::size_t{data[i + 1]} << 5) ^ data[i + 2]) & (HashSize - 1);
  };
  const auto insert = [&](std::size_t i) {
    // The last two positions start no 3-byte prefix and are never chained.
    if (i + 2 >= data.size()) return;
    const std::size_t h = hashAt(i);
    previous[i] = head[h];
    head[h] = static_cast<std::int64_t>(i);
  };

  Bytes inner;
  inner.reserve(data.size() + data.size() / 8);
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::uint32_t bestLength = 0;
    std::uint32_t bestDistance = 0;
    if (options.useCopies && pos + MinCopy <= data.size()) {
      // The match length is capped by the factor's longest copy and by the bytes remaining.
      const std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::size_t>(longest, data.size() - pos));
      std::int64_t candidate = head[hashAt(pos)];
      for (int tries = 0; candidate >= 0 && tries < options.maxChain; ++tries) {
        const auto distance = static_cast<std::uint32_t>(pos - static_cast<std::size_t>(candidate));
        // Chains run from newer to older positions, so once one candidate is too far, all later
        // ones are too.
        if (distance > farthest) break;
        std::uint32_t length = 0;
        while (length < limit && data[static_cast<std::size_t>(candidate) + length] == data[pos + length]) ++length;
        // A copy of 3 bytes from distance 256 or less would give the escape argument 0, which
        // stands for a literal 144: not encodable.
        const bool encodable = length >= MinCopy && !(length == MinCopy && distance <= 256);
        if (encodable && length > bestLength) {
          bestLength = length;
          bestDistance = distance;
          // No longer match is possible, so the chain search stops here.
          if (length == limit) break;
        }
        candidate = previous[static_cast<std::size_t>(candidate)];
      }
    }
    if (bestLength >= MinCopy) {
      const std::uint32_t lengthField = std::min(bestLength - MinCopy, LengthMask[f]);
      // Example: factor 1, length 200, distance 500. The length field is min(197, 127) = 127. The
      // argument is (499 >> 8) << 7 | 127 = 255. The extra byte is 197 - 127 = 70, and the low
      // distance byte is 499 & 255 = 243.
      const std::uint32_t argument = (((bestDistance - 1) >> 8) << DistShift[f]) | lengthField;
      inner.push_back(Escape);
      inner.push_back(static_cast<std::uint8_t>(argument));
      if (lengthField == LengthMask[f]) {
        inner.push_back(static_cast<std::uint8_t>(bestLength - MinCopy - LengthMask[f]));
        ++st.extraLengthBytes;
      }
      inner.push_back(static_cast<std::uint8_t>((bestDistance - 1) & 0xFF));
      ++st.copies;
      st.longestCopy = std::max(st.longestCopy, bestLength);
      st.farthestDistance = std::max(st.farthestDistance, bestDistance);
      // Every copied position is chained so later matches can start inside the copy.
      for (std::uint32_t k = 0; k < bestLength; ++k) insert(pos + k);
      pos += bestLength;
    } else {
      inner.push_back(data[pos]);
      if (data[pos] == Escape) {
        inner.push_back(0);
        ++st.escapedLiterals;
      }
      ++st.literals;
      insert(pos);
      ++pos;
    }
  }

  // Outer layer: follower sets chosen (or forced) per byte value.
  const auto counts = CountSuccessors(inner);
  std::vector<Bytes> sets;
  // A setSizes entry of -1 picks the cheapest size; 0 to 63 forces that size.
  for (std::size_t x = 0; x < 256; ++x) sets.push_back(ChooseSet(counts[x], options.setSizes[x]));
  return ReduceCodeInnerStream(inner, sets, &st);
}

Bytes ReduceExpandInnerStream(const Bytes& inner, int factor, std::size_t size) {
  CheckFactor(factor);
  Bytes out;
  std::size_t i = 0;
  // Returns -1 past the end, so a truncated escape sequence ends expansion instead of reading out
  // of range.
  const auto next = [&]() -> int { return i < inner.size() ? inner[i++] : -1; };
  while (out.size() < size) {
    const int c = next();
    if (c < 0) break;
    if (c != Escape) {
      out.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    const int argument = next();
    if (argument < 0) break;
    if (argument == 0) {
      out.push_back(Escape);
      continue;
    }
    std::uint32_t length = static_cast<std::uint32_t>(argument) & LengthMask[factor];
    if (length == LengthMask[factor]) {
      const int extra = next();
      if (extra < 0) break;
      length += static_cast<std::uint32_t>(extra);
    }
    const int low = next();
    if (low < 0) break;
    const std::size_t distance =
        (static_cast<std::size_t>(argument) >> DistShift[factor]) * 256 + static_cast<std::size_t>(low) + 1;
    // Bytes are appended one at a time, so a copy may overlap its own output. For example,
    // distance 1 with length field 2 repeats the last byte five times.
    for (std::uint32_t k = 0; k < length + MinCopy && out.size() < size; ++k) {
      out.push_back(out.size() >= distance ? out[out.size() - distance] : 0);
    }
  }
  return out;
}

}  // namespace zqtest
