// Shared set-up of the inflate tests: deflate data written as the data of a one-entry archive and
// extracted through the engine's driver (memory target or CRC only), and, for tests that call the
// decoder's parts directly, the engine state set up as the driver leaves it before a decoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "unzip/engine_state.h"
#include "unzip/unzip.h"

namespace zqtest {

struct ExtractResult {
  std::int32_t status = StatusOk;
  Bytes output;  // what reached the memory target
};

class InflateTest : public TempFolderTest {
 protected:
  InflateTest() {
    UseFileTarget();
    Engine.Busy = false;
  }
  ~InflateTest() override {
    plat::FileClose(Engine.ArchiveFile);
    delete[] ownWindow_;
    if (Engine.Window == ownWindow_) Engine.Window = nullptr;
    UseFileTarget();
  }

  // An entry of method 8 whose data is `deflated`; CRC and size from `content`.
  static ZipEntrySpec DeflatedEntry(const Bytes& deflated, const Bytes& content) {
    return CompressedEntry("data.bin", MethodDeflated, deflated, content);
  }

  std::string WriteArchive(const std::vector<ZipEntrySpec>& entries, std::vector<std::uint32_t>& offsets) {
    const BuiltZip zip = BuildZip(entries);
    offsets = zip.headerOffsets;
    // A new name each time: replacing an existing file is slow on some file systems.
    const std::string path = PathOf("archive" + std::to_string(++archives_) + ".zip");
    WriteFileBytes(path, zip.bytes);
    return path;
  }

  ExtractResult ExtractToMemory(const ZipEntrySpec& entry, std::size_t capacity) {
    std::vector<std::uint32_t> offsets;
    const std::string archive = WriteArchive({entry}, offsets);
    ExtractResult result;
    result.output.assign(capacity, 0);
    UseMemoryTarget(result.output.data(), static_cast<std::int32_t>(capacity));
    result.status = ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(offsets[0]), nullptr, 0);
    result.output.resize(static_cast<std::size_t>(MemoryTargetWritten()));
    UseFileTarget();
    return result;
  }

  ExtractResult ExtractToMemory(const ZipEntrySpec& entry) { return ExtractToMemory(entry, entry.uncompressedSize); }

  std::int32_t ExtractTestOnly(const ZipEntrySpec& entry) {
    std::vector<std::uint32_t> offsets;
    const std::string archive = WriteArchive({entry}, offsets);
    UseTestOnlyTarget();
    const std::string output = PathOf("tested.bin");  // created empty by the test-only target
    const std::int32_t status =
        ExtractZipEntry(archive.c_str(), output.c_str(), 0, static_cast<std::int32_t>(offsets[0]), nullptr, 0);
    UseFileTarget();
    return status;
  }

  // The engine as the driver leaves it before a decoder runs: `data` in a file as the archive,
  // read from its start, the given compressed size, a fresh zero-filled window, the CRC-only
  // target, the CRC register preset, the bit input reset.
  void SetUpDecoder(const Bytes& data, std::int32_t compressedSize) {
    const std::string path = PathOf("input" + std::to_string(++inputs_) + ".bin");
    WriteFileBytes(path, data);
    plat::FileClose(Engine.ArchiveFile);
    ASSERT_EQ(plat::FileOpenRead(path.c_str(), Engine.ArchiveFile), 0u);
    if (ownWindow_ == nullptr) ownWindow_ = new std::uint8_t[WindowSize];
    std::fill(ownWindow_, ownWindow_ + WindowSize, std::uint8_t{0});
    Engine.Window = ownWindow_;
    Engine.CompressedSize = compressedSize;
    Engine.BytesRead = 0;
    Engine.InputExhausted = false;
    Engine.AbortRequested = false;
    Engine.LastPercent = 0;
    Engine.NotifyWindow = nullptr;
    Engine.NotifyId = 0;
    Engine.Crc = 0xFFFFFFFFu;
    UseTestOnlyTarget();
    ResetInput();
  }

 private:
  int archives_ = 0;
  int inputs_ = 0;
  std::uint8_t* ownWindow_ = nullptr;
};

}  // namespace zqtest
