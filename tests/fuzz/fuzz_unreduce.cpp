// Fuzzes the reduce decoder (methods 2 to 5). A raw input becomes a reduced entry: the low two bits
// of its first byte choose the factor, the next three bytes give the uncompressed size (at most
// 2^20), the rest is the compressed data. The CRC field is the same bytes' value, so that an input
// can also make an entry that checks. Whole archives ("PK\3\4" first) are listed and extracted.
#include "tests/fuzz/legacy_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return legacyfuzz::RunInput("fuzz_unreduce", data, size, [](const std::uint8_t* in, std::size_t n) {
    std::uint8_t head[8] = {};
    std::memcpy(head, in, n < sizeof head ? n : sizeof head);
    const std::size_t skip = n < 8 ? n : 8;
    const auto method = static_cast<std::uint16_t>(MethodReduced1 + (head[0] & 3));
    const std::uint32_t usize = (head[1] | head[2] << 8 | head[3] << 16) & 0xFFFFF;
    const std::uint32_t crc = static_cast<std::uint32_t>(head[4] | head[5] << 8 | head[6] << 16) |
                              static_cast<std::uint32_t>(head[7]) << 24;
    return legacyfuzz::LocalEntry(method, crc, static_cast<std::uint32_t>(n - skip), usize, in + skip, n - skip);
  });
}
