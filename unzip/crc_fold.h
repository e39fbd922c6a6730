// CRC-32 by carry-less multiplication, where the processor has it.
//
// The data is folded 64 bytes at a time into four 128-bit lanes and then into one: each step
// multiplies what is held by x^D mod P (D the distance it moves forward) and adds the next data,
// which keeps the remainder modulo the polynomial P unchanged. What is left is 16 bytes whose
// CRC-32 from register 0 equals that of the whole data from the given register.
#pragma once

#include <cstddef>
#include <cstdint>

// The fewest bytes FoldCrc32 takes; shorter data is not worth the set-up.
inline constexpr std::size_t FoldCrcMinimum = 64;

// Folds count bytes (a multiple of 16, at least FoldCrcMinimum) into the 16 bytes of folded, with
// the register crc added into the first four. False, with nothing done, when the processor lacks
// carry-less multiplication.
bool FoldCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t count, std::uint8_t* folded);
