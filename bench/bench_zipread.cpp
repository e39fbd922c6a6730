// Listing speed: the end-record search plus the walk over a central directory held whole
// (below 64000 bytes) and one walked through refills of the 64000-byte buffer. The archives are
// made by the test support library's builder in a temporary folder once; each iteration lists one
// completely.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "zipread/zipread.h"

namespace {

// entries empty stored entries with names of 20 to 80 bytes, written into a temporary folder that
// lasts as long as the program.
std::string WriteArchive(int entries) {
  static const zqtest::TempFolder folder;
  std::vector<zqtest::ZipEntrySpec> specs;
  for (int i = 0; i < entries; ++i) {
    const std::string name = "folder" + std::to_string(i % 13) + "/" + std::string(10 + i % 60, 'f') + ".dat";
    zqtest::ZipEntrySpec entry = zqtest::StoredEntry(name, {});
    entry.dosDateTime = 0;
    entry.externalAttributes = 0x20;
    specs.push_back(std::move(entry));
  }
  const std::string path = folder / ("bench_zipread-" + std::to_string(entries) + ".zip");
  zqtest::WriteFileBytes(path, zqtest::BuildZip(specs).bytes);
  return path;
}

void BM_ListArchive(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string path = WriteArchive(entries);
  std::int64_t listed = 0;
  bool refilled = false;
  for (auto _ : state) {
    ZipListing listing;
    std::memset(&listing, 0, sizeof listing);
    int result = OpenZipListing(path.c_str(), listing);
    refilled = listing.BufferLength == LargeModeBufferLength;
    int count = 0;
    while (result == ListingEntry) {
      ++count;
      benchmark::DoNotOptimize(listing.Name[0]);
      result = NextZipEntry(listing);
    }
    CloseZipListing(listing);
    if (count != entries) state.SkipWithError("listing incomplete");
    listed += count;
  }
  state.SetItemsProcessed(listed);
  state.counters["refilled"] = refilled ? 1 : 0;  // 0: the directory was held whole
  zqtest::RemoveTree(path);
}

// 100 and 400 entries stay below 64000 directory bytes; 2000 and 50000 are refilled.
BENCHMARK(BM_ListArchive)->Arg(100)->Arg(400)->Arg(2000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
