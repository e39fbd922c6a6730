// A test-only encoder for reducing (ZIP methods 2 to 5, compression factor 1 to 4; ZIP format
// note, section 5.2), written from the format description so that the engine's decoder can be
// checked by round trips and benchmarked on data of any size.
//
// Two layers, as in the format:
// - Inner layer: greedy LZ77 with hash chains. A literal 144 is written 144, 0; a copy of length
//   L (3 to the factor's longest) from distance D (1 to the factor's farthest) is written 144, V,
//   [extra length byte], low distance byte, where V holds min(L - 3, length mask) in its low bits
//   and (D - 1) / 256 above them; the extra byte follows when the length field is full.
// - Outer layer: every byte is coded through the follower set of the byte before it (the first
//   one through the set of byte 0). Sets are chosen per byte value to minimise the coded size, or
//   forced to a given size for tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/lsb_bit_writer.h"

namespace zqtest {

// The longest copy and the farthest distance of a compression factor (1 to 4).
std::uint32_t ReduceLongestCopy(int factor);     // 385, 321, 289, 273
std::uint32_t ReduceFarthestDistance(int factor);  // 512, 1024, 2048, 4096

struct ReduceOptions {
  int factor = 1;           // 1 to 4 (method 2 to 5)
  bool useCopies = true;    // false: literals only (with 144 escaped)
  int maxChain = 32;        // match candidates tried per position
  // Follower-set size per byte value: -1 chooses the cheapest size; 0 to 63 forces that size (the
  // set is padded with byte values that never follow when too few distinct successors exist).
  std::array<int, 256> setSizes = MakeChosenSetSizes();

  static std::array<int, 256> MakeChosenSetSizes() {
    std::array<int, 256> sizes{};
    sizes.fill(-1);
    return sizes;
  }
};

struct ReduceStats {
  std::array<std::uint8_t, 256> setSizes{};  // the follower-set sizes written
  std::size_t literals = 0;
  std::size_t escapedLiterals = 0;  // literal 144s (144, 0)
  std::size_t copies = 0;
  std::size_t extraLengthBytes = 0;
  std::uint32_t longestCopy = 0;
  std::uint32_t farthestDistance = 0;
  std::size_t followerHits = 0;    // bytes coded as a follower index
  std::size_t plainBytes = 0;      // bytes coded as 8 plain bits (flag 1, or an empty set)
};

// The compressed data of a reduced entry holding data.
Bytes ReduceCompress(const Bytes& data, const ReduceOptions& options = {}, ReduceStats* stats = nullptr);

// The outer layer alone: codes an inner (escape) stream with the given follower sets (one list of
// at most 63 byte values per byte value; an empty vector chooses the sets as ReduceCompress does).
Bytes ReduceCodeInnerStream(const Bytes& inner, const std::vector<Bytes>& followerSets = {},
                            ReduceStats* stats = nullptr);

// A plain reading of the inner layer, for tests: expands an escape stream with the given factor
// into at most size bytes (bytes before the output's start read as zeros).
Bytes ReduceExpandInnerStream(const Bytes& inner, int factor, std::size_t size);


}  // namespace zqtest
