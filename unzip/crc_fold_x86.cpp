// FoldCrc32 with PCLMULQDQ, chosen at run time (x86 and x86-64).
//
// Layout: the CRC is bit-reflected, so in a 64-bit lane loaded little-endian bit i stands for
// x^(63 - i), and a 128-bit register [lo, hi] (lo first in memory) stands for LO * x^64 + HI.
// The carry-less product of two such 64-bit lanes, read as a 128-bit register, is A * B * x. To
// move a register D bits forward it becomes LO * (x^(D+63) mod P) + HI * (x^(D-1) mod P), times x
// by the product itself: congruent to (LO * x^64 + HI) * x^D, and at most 127 bits wide.
#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include "unzip/crc_fold.h"

namespace {

// x^e mod P for the CRC-32 polynomial P = x^32 + 0x04C11DB7 (plain bit order).
constexpr std::uint32_t PowerModP(int e) {
  std::uint32_t r = 1;  // x^0
  for (int i = 0; i < e; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}

// A remainder (degree below 32) as a reflected 64-bit lane: x^d at bit 63 - d.
constexpr std::uint64_t AsLane(std::uint32_t remainder) {
  std::uint64_t lane = 0;
  for (int d = 0; d < 32; ++d)
    if ((remainder >> d) & 1u) lane |= std::uint64_t{1} << (63 - d);
  return lane;
}

constexpr std::uint64_t Fold512Lo = AsLane(PowerModP(512 + 63));
constexpr std::uint64_t Fold512Hi = AsLane(PowerModP(512 - 1));
constexpr std::uint64_t Fold128Lo = AsLane(PowerModP(128 + 63));
constexpr std::uint64_t Fold128Hi = AsLane(PowerModP(128 - 1));

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i held, __m128i constants, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(held, constants, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(held, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse2"))) void FoldWithPclmul(std::uint32_t crc, const std::uint8_t* data,
                                                           std::size_t count, std::uint8_t* folded) {
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(Fold512Hi), static_cast<long long>(Fold512Lo));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(Fold128Hi), static_cast<long long>(Fold128Lo));
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(data + 16);
  __m128i x2 = Load(data + 32);
  __m128i x3 = Load(data + 48);
  data += 64;
  count -= 64;
  for (; count >= 64; data += 64, count -= 64) {
    x0 = Fold(x0, by512, Load(data));
    x1 = Fold(x1, by512, Load(data + 16));
    x2 = Fold(x2, by512, Load(data + 32));
    x3 = Fold(x3, by512, Load(data + 48));
  }
  x1 = Fold(x0, by128, x1);
  x2 = Fold(x1, by128, x2);
  x3 = Fold(x2, by128, x3);
  for (; count >= 16; data += 16, count -= 16) x3 = Fold(x3, by128, Load(data));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x3);
}

// Whether the processor has PCLMULQDQ and SSE2, asked once. The processor is asked directly rather
// than through the compiler's __builtin_cpu_supports, whose run-time support (a table of every
// feature and model) would be linked into every program for these two bits.
bool HasPclmul() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
  }();
  return has;
}

}  // namespace

bool FoldCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t count, std::uint8_t* folded) {
  if (count < FoldCrcMinimum || count % 16 != 0 || !HasPclmul()) return false;
  FoldWithPclmul(crc, data, count, folded);
  return true;
}
