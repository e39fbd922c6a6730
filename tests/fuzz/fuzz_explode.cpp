// Fuzzes the explode decoder (method 6). An input that begins with "PK\3\4" is taken as a whole
// archive: it is listed, and every entry is extracted through the CRC only and into a small memory
// target. Any other input becomes the data of one imploded entry behind a local header made here:
//   byte 0, bits 0 and 1: the variant (general purpose flag bits 1 and 2);
//   byte 0, bit 2:        a compressed-size field above 200000 (the wider distance tables);
//   byte 0, bit 3:        sizes deferred to a data descriptor (size fields 0, flag bit 3);
//   bytes 1 to 3:         the uncompressed size (at most 2^20 - 1);
//   bytes 4 to 7:         the CRC field;
//   the rest:             the entry's data.
// The decoder must never read or write outside its buffers (ASan) and always return a status.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/legacy_fuzz.h"
#include "tests/support/zip_builder.h"
#include "unzip/unzip.h"

namespace {

constexpr std::size_t HeadBytes = 8;

// A one-entry archive around a raw input.
std::vector<std::uint8_t> WrapRawInput(const std::uint8_t* in, std::size_t n) {
  std::uint8_t head[HeadBytes] = {};
  std::memcpy(head, in, n < HeadBytes ? n : HeadBytes);
  const std::size_t skip = n < HeadBytes ? n : HeadBytes;
  zqtest::ZipEntrySpec entry;
  entry.name = "f";
  entry.method = MethodImploded;
  entry.flags = static_cast<std::uint16_t>((head[0] & 3) << 1);
  entry.dataDescriptor = (head[0] & 8) != 0;
  entry.uncompressedSize = (head[1] | head[2] << 8 | head[3] << 16) & 0xFFFFFu;
  entry.crc = static_cast<std::uint32_t>(head[4] | head[5] << 8 | head[6] << 16) | static_cast<std::uint32_t>(head[7]) << 24;
  entry.data.assign(in + skip, in + n);
  zqtest::BuiltZip zip = zqtest::BuildZip({entry});
  if (!entry.dataDescriptor && (head[0] & 4) != 0) {
    zqtest::PatchLocalHeader(zip, 0, zqtest::LocalField::CompressedSize,
                             static_cast<std::uint32_t>(entry.data.size()) + 200001u);
  }
  return zqtest::LocalRecords(zip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return legacyfuzz::RunInput("fuzz_explode", data, size, WrapRawInput);
}
