// Fuzzes the inflate decoder (method 8). An input that begins with "PK\3\4" is taken as a whole
// archive: it is listed, and every entry is extracted through the CRC only and into a small memory
// target. Any other input becomes the data of one deflated entry behind a local header made here:
//   byte 0, bit 0:  sizes deferred to a data descriptor (size fields 0, flag bit 3), which the
//                   decoder's end position must then be read from;
//   byte 0, bit 1:  a compressed-size field shorter than the data (by byte 1), so that the input
//                   runs out before the data does;
//   the rest:       the entry's data.
// The decoder must never read or write outside its buffers (ASan) and always return a status.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/legacy_fuzz.h"

namespace {

std::vector<std::uint8_t> DeflatedEntry(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const std::uint8_t shortBy = size > 1 ? data[1] : 0;
  const std::size_t skip = size < 2 ? size : 2;
  data += skip;
  size -= skip;
  const bool deferred = (choice & 1) != 0;
  std::uint32_t compressedSize = static_cast<std::uint32_t>(size);
  if ((choice & 2) != 0) compressedSize = compressedSize > shortBy ? compressedSize - shortBy : 0;

  std::vector<std::uint8_t> out;
  legacyfuzz::PutLe(out, 0x04034B50, 4);
  legacyfuzz::PutLe(out, 20, 2);                   // version needed
  legacyfuzz::PutLe(out, deferred ? 0x0008 : 0, 2);  // flags
  legacyfuzz::PutLe(out, MethodDeflated, 2);
  legacyfuzz::PutLe(out, 0x5A8F6C2E, 4);  // time and date
  legacyfuzz::PutLe(out, deferred ? 0 : 0x12345678, 4);
  legacyfuzz::PutLe(out, deferred ? 0 : compressedSize, 4);
  legacyfuzz::PutLe(out, deferred ? 0 : 1000, 4);
  legacyfuzz::PutLe(out, 1, 2);  // name length
  legacyfuzz::PutLe(out, 0, 2);  // extra length
  out.push_back('f');
  out.insert(out.end(), data, data + size);
  if (deferred) {
    legacyfuzz::PutLe(out, 0x08074B50, 4);
    legacyfuzz::PutLe(out, 0x12345678, 4);
    legacyfuzz::PutLe(out, compressedSize, 4);
    legacyfuzz::PutLe(out, 1000, 4);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return legacyfuzz::RunInput("fuzz_inflate", data, size, DeflatedEntry);
}
