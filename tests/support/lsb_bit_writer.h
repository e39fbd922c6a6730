// Packs bit fields least significant bit first, bytes in order: the bit order of the ZIP
// compression methods. For the test-only encoders.
#pragma once

#include <cstdint>

#include "tests/support/bytes.h"

namespace zqtest {

class LsbBitWriter {
 public:
  // Appends the low bits of value (bits <= 32).
  void Put(std::uint32_t value, int bits) {
    if (bits < 32) value &= (1u << bits) - 1u;
    buffer_ |= static_cast<std::uint64_t>(value) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      count_ -= 8;
    }
  }
  std::size_t BitCount() const { return out_.size() * 8 + static_cast<std::size_t>(count_); }
  // The bytes written, the last one padded with zero bits.
  Bytes Finish() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(buffer_));
    buffer_ = 0;
    count_ = 0;
    return out_;
  }

 private:
  Bytes out_;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

}  // namespace zqtest
