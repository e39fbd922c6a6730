// Shared set-up of the explode tests: imploded entries written into one-entry archives and
// extracted through the engine's driver, into memory or through the CRC only.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/implode_encoder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "unzip/engine_state.h"
#include "unzip/unzip.h"

namespace zqtest {

struct ExtractResult {
  std::int32_t status = StatusOk;
  Bytes output;  // what reached the memory target
};

inline ::std::ostream& operator<<(::std::ostream& os, const ImplodeVariant& variant) {
  return os << ImplodeVariantName(variant);
}

class ExplodeTest : public TempFolderTest {
 protected:
  ExplodeTest() {
    UseFileTarget();
    Engine.Busy = false;
  }
  ~ExplodeTest() override { UseFileTarget(); }

  // An entry of method 6 whose data is `imploded` and whose CRC and size come from `content`.
  static ZipEntrySpec ImplodedEntry(const Bytes& imploded, const Bytes& content, ImplodeVariant variant) {
    ZipEntrySpec entry = CompressedEntry("data.bin", MethodImploded, imploded, content);
    entry.flags = ImplodeFlags(variant);
    return entry;
  }

  std::string WriteArchive(const ZipEntrySpec& entry, std::uint32_t& headerOffset) {
    const BuiltZip zip = BuildZip({entry});
    headerOffset = zip.headerOffsets[0];
    // A new name each time: replacing an existing file is slow on some file systems.
    const std::string path = PathOf("archive" + std::to_string(++archives_) + ".zip");
    WriteFileBytes(path, zip.bytes);
    return path;
  }

  // Extracts the entry into a memory target of `capacity` bytes.
  ExtractResult ExtractToMemory(const ZipEntrySpec& entry, std::size_t capacity) {
    std::uint32_t offset = 0;
    const std::string archive = WriteArchive(entry, offset);
    ExtractResult result;
    result.output.assign(capacity, 0);
    UseMemoryTarget(result.output.data(), static_cast<std::int32_t>(capacity));
    result.status = ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(offset), nullptr, 0);
    result.output.resize(static_cast<std::size_t>(MemoryTargetWritten()));
    UseFileTarget();
    return result;
  }

  ExtractResult ExtractToMemory(const ZipEntrySpec& entry) {
    return ExtractToMemory(entry, entry.uncompressedSize);
  }

  std::int32_t ExtractTestOnly(const ZipEntrySpec& entry) {
    std::uint32_t offset = 0;
    const std::string archive = WriteArchive(entry, offset);
    UseTestOnlyTarget();
    // The test-only target still creates (an empty) output file.
    const std::string output = PathOf("tested.bin");
    const std::int32_t status =
        ExtractZipEntry(archive.c_str(), output.c_str(), 0, static_cast<std::int32_t>(offset), nullptr, 0);
    UseFileTarget();
    return status;
  }

 private:
  int archives_ = 0;
};

}  // namespace zqtest
