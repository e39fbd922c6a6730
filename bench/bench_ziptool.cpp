// ziptool's own cost per entry: the test and extract commands run in-process over archives of
// many small stored entries, so that the figures show the listing, the driver's per-entry set-up
// (window, header read, output file, time stamp) and the tool's bookkeeping rather than a decoder.
//
// One extra mode serves bench/compare-peers, which times ziptool against other archivers on the
// same data sets in the legacy methods that only the test-only encoders write:
//   bench_ziptool --make-legacy METHOD STORED.zip OUTPUT.zip
// reads every entry of STORED.zip through the engine (listing, memory target) and writes them to
// OUTPUT.zip compressed with METHOD: shrunk, reduced1 to reduced4, or imploded (8192-byte
// dictionary with a literal tree). Folder entries stay folder entries and empty files stay stored;
// names and times are kept.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/reduce_encoder.h"
#include "tests/support/shrink_encoder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "tools/ziptool.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

namespace {

using zqtest::Bytes;

// --- Per-entry cost ----------------------------------------------------------------------------

struct SmallArchive {
  zqtest::TempFolder folder;
  std::string path;
  explicit SmallArchive(int entries) {
    std::vector<zqtest::ZipEntrySpec> specs;
    for (int i = 0; i < entries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "d%d/f%d.txt", i % 16, i);
      specs.push_back(zqtest::StoredEntry(name, zqtest::SampleData(1024, static_cast<std::uint32_t>(i))));
    }
    path = folder / "small.zip";
    zqtest::WriteFileBytes(path, zqtest::BuildZip(specs).bytes);
  }
};

void BM_ZiptoolTest(benchmark::State& state) {
  const SmallArchive archive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::ostringstream out, err;
    if (ziptool::RunZiptool({"test", "-q", archive.path}, out, err, {}) != ziptool::ExitOk) {
      state.SkipWithError(err.str().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZiptoolTest)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ZiptoolExtract(benchmark::State& state) {
  const SmallArchive archive(static_cast<int>(state.range(0)));
  const std::string target = archive.folder / "out";
  for (auto _ : state) {
    state.PauseTiming();
    zqtest::RemoveTree(target);
    state.ResumeTiming();
    std::ostringstream out, err;
    if (ziptool::RunZiptool({"extract", "-q", archive.path, "-d", target}, out, err, {}) != ziptool::ExitOk) {
      state.SkipWithError(err.str().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZiptoolExtract)->Arg(2000)->Unit(benchmark::kMillisecond);

// --- Legacy-method archives for bench/compare-peers ---------------------------------------------

bool Compress(const std::string& method, const Bytes& content, std::uint16_t& number, std::uint16_t& flags,
              Bytes& compressed) {
  flags = 0;
  if (method == "shrunk") {
    number = 1;
    compressed = zqtest::ShrinkCompress(content);
  } else if (method.size() == 8 && method.rfind("reduced", 0) == 0 && method[7] >= '1' && method[7] <= '4') {
    zqtest::ReduceOptions options;
    options.factor = method[7] - '0';
    number = static_cast<std::uint16_t>(1 + options.factor);
    compressed = zqtest::ReduceCompress(content, options);
  } else if (method == "imploded") {
    const zqtest::ImplodeVariant variant{true, true};
    number = 6;
    flags = zqtest::ImplodeFlags(variant);
    compressed = zqtest::Implode(content, variant);
  } else {
    return false;
  }
  return true;
}

int MakeLegacy(const std::string& method, const char* source, const char* output) {
  const std::string current = plat::CurrentDirectory();
  const std::string sourcePath = ziptool::AbsoluteProgramPath(plat::NativeToProgramPath(source), current);
  const std::string outputPath = ziptool::AbsoluteProgramPath(plat::NativeToProgramPath(output), current);
  struct Item {
    std::string name;
    std::uint32_t offset, size, dosDateTime;
  };
  std::vector<Item> items;
  ZipListing listing{};
  if (!LooksLikeZip(sourcePath.c_str())) {
    std::fprintf(stderr, "%s: not a ZIP archive\n", source);
    return 1;
  }
  for (int r = OpenZipListing(sourcePath.c_str(), listing); r == ListingEntry; r = NextZipEntry(listing)) {
    items.push_back({listing.Name, listing.HeaderOffset, listing.UncompressedSize, listing.DosDateTime});
  }
  CloseZipListing(listing);

  std::vector<zqtest::ZipEntrySpec> specs;
  for (const Item& item : items) {
    std::string name = item.name;
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    if (!name.empty() && name.back() == '/') {
      specs.push_back(zqtest::FolderEntry(name));
      specs.back().dosDateTime = item.dosDateTime;
      continue;
    }
    Bytes content(item.size);
    UseMemoryTarget(content.data(), static_cast<std::int32_t>(content.size()));
    const std::int32_t status = ExtractZipEntry(sourcePath.c_str(), "", 0, static_cast<std::int32_t>(item.offset),
                                                nullptr, 0);
    UseFileTarget();
    if (status != StatusOk || MemoryTargetWritten() != static_cast<std::int32_t>(content.size())) {
      std::fprintf(stderr, "%s: %s: %s\n", source, item.name.c_str(), StatusText(status).c_str());
      return 1;
    }
    if (content.empty()) {
      // An empty file is stored, as the archivers that wrote these methods did (a shrunk entry of
      // no bytes at all would still be read as one first code).
      specs.push_back(zqtest::StoredEntry(name, content));
      specs.back().dosDateTime = item.dosDateTime;
      continue;
    }
    std::uint16_t number = 0;
    std::uint16_t flags = 0;
    Bytes compressed;
    if (!Compress(method, content, number, flags, compressed)) {
      std::fprintf(stderr, "unknown method '%s'\n", method.c_str());
      return 2;
    }
    specs.push_back(zqtest::CompressedEntry(name, number, compressed, content));
    specs.back().flags = flags;
    specs.back().dosDateTime = item.dosDateTime;
  }
  zqtest::WriteFileBytes(outputPath, zqtest::BuildZip(specs).bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make-legacy") == 0) return MakeLegacy(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
