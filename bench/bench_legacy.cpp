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
#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "tests/support/reduce_encoder.h"
#include "tests/support/shrink_encoder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

namespace {

using zqtest::Bytes;

constexpr std::size_t DataSize = 4u << 20;

const Bytes& Data(const std::string& kind) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(kind);
  if (it == cache.end()) {
    it = cache.emplace(kind, kind == "random" ? zqtest::RandomBytes(DataSize, 7) : zqtest::SampleData(DataSize, 7)).first;
  }
  return it->second;
}

zqtest::TempFolder& Folder() {
  static zqtest::TempFolder folder;
  return folder;
}

// The one-entry archive of a method (0 stored, 1 shrunk, 2 to 5 reduced) over a data kind, made
// once; its path and compressed size.
struct Archive {
  std::string path;
  std::size_t compressedSize = 0;
};

const Archive& ArchiveFor(std::uint16_t method, const std::string& kind) {
  static std::map<std::string, Archive> cache;
  const std::string name = kind + "-m" + std::to_string(method) + ".zip";
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  const Bytes& content = Data(kind);
  Bytes compressed;
  if (method == 0) {
    compressed = content;
  } else if (method == 1) {
    compressed = zqtest::ShrinkCompress(content);
  } else {
    compressed = zqtest::ReduceCompress(content, {.factor = method - 1});
  }
  Archive archive{Folder() / name, compressed.size()};
  zqtest::WriteFileBytes(archive.path, zqtest::BuildZip({zqtest::CompressedEntry("data", method, compressed, content)}).bytes);
  return cache.emplace(name, archive).first->second;
}

void Decode(benchmark::State& state, std::uint16_t method, const std::string& kind) {
  const Archive& archive = ArchiveFor(method, kind);
  UseTestOnlyTargetWithoutFile();
  for (auto _ : state) {
    const std::int32_t status = ExtractZipEntry(archive.path.c_str(), "", 0, 0, nullptr, 0);
    if (status != StatusOk) {
      state.SkipWithError(StatusText(status));
      break;
    }
  }
  UseFileTarget();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(DataSize));
  state.counters["ratio"] = static_cast<double>(archive.compressedSize) / static_cast<double>(DataSize);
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

int TestArchive(const char* path) {
  const std::string archive = plat::NativeToProgramPath(path);
  ZipListing listing;
  std::memset(&listing, 0, sizeof listing);
  int entries = 0;
  int failed = 0;
  UseTestOnlyTargetWithoutFile();
  for (int result = OpenZipListing(archive.c_str(), listing); result == ListingEntry; result = NextZipEntry(listing)) {
    ++entries;
    const std::int32_t status =
        ExtractZipEntry(archive.c_str(), "", 0, static_cast<std::int32_t>(listing.HeaderOffset), nullptr, 0);
    if (status != StatusOk) {
      ++failed;
      std::printf("%s: %s\n", listing.Name, StatusText(status));
    }
  }
  CloseZipListing(listing);
  return entries > 0 && failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-shrunk") == 0) return MakeShrunk(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--test") == 0) return TestArchive(argv[2]);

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
