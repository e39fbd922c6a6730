// The tables of RFC 1951 as the tests write them down, independently of the decoder's own: the
// length and distance codes (3.2.5), the order of the code-length code lengths and the fixed code
// lengths (3.2.6). The test-side deflate writer, the table builder's tests and the fuzz targets
// take them from here.
#pragma once

#include <array>
#include <cstdint>

namespace zqtest {

// Length codes 257 to 285: the shortest length of each and its extra bits.
inline constexpr std::array<std::uint16_t, 29> DeflateLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint16_t, 29> DeflateLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance codes 0 to 29: the shortest distance of each and its extra bits.
inline constexpr std::array<std::uint32_t, 30> DeflateDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint16_t, 30> DeflateDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header sends the code-length code lengths.
inline constexpr std::array<std::uint8_t, 19> DeflateCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// The fixed literal/length code (288 symbols) gives symbol s this length; every fixed distance
// code (30 symbols) has 5 bits.
constexpr std::uint8_t FixedLiteralLength(int symbol) {
  return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
inline constexpr std::uint8_t FixedDistanceLength = 5;

// The length codes 257 to 287 in the form the engine's table builder takes: base and extra bits
// per code, the two codes that never occur (286, 287) with base 0 and the given extra-bit count
// (the builder's mark of an invalid code).
struct BuilderLengthCodes {
  std::array<std::uint16_t, 31> base{};
  std::array<std::uint16_t, 31> extra{};
};
constexpr BuilderLengthCodes LengthCodesForBuilder(std::uint16_t invalidMark) {
  BuilderLengthCodes codes;
  for (std::size_t i = 0; i < DeflateLengthBase.size(); ++i) {
    codes.base[i] = DeflateLengthBase[i];
    codes.extra[i] = DeflateLengthExtra[i];
  }
  codes.extra[29] = invalidMark;
  codes.extra[30] = invalidMark;
  return codes;
}

}  // namespace zqtest
