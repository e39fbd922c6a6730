/*
 * Builds the inputs of the one-entry benchmarks and runs the engine over them. Data and
 * ArchiveOnce each keep a function-local static map, so a data set or archive is made at most once
 * per process however many benchmarks ask for it. DecodeArchive and TestArchive switch the engine
 * to its test-only target before extracting, and DecodeArchive switches back to the file target
 * when its loop ends.
 */
#include "bench/entry_bench.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/platform.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

namespace entrybench {

// The key joins kind and seed, as in "random/7"; any kind other than "random" gives sample data.
// The returned reference stays valid because std::map never moves its elements when others are
// inserted.
const zqtest::Bytes& Data(const std::string& kind, std::uint32_t seed) {
  static std::map<std::string, zqtest::Bytes> cache;
  const std::string key = kind + "/" + std::to_string(seed);
  auto it = cache.find(key);
  if (it == cache.end()) {
    it = cache.emplace(key, kind == "random" ? zqtest::RandomBytes(DataSize, seed) : zqtest::SampleData(DataSize, seed))
             .first;
  }
  return it->second;
}

// Cached by name alone: a later call with the same name returns the first archive and never calls
// make again. The static folder lives until program exit, so every returned path stays usable.
const Archive& ArchiveOnce(const std::string& name, const std::function<zqtest::ZipEntrySpec()>& make) {
  static zqtest::TempFolder folder;
  static std::map<std::string, Archive> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  const zqtest::ZipEntrySpec entry = make();
  // compressedSize is the size of the spec's data bytes, which DecodeArchive divides by DataSize
  // for the ratio.
  Archive archive{folder / name, entry.data.size()};
  zqtest::WriteFileBytes(archive.path, zqtest::BuildZip({entry}).bytes);
  return cache.emplace(name, archive).first->second;
}

void DecodeArchive(benchmark::State& state, const Archive& archive) {
  UseTestOnlyTargetWithoutFile();
  for (auto _ : state) {
    // Header offset 0: the archive's only entry has its local header at the start of the file.
    const std::int32_t status = ExtractZipEntry(archive.path.c_str(), "", 0, 0, nullptr, 0);
    if (status != StatusOk) {
      state.SkipWithError(StatusText(status).c_str());
      break;
    }
  }
  UseFileTarget();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(DataSize));
  // For example, 1 MiB of entry data over the 4 MiB of DataSize gives a ratio of 0.25.
  state.counters["ratio"] = static_cast<double>(archive.compressedSize) / static_cast<double>(DataSize);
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
      std::printf("%s: %s\n", listing.Name, StatusText(status).c_str());
    }
  }
  CloseZipListing(listing);
  // An archive that lists no entries, or is no archive, also gives 1.
  return entries > 0 && failed == 0 ? 0 : 1;
}

}  // namespace entrybench
