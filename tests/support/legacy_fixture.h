// Shared set-up of the tests of the reduce and shrink decoders: entries written into one-entry
// archives and extracted through the engine's driver into memory, and the conformance corpus's
// entries of a given method.
#pragma once

#include <cctype>
#include <cstdint>
#include <sstream>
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

// The program's path form of a host path (the POSIX backend maps drive Z: to "/").
inline std::string ProgramPath(const std::string& hostPath) {
  std::string path = hostPath;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path[0] == '\\' ? "Z:" + path : path;
}

// An entry of the conformance corpus as EXPECTED.tsv records it.
struct CorpusEntry {
  std::string archive;
  std::size_t index = 0;  // in central-directory order
  std::uint16_t method = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
};

// The corpus entries with status "ok" whose method is in [firstMethod, lastMethod].
inline std::vector<CorpusEntry> CorpusEntries(std::uint16_t firstMethod, std::uint16_t lastMethod,
                                              const std::string& corpusDir) {
  std::vector<CorpusEntry> entries;
  const Bytes bytes = ReadFileBytes(ProgramPath(corpusDir + "/EXPECTED.tsv"));
  std::stringstream tsv(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(tsv, line);  // header
  while (std::getline(tsv, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    std::string field;
    while (std::getline(row, field, '\t')) fields.push_back(field);
    if (fields.size() < 9 || fields[8] != "ok") continue;
    const auto method = static_cast<std::uint16_t>(std::stoul(fields[3]));
    if (method < firstMethod || method > lastMethod) continue;
    entries.push_back({fields[0], std::stoul(fields[1]), method, static_cast<std::uint32_t>(std::stoul(fields[6])),
                       static_cast<std::uint32_t>(std::stoul(fields[7], nullptr, 16))});
  }
  return entries;
}

// A readable test name from an archive name and an index.
inline std::string CorpusTestName(const CorpusEntry& entry) {
  std::string name;
  for (char c : entry.archive) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(entry.index);
}

}  // namespace zqtest
