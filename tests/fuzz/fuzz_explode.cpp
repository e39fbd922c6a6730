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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_input.h"
#include "unzip/engine_state.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

namespace {

constexpr std::size_t MaxInput = 1 << 20;
constexpr int MaxEntries = 64;
constexpr std::int32_t SmallCapacity = 4096;
constexpr std::size_t HeadBytes = 8;

void Check(std::int32_t status) {
  if (status < StatusOk || status > StatusEncrypted) std::abort();
  if (Engine.Busy || Engine.Window != nullptr) std::abort();
}

void ExtractBothWays(std::uint32_t offset) {
  static std::uint8_t memory[SmallCapacity];
  const char* archive = fuzzinput::InputPath("fuzz_explode").c_str();
  UseTestOnlyTargetWithoutFile();
  Check(ExtractZipEntry(archive, "", 0, static_cast<std::int32_t>(offset), nullptr, 0));
  UseMemoryTarget(memory, SmallCapacity);
  Check(ExtractZipEntry(archive, "", 0, static_cast<std::int32_t>(offset), nullptr, 0));
  if (MemoryTargetWritten() < 0 || MemoryTargetWritten() > SmallCapacity) std::abort();
  UseFileTarget();
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A one-entry archive around a raw input (ZIP format note 4.3.7 and 4.3.9).
std::vector<std::uint8_t> WrapRawInput(const std::uint8_t* in, std::size_t n) {
  std::uint8_t head[HeadBytes] = {};
  std::memcpy(head, in, n < HeadBytes ? n : HeadBytes);
  const std::size_t skip = n < HeadBytes ? n : HeadBytes;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(n - skip);
  const bool deferred = (head[0] & 8) != 0;
  const auto flags = static_cast<std::uint16_t>(((head[0] & 3) << 1) | (deferred ? 0x0008 : 0));
  const std::uint32_t compressedSize = dataSize + ((head[0] & 4) != 0 ? 200001u : 0u);
  const std::uint32_t uncompressedSize = (head[1] | head[2] << 8 | head[3] << 16) & 0xFFFFFu;
  const std::uint32_t crc = static_cast<std::uint32_t>(head[4] | head[5] << 8 | head[6] << 16) |
                            static_cast<std::uint32_t>(head[7]) << 24;
  std::vector<std::uint8_t> out;
  PutLe(out, 0x04034B50, 4);  // local file header signature
  PutLe(out, 10, 2);          // version needed
  PutLe(out, flags, 2);
  PutLe(out, 6, 2);           // method: imploded
  PutLe(out, 0x5A8F6C2E, 4);  // time and date
  PutLe(out, deferred ? 0 : crc, 4);
  PutLe(out, deferred ? 0 : compressedSize, 4);
  PutLe(out, deferred ? 0 : uncompressedSize, 4);
  PutLe(out, 1, 2);  // name length
  PutLe(out, 0, 2);  // extra length
  out.push_back('f');
  out.insert(out.end(), in + skip, in + n);
  if (deferred) {
    PutLe(out, 0x08074B50, 4);  // data descriptor
    PutLe(out, crc, 4);
    PutLe(out, compressedSize, 4);
    PutLe(out, uncompressedSize, 4);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > MaxInput) return 0;
  if (size >= 4 && std::memcmp(data, "PK\3\4", 4) == 0) {
    if (!fuzzinput::WriteInput(fuzzinput::InputPath("fuzz_explode"), data, size)) return 0;
    ZipListing listing;
    std::memset(&listing, 0, sizeof listing);
    std::vector<std::uint32_t> offsets;
    int result = OpenZipListing(fuzzinput::InputPath("fuzz_explode").c_str(), listing);
    while (result == ListingEntry && offsets.size() < MaxEntries) {
      offsets.push_back(listing.HeaderOffset);
      result = NextZipEntry(listing);
    }
    CloseZipListing(listing);
    for (std::uint32_t offset : offsets) ExtractBothWays(offset);
  } else {
    const std::vector<std::uint8_t> archive = WrapRawInput(data, size);
    if (!fuzzinput::WriteInput(fuzzinput::InputPath("fuzz_explode"), archive.data(), archive.size())) return 0;
    ExtractBothWays(0);
  }
  plat::FileErase(fuzzinput::InputPath("fuzz_explode").c_str());
  return 0;
}
