// What the fuzz targets of the decoders share. An input that begins with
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
#include "tests/support/zip_builder.h"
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

// A one-entry archive, its local records alone (nothing follows the data, so an input that claims
// more data than it holds runs out), for an entry named "f" of the given method whose local
// header gives compressedSize as its compressed size.
inline std::vector<std::uint8_t> LocalEntry(std::uint16_t method, std::uint32_t crc, std::uint32_t compressedSize,
                                            std::uint32_t uncompressedSize, const std::uint8_t* data,
                                            std::size_t size) {
  zqtest::ZipEntrySpec entry;
  entry.name = "f";
  entry.method = method;
  entry.data.assign(data, data + size);
  entry.crc = crc;
  entry.uncompressedSize = uncompressedSize;
  zqtest::BuiltZip zip = zqtest::BuildZip({entry});
  zqtest::PatchLocalHeader(zip, 0, zqtest::LocalField::CompressedSize, compressedSize);
  return zqtest::LocalRecords(zip);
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
