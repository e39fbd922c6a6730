// Listing speed: the end-record search plus the walk over a central directory held whole
// (below 64000 bytes) and one walked through refills of the 64000-byte buffer. The archives are
// written field by field into the temporary folder once; each iteration lists one completely.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "zipread/zipread.h"

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// entries empty stored entries with names of 20 to 80 bytes: local headers, directory, end record.
std::vector<std::uint8_t> MakeArchive(int entries) {
  std::vector<std::uint8_t> out, directory;
  for (int i = 0; i < entries; ++i) {
    const std::string name = "folder" + std::to_string(i % 13) + "/" + std::string(10 + i % 60, 'f') + ".dat";
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034B50);  // local header signature
    Put16(out, 20);          // version needed
    Put16(out, 0);           // flags
    Put16(out, 0);           // method
    Put32(out, 0);           // time and date
    Put32(out, 0);           // CRC-32
    Put32(out, 0);           // compressed size
    Put32(out, 0);           // uncompressed size
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 0);           // extra length
    out.insert(out.end(), name.begin(), name.end());

    Put32(directory, 0x02014B50);  // central header signature
    Put16(directory, 20);          // version made by (MS-DOS)
    Put16(directory, 20);          // version needed
    Put16(directory, 0);           // flags
    Put16(directory, 0);           // method
    Put32(directory, 0);           // time and date
    Put32(directory, 0);           // CRC-32
    Put32(directory, 0);           // compressed size
    Put32(directory, 0);           // uncompressed size
    Put16(directory, static_cast<std::uint32_t>(name.size()));
    Put16(directory, 0);           // extra length
    Put16(directory, 0);           // comment length
    Put16(directory, 0);           // disk number start
    Put16(directory, 0);           // internal attributes
    Put32(directory, 0x20);        // external attributes
    Put32(directory, offset);
    directory.insert(directory.end(), name.begin(), name.end());
  }
  const std::uint32_t directoryOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054B50);  // end record signature
  Put16(out, 0);           // this disk
  Put16(out, 0);           // directory's disk
  Put16(out, static_cast<std::uint32_t>(entries & 0xFFFF));
  Put16(out, static_cast<std::uint32_t>(entries & 0xFFFF));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, 0);  // comment length
  return out;
}

std::string WriteArchive(int entries) {
  char folder[1024];
  const std::uint32_t length = plat::GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) std::abort();
  const std::string path = std::string(folder, length) + "bench_zipread-" + std::to_string(entries) + "-" +
                           std::to_string(plat::GetTickCount()) + ".zip";
  const std::vector<std::uint8_t> bytes = MakeArchive(entries);
  plat::FileHandle file = plat::NoFile;
  std::uint32_t moved = 0;
  if (plat::FileCreate(path.c_str(), file) != 0 ||
      plat::FileWrite(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), moved) != 0 ||
      moved != bytes.size())
    std::abort();
  plat::FileClose(file);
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
  plat::FileErase(path.c_str());
}

// 100 and 400 entries stay below 64000 directory bytes; 2000 and 50000 are refilled.
BENCHMARK(BM_ListArchive)->Arg(100)->Arg(400)->Arg(2000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
