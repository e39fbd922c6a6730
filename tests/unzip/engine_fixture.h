// Shared set-up for the engine's own tests: a fresh temporary folder, the engine's settings back to
// the file target, and helpers that put bytes behind the bit input.
#pragma once

#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "unzip/engine_state.h"
#include "unzip/unzip.h"

namespace zqtest {

class EngineTest : public TempFolderTest {
 protected:
  EngineTest() {
    UseFileTarget();
    Engine.Busy = false;
  }
  ~EngineTest() override {
    plat::FileClose(Engine.ArchiveFile);
    UseFileTarget();
    Engine.NotifyWindow = nullptr;
    Engine.NotifyId = 0;
  }

  // Writes data to a file and makes it the engine's input, as the driver leaves it before a decoder.
  void FeedInput(const Bytes& data, std::int32_t compressedSize) {
    const std::string path = PathOf("input.bin");
    WriteFileBytes(path, data);
    plat::FileClose(Engine.ArchiveFile);
    ASSERT_EQ(plat::FileOpenRead(path.c_str(), Engine.ArchiveFile), 0u);
    Engine.CompressedSize = compressedSize;
    Engine.WideEntry = false;
    Engine.BytesRead = 0;
    Engine.InputExhausted = false;
    Engine.AbortRequested = false;
    Engine.LastPercent = 0;
    Engine.NotifyWindow = nullptr;
    Engine.NotifyId = 0;
    ResetInput();
  }

  // Writes an archive into the test's folder and returns its path.
  std::string WriteArchive(const BuiltZip& zip, const std::string& name = "archive.zip") {
    const std::string path = PathOf(name);
    WriteFileBytes(path, zip.bytes);
    return path;
  }
};

}  // namespace zqtest
