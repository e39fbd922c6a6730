// Fuzzes the shrink decoder (method 1). A raw input becomes a shrunk entry: its first byte, when
// odd, makes the header claim 64 more compressed bytes than the data holds (the input then runs
// out: the decode must still end); the next four bytes are the CRC field; the rest is the
// compressed data. Whole archives ("PK\3\4" first) are listed and extracted.
#include "tests/fuzz/legacy_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return legacyfuzz::RunInput("fuzz_unshrink", data, size, [](const std::uint8_t* in, std::size_t n) {
    std::uint8_t head[5] = {};
    std::memcpy(head, in, n < sizeof head ? n : sizeof head);
    const std::size_t skip = n < 5 ? n : 5;
    const std::uint32_t crc = static_cast<std::uint32_t>(head[1] | head[2] << 8 | head[3] << 16) |
                              static_cast<std::uint32_t>(head[4]) << 24;
    const auto compressed = static_cast<std::uint32_t>(n - skip) + ((head[0] & 1) != 0 ? 64u : 0u);
    return legacyfuzz::LocalEntry(MethodShrunk, crc, compressed, 0, in + skip, n - skip);
  });
}
