// What the fuzz targets of the reduce and shrink decoders share. An input that begins with
// "PK\3\4" is taken as a whole archive: it is listed, and every entry is extracted through the
// CRC only and into a small memory target. Any other input becomes the data of one entry of the
// target's method, behind a local header made here, and is extracted the same two ways.
#pragma once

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

namespace legacyfuzz {

inline constexpr std::size_t MaxInput = 1 << 20;
inline constexpr int MaxEntries = 64;
inline constexpr std::int32_t SmallCapacity = 4096;

using fuzzinput::InputPath;
using fuzzinput::WriteInput;

inline void CheckStatus(std::int32_t status) {
  if (status < StatusOk || status > StatusEncrypted) std::abort();  // never busy: nothing runs
  if (Engine.Busy || Engine.Window != nullptr) std::abort();
}

// Extracts the entry at offset through the CRC only, then into a memory target of SmallCapacity.
inline void ExtractBothWays(const std::string& archive, std::uint32_t offset) {
  static std::uint8_t memory[SmallCapacity];
  UseTestOnlyTargetWithoutFile();
  CheckStatus(ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(offset), nullptr, 0));
  UseMemoryTarget(memory, SmallCapacity);
  CheckStatus(ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(offset), nullptr, 0));
  if (MemoryTargetWritten() < 0 || MemoryTargetWritten() > SmallCapacity) std::abort();
  UseFileTarget();
}

inline void ExtractListedEntries(const std::string& archive) {
  ZipListing listing;
  std::memset(&listing, 0, sizeof listing);
  std::vector<std::uint32_t> offsets;
  int result = OpenZipListing(archive.c_str(), listing);
  while (result == ListingEntry && offsets.size() < MaxEntries) {
    offsets.push_back(listing.HeaderOffset);
    result = NextZipEntry(listing);
  }
  CloseZipListing(listing);
  for (std::uint32_t offset : offsets) ExtractBothWays(archive, offset);
}

inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A local header (ZIP format note 4.3.7) for an entry named "f" whose data follows.
inline std::vector<std::uint8_t> LocalEntry(std::uint16_t method, std::uint32_t crc, std::uint32_t compressedSize,
                                            std::uint32_t uncompressedSize, const std::uint8_t* data,
                                            std::size_t size) {
  std::vector<std::uint8_t> out;
  PutLe(out, 0x04034B50, 4);
  PutLe(out, 10, 2);  // version needed
  PutLe(out, 0, 2);   // flags
  PutLe(out, method, 2);
  PutLe(out, 0x5A8F6C2E, 4);  // time and date
  PutLe(out, crc, 4);
  PutLe(out, compressedSize, 4);
  PutLe(out, uncompressedSize, 4);
  PutLe(out, 1, 2);  // name length
  PutLe(out, 0, 2);  // extra length
  out.push_back('f');
  out.insert(out.end(), data, data + size);
  return out;
}

// Runs one fuzz input; wrap makes the single-entry archive of a raw input.
template <typename Wrap>
int RunInput(const char* target, const std::uint8_t* data, std::size_t size, Wrap wrap) {
  if (size > MaxInput) return 0;
  const std::string& path = InputPath(target);
  if (size >= 4 && std::memcmp(data, "PK\3\4", 4) == 0) {
    if (!WriteInput(path, data, size)) return 0;
    ExtractListedEntries(path);
  } else {
    const std::vector<std::uint8_t> archive = wrap(data, size);
    if (!WriteInput(path, archive.data(), archive.size())) return 0;
    ExtractBothWays(path, 0);
  }
  plat::FileErase(path.c_str());
  return 0;
}

}  // namespace legacyfuzz
