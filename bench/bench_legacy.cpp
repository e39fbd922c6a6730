// Decoding speed of the legacy methods: unshrink (method 1) and unreduce with each compression
// factor (methods 2 to 5), beside the stored copy of the same data as the upper bound. Every
// entry runs through ExtractZipEntry with the test-only target (CRC-32, no output), so the figures
// include the driver, the bit input and the CRC. The archives are made at start-up with the
// test-only encoders, from 4 MiB of text-like sample data and of random bytes.
//
// Two extra modes serve bench/compare-shrink, which times the engine against 7-Zip:
//   bench_legacy --make-shrunk INPUT OUTPUT.zip   writes INPUT as one shrunk entry
//   bench_legacy --test ARCHIVE.zip               extracts every entry through the CRC only
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/entry_bench.h"
#include "platform/platform.h"
#include "tests/support/reduce_encoder.h"
#include "tests/support/shrink_encoder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "unzip/unzip.h"

namespace {

using zqtest::Bytes;

// The one-entry archive of a method (0 stored, 1 shrunk, 2 to 5 reduced) over a data kind.
const entrybench::Archive& ArchiveFor(std::uint16_t method, const std::string& kind) {
  return entrybench::ArchiveOnce(kind + "-m" + std::to_string(method) + ".zip", [&] {
    const Bytes& content = entrybench::Data(kind, 7);
    Bytes compressed;
    if (method == 0) {
      compressed = content;
    } else if (method == 1) {
      compressed = zqtest::ShrinkCompress(content);
    } else {
      compressed = zqtest::ReduceCompress(content, {.factor = method - 1});
    }
    return zqtest::CompressedEntry("data", method, compressed, content);
  });
}

void Decode(benchmark::State& state, std::uint16_t method, const std::string& kind) {
  entrybench::DecodeArchive(state, ArchiveFor(method, kind));
}

int MakeShrunk(const char* input, const char* output) {
  const Bytes content = zqtest::ReadFileBytes(plat::NativeToProgramPath(input));
  zqtest::ShrinkStats stats;
  const Bytes compressed = zqtest::ShrinkCompress(content, {}, &stats);
  zqtest::WriteFileBytes(plat::NativeToProgramPath(output),
                         zqtest::BuildZip({zqtest::CompressedEntry("data", 1, compressed, content)}).bytes);
  std::printf("%zu -> %zu bytes, %zu partial clears, %d-bit codes at most\n", content.size(), compressed.size(),
              stats.clears, stats.largestCodeSize);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-shrunk") == 0) return MakeShrunk(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--test") == 0) return entrybench::TestArchive(argv[2]);

  for (const char* kind : {"sample", "random"}) {
    const std::string k = kind;
    benchmark::RegisterBenchmark(("Stored/" + k).c_str(), [k](benchmark::State& s) { Decode(s, 0, k); });
    benchmark::RegisterBenchmark(("Unshrink/" + k).c_str(), [k](benchmark::State& s) { Decode(s, 1, k); });
    for (std::uint16_t factor = 1; factor <= 4; ++factor) {
      benchmark::RegisterBenchmark(("Unreduce" + std::to_string(factor) + "/" + k).c_str(),
                                   [k, factor](benchmark::State& s) { Decode(s, static_cast<std::uint16_t>(1 + factor), k); });
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
