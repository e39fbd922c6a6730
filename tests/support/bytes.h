// Byte strings for tests, fuzz targets and benchmarks: the Bytes type, little-endian writers for
// hand-made records, and deterministic data to compress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqtest {

using Bytes = std::vector<std::uint8_t>;

// Bytes of a string.
Bytes ToBytes(const std::string& text);

// Little-endian writers, appending to out.
void PutU16(Bytes& out, std::uint16_t value);
void PutU32(Bytes& out, std::uint32_t value);

// Deterministic test data: a mix of text-like runs, repeats and noise.
Bytes SampleData(std::size_t size, std::uint32_t seed);
// Deterministic noise.
Bytes RandomBytes(std::size_t size, std::uint32_t seed);

}  // namespace zqtest
