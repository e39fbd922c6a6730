// Shared set-up of the tests of the reduce and shrink decoders: entries written into one-entry
// archives and extracted through the engine's driver into memory, or decoded directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "tests/unzip/engine_fixture.h"
#include "unzip/engine_state.h"
#include "unzip/unzip.h"

namespace zqtest {

struct ExtractResult {
  std::int32_t status = StatusOk;
  Bytes output;  // what reached the memory target
};

class LegacyTest : public EngineTest {
 protected:
  // Extracts the first entry of zip into a memory target of capacity bytes.
  ExtractResult ExtractToMemory(const BuiltZip& zip, std::size_t capacity) {
    const std::string archive = WriteArchive(zip);
    ExtractResult result;
    result.output.assign(capacity + 1, 0);  // + 1: a zero capacity still has an address
    UseMemoryTarget(result.output.data(), static_cast<std::int32_t>(capacity));
    result.status = ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(zip.headerOffsets[0]), nullptr, 0);
    result.output.resize(static_cast<std::size_t>(MemoryTargetWritten()));
    UseFileTarget();
    return result;
  }

  ExtractResult ExtractToMemory(const ZipEntrySpec& entry) {
    return ExtractToMemory(BuildZip({entry}), entry.uncompressedSize);
  }

  // Runs a decoder directly on data (as the driver leaves the engine before it), with a window of
  // the test's own that stays readable afterwards. The output goes to a memory target of capacity
  // bytes, collected in Output().
  template <typename Decoder>
  std::int32_t DecodeDirectly(const Bytes& data, std::int32_t uncompressedSize, std::size_t capacity, Decoder decoder) {
    FeedInput(data, static_cast<std::int32_t>(data.size()));
    Engine.UncompressedSize = uncompressedSize;
    window_.assign(WindowSize, 0);
    Engine.Window = window_.data();
    output_.assign(capacity + 1, 0);
    Engine.WriteToMemory = true;
    Engine.TestOnly = false;
    Engine.MemoryTarget = output_.data();
    Engine.MemoryCapacity = static_cast<std::int32_t>(capacity);
    Engine.MemoryWritten = 0;
    Engine.Crc = 0xFFFFFFFFu;
    const std::int32_t status = decoder();
    output_.resize(static_cast<std::size_t>(Engine.MemoryWritten));
    return status;
  }
  const Bytes& Output() const { return output_; }

  ~LegacyTest() override {
    if (Engine.Window == window_.data()) Engine.Window = nullptr;
  }

 private:
  Bytes window_;
  Bytes output_;
};

}  // namespace zqtest
