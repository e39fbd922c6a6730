// Canonical Huffman codes from code lengths (RFC 1951 3.2.2), computed independently of the
// engine's table builder: codes[s] is the code of symbol s, its first bit in the most significant
// place of its length; symbols of length 0 get 0. Lengths up to 16.
#pragma once

#include <cstdint>
#include <vector>

namespace zqtest {

template <typename Lengths>
std::vector<std::uint32_t> CanonicalCodes(const Lengths& lengths) {
  std::uint32_t count[17] = {};
  for (auto len : lengths) ++count[len];
  count[0] = 0;
  std::uint32_t next[17] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

}  // namespace zqtest
