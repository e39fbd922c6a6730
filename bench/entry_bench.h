// What the benchmarks of one-entry archives share (bench_explode, bench_legacy): their data, the
// archives made once from it with the test-only encoders, the timed extraction, and the --test
// mode their comparison scripts use.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

namespace entrybench {

inline constexpr std::size_t DataSize = 4u << 20;

// DataSize bytes of text-like sample data, or of random bytes for the kind "random"; made once.
const zqtest::Bytes& Data(const std::string& kind, std::uint32_t seed);

struct Archive {
  std::string path;
  std::size_t compressedSize = 0;
};

// The one-entry archive called name, written into a temporary folder from make() the first time.
const Archive& ArchiveOnce(const std::string& name, const std::function<zqtest::ZipEntrySpec()>& make);

// Extracts the archive's entry once per iteration with the test-only target (driver, bit input,
// decoder and CRC); reports DataSize bytes per iteration and the compression ratio.
void DecodeArchive(benchmark::State& state, const Archive& archive);

// Extracts every entry of the archive at path through the CRC, naming each one that fails;
// 0 when there are entries and all pass.
int TestArchive(const char* path);

}  // namespace entrybench
