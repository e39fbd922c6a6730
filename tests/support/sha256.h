// SHA-256 (FIPS 180-4), for comparing extracted content with the corpus' expected digests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtest {

// Lower-case hexadecimal digest of data.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size);
inline std::string Sha256Hex(const std::vector<std::uint8_t>& data) { return Sha256Hex(data.data(), data.size()); }

}  // namespace zqtest
