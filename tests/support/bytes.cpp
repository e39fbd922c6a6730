/*
 * Helpers that build byte strings for tests: text converted to bytes, little-endian integer
 * writers, and two seeded generators. For the same size and seed, the generators always return the
 * same bytes. RandomBytes gives uniform noise. SampleData mixes words, noise runs and copies of
 * its own earlier output, so that data compressors have repeats to find.
 */
#include "tests/support/bytes.h"

#include <algorithm>

namespace zqtest {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Low byte first, so 0x1234 appends 0x34 and then 0x12.
void PutU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(Bytes& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

namespace {
// A xorshift step on the caller's state. A state of zero would stay zero forever.
std::uint32_t NextRandom(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}
}  // namespace

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1;
  Bytes out(size);
  // Each byte is the top eight bits of one step.
  for (auto& b : out) b = static_cast<std::uint8_t>(NextRandom(state) >> 24);
  return out;
}

Bytes SampleData(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"the ", "glaze ", "fennick ", "setup ", "window ", "entry ",
                                      "archive ", "\r\n", "of ", "and ", "0123456789 ", "{\n\t"};
  std::uint32_t state = seed * 2654435761u + 7;
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    std::uint32_t r = NextRandom(state);
    // About one draw in eleven appends a run of 1 to 40 noise bytes.
    if (r % 11 == 0) {
      std::size_t n = 1 + (r >> 8) % 40;
      for (std::size_t i = 0; i < n && out.size() < size; ++i)
        out.push_back(static_cast<std::uint8_t>(NextRandom(state)));
    } else if (r % 7 == 0 && out.size() > 10) {
      // The distance never exceeds out.size(), so from is never negative. When the distance is
      // shorter than n, the copy reads bytes it has just appended and repeats them, as an
      // overlapping match does.
      std::size_t distance = 1 + (r >> 8) % std::min<std::size_t>(out.size(), 40000);
      std::size_t n = 3 + (r >> 4) % 300;
      std::size_t from = out.size() - distance;
      for (std::size_t i = 0; i < n && out.size() < size; ++i) out.push_back(out[from + i]);
    } else {
      const char* w = words[(r >> 8) % (sizeof words / sizeof words[0])];
      for (; *w && out.size() < size; ++w) out.push_back(static_cast<std::uint8_t>(*w));
    }
  }
  return out;
}

}  // namespace zqtest
