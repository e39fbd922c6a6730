// Decoding speed of inflate (method 8) against zlib and libdeflate on the same deflate data.
//
// The data sets are the deflated entries of the project's benchmark archives (made by
// ../shared/bench/build_corpora.sh): text-def6.zip (one 100 MB text file), bin-def6.zip (about
// 50 MB of executables and libraries), small-def6.zip (20,000 files of at most 64 KiB), made by
// Info-ZIP's zip at its default level; and the same trees compressed by 7-Zip's deflate encoder
// (*-7z9.zip). Every decoder decodes every deflated entry of an archive and checks its CRC-32:
//   Engine      ExtractZipEntry with the test-only target: the archive read through the engine's
//               2048-byte input buffer, the 32768-byte window, the CRC of every flushed window.
//   Zlib        inflate (raw, windowBits -15) of the entry's data, held in memory, into one buffer
//               as large as the entry, in one call; then crc32 over it.
//   Zlib32K     the same into a 32768-byte buffer, crc32 after each: a streaming extractor with the
//               engine's memory budget.
//   ZlibFile    as Zlib, but each entry is first read from the archive file as an extractor must:
//               the archive opened with its local header read (one call, as the engine does),
//               the entry's data read at its offset into a buffer, the archive closed (through the
//               same platform layer as the engine). The engine's figure includes that work, so
//               this is the like-for-like one.
//   Libdeflate  libdeflate_deflate_decompress into one buffer as large as the entry, then
//               libdeflate_crc32.
// Each reports output MB/s (decoded bytes, 10^6 per MB, over the process's CPU time, user and
// system: on a shared machine that is steadier than the wall clock) and, as "vs_zlib", its speed
// over Zlib's in the same run. Peak memory of each decoder's working state is measured (allocations counted,
// the output buffers of Zlib and Libdeflate not included) and reported as "state_KB". A summary
// with the median of the repetitions is printed at the end.
//
//   bench_inflate [--archives DIR] [Google Benchmark options, e.g. --benchmark_repetitions=5]
// DIR defaults to $ZQ_BENCH_ARCHIVES, else /tmp/bench/zips.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unzip/driver.h"
#include "unzip/engine_state.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

// =================================================================================================
// Allocation accounting
// =================================================================================================
//
// The engine allocates its decoding tables with the non-throwing array new, and nothing else does
// so while it runs. Every array new of this program goes through malloc here with a small header
// that holds the size and whether it is a table; the tables' live bytes and their peak are counted.

namespace {
constexpr std::size_t kHeader = sizeof(std::max_align_t);
bool countTables = false;
std::size_t tableBytesLive = 0;
std::size_t tableBytesPeak = 0;

void* ArrayAllocate(std::size_t size, bool table) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  const std::size_t counted = table && countTables ? size : 0;
  std::memcpy(block, &counted, sizeof counted);
  tableBytesLive += counted;
  tableBytesPeak = std::max(tableBytesPeak, tableBytesLive);
  return block + kHeader;
}
}  // namespace

void* operator new[](std::size_t size) {
  void* p = ArrayAllocate(size, false);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ArrayAllocate(size, true); }

void operator delete[](void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  std::size_t counted = 0;
  std::memcpy(&counted, block, sizeof counted);
  tableBytesLive -= counted;
  std::free(block);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

// zlib's and libdeflate's allocations, counted the same way.
struct Accounting {
  std::size_t live = 0;
  std::size_t peak = 0;
};
Accounting zlibMemory;
Accounting libdeflateMemory;

void* ZlibAlloc(void* opaque, uInt items, uInt size) {
  auto* acc = static_cast<Accounting*>(opaque);
  const std::size_t n = static_cast<std::size_t>(items) * size;
  auto* block = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (block == nullptr) return nullptr;
  *block = n;
  acc->live += n;
  acc->peak = std::max(acc->peak, acc->live);
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void ZlibFree(void* opaque, void* p) {
  auto* acc = static_cast<Accounting*>(opaque);
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  acc->live -= *block;
  std::free(block);
}

void* LibdeflateMalloc(std::size_t n) { return ZlibAlloc(&libdeflateMemory, 1, static_cast<uInt>(n)); }
void LibdeflateFree(void* p) { ZlibFree(&libdeflateMemory, p); }

// =================================================================================================
// Data sets
// =================================================================================================

struct Entry {
  std::uint32_t headerOffset;
  std::uint32_t crc;
  std::size_t size;       // uncompressed
  std::size_t dataStart;  // in Set::data
  std::size_t dataSize;
};

struct Set {
  std::string name;
  std::string path;  // the archive, in the program's path form
  std::vector<std::uint8_t> data;  // every deflated entry's data, back to back
  std::vector<Entry> entries;
  std::size_t outputBytes = 0;
  std::size_t largestEntry = 0;
  bool loaded = false;
};

std::uint32_t GetU16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

bool ReadAt(plat::FileHandle file, std::uint32_t offset, void* buffer, std::uint32_t count) {
  std::uint32_t moved = 0;
  return plat::FileSeek(file, offset) == 0 && plat::FileRead(file, buffer, count, moved) == 0 && moved == count;
}

// Lists the archive and loads the data of its deflated entries.
bool LoadSet(Set& set) {
  ZipListing listing;
  std::memset(&listing, 0, sizeof listing);
  struct Listed {
    std::uint32_t offset, crc, compressed, size;
  };
  std::vector<Listed> listed;
  for (int r = OpenZipListing(set.path.c_str(), listing); r == ListingEntry; r = NextZipEntry(listing)) {
    if (listing.Method == MethodDeflated && (listing.Flags & 1) == 0) {
      listed.push_back({listing.HeaderOffset, listing.Crc, listing.CompressedSize, listing.UncompressedSize});
    }
  }
  CloseZipListing(listing);
  plat::FileHandle file = plat::NoFile;
  if (listed.empty() || plat::FileOpenRead(set.path.c_str(), file) != 0) return false;
  for (const Listed& l : listed) {
    std::uint8_t header[30];
    if (!ReadAt(file, l.offset, header, sizeof header)) break;
    const std::uint32_t start = l.offset + 30 + GetU16(header + 26) + GetU16(header + 28);
    Entry e{l.offset, l.crc, l.size, set.data.size(), l.compressed};
    set.data.resize(set.data.size() + l.compressed);
    if (!ReadAt(file, start, set.data.data() + e.dataStart, l.compressed)) break;
    set.entries.push_back(e);
    set.outputBytes += l.size;
    set.largestEntry = std::max<std::size_t>(set.largestEntry, l.size);
  }
  plat::FileClose(file);
  return set.entries.size() == listed.size();
}

bool EnsureLoaded(Set& set) {
  if (set.loaded) return !set.entries.empty();
  set.loaded = true;
  if (!LoadSet(set)) {
    set.entries.clear();
    return false;
  }
  std::fprintf(stderr, "%s: %zu deflated entries, %.1f MB compressed, %.1f MB output\n", set.name.c_str(),
               set.entries.size(), static_cast<double>(set.data.size()) / 1e6,
               static_cast<double>(set.outputBytes) / 1e6);
  return true;
}

// =================================================================================================
// Decoders
// =================================================================================================

// Each decodes every entry of the set once and returns false on a failure or a wrong CRC.

bool RunEngine(const Set& set, std::vector<std::uint8_t>&) {
  for (const Entry& e : set.entries) {
    if (ExtractZipEntry(set.path.c_str(), "", 0, static_cast<std::int32_t>(e.headerOffset), nullptr, 0) != StatusOk) {
      return false;
    }
  }
  return true;
}

// A raw inflate stream (windowBits -15) whose allocations are counted, reset for every entry.
struct ZlibInflater {
  z_stream z{};
  bool ready = false;

  ZlibInflater() {
    z.zalloc = ZlibAlloc;
    z.zfree = ZlibFree;
    z.opaque = &zlibMemory;
    ready = inflateInit2(&z, -15) == Z_OK;
  }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater() {
    if (ready) inflateEnd(&z);
  }

  void Start(const std::uint8_t* data, std::size_t size) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
  }

  // The whole entry into out in one call, then its CRC.
  bool DecodeWhole(const std::uint8_t* data, const Entry& e, std::vector<std::uint8_t>& out) {
    Start(data, e.dataSize);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == e.size &&
           crc32(0, out.data(), static_cast<uInt>(e.size)) == e.crc;
  }
};

bool RunZlib(const Set& set, std::vector<std::uint8_t>& out) {
  ZlibInflater zlib;
  if (!zlib.ready) return false;
  for (const Entry& e : set.entries) {
    if (!zlib.DecodeWhole(set.data.data() + e.dataStart, e, out)) return false;
  }
  return true;
}

bool RunZlibFile(const Set& set, std::vector<std::uint8_t>& out) {
  ZlibInflater zlib;
  if (!zlib.ready) return false;
  std::vector<std::uint8_t> data;
  for (const Entry& e : set.entries) {
    plat::FileHandle file = plat::NoFile;
    std::uint8_t header[30];
    std::uint32_t moved = 0;
    std::uint32_t readError = 0;
    data.resize(e.dataSize);
    bool ok = plat::FileOpenReadAt(set.path.c_str(), file, e.headerOffset, header, sizeof header, moved, readError) == 0 &&
              readError == 0 && moved == sizeof header;
    const std::uint32_t start = e.headerOffset + 30 + GetU16(header + 26) + GetU16(header + 28);
    ok = ok && plat::FileReadAt(file, start, data.data(), static_cast<std::uint32_t>(e.dataSize), moved) == 0 &&
         moved == e.dataSize;
    plat::FileClose(file);
    if (!ok || !zlib.DecodeWhole(data.data(), e, out)) return false;
  }
  return true;
}

bool RunZlib32K(const Set& set, std::vector<std::uint8_t>& out) {
  ZlibInflater zlib;
  if (!zlib.ready) return false;
  for (const Entry& e : set.entries) {
    zlib.Start(set.data.data() + e.dataStart, e.dataSize);
    uLong crc = 0;
    int r = Z_OK;
    while (r == Z_OK) {
      zlib.z.next_out = out.data();
      zlib.z.avail_out = 32768;
      r = inflate(&zlib.z, Z_NO_FLUSH);
      crc = crc32(crc, out.data(), 32768 - zlib.z.avail_out);
    }
    if (r != Z_STREAM_END || zlib.z.total_out != e.size || crc != e.crc) return false;
  }
  return true;
}

bool RunLibdeflate(const Set& set, std::vector<std::uint8_t>& out) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (d == nullptr) return false;
  bool ok = true;
  for (const Entry& e : set.entries) {
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(d, set.data.data() + e.dataStart, e.dataSize, out.data(), e.size, &produced) !=
            LIBDEFLATE_SUCCESS ||
        produced != e.size || libdeflate_crc32(0, out.data(), e.size) != e.crc) {
      ok = false;
      break;
    }
  }
  libdeflate_free_decompressor(d);
  return ok;
}

using Runner = bool (*)(const Set&, std::vector<std::uint8_t>&);

struct Decoder {
  const char* name;
  Runner run;
};
constexpr Decoder kDecoders[] = {
    {"Zlib", RunZlib},       {"Engine", RunEngine},     {"Libdeflate", RunLibdeflate},
    {"Zlib32K", RunZlib32K}, {"ZlibFile", RunZlibFile}};

// Output MB/s of every run, by set and decoder, for the ratios and the summary.
std::map<std::string, std::map<std::string, std::vector<double>>> rates;
std::map<std::string, std::map<std::string, std::size_t>> stateBytes;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Decode(benchmark::State& state, const Set& set, const Decoder& decoder) {
  // The engine has its own window; the others decode into a buffer of ours.
  std::vector<std::uint8_t> out(decoder.run == RunEngine    ? 0
                                : decoder.run == RunZlib32K ? 32768
                                                            : std::max<std::size_t>(set.largestEntry, 1));
  countTables = true;
  tableBytesLive = tableBytesPeak = 0;
  zlibMemory = {};
  libdeflateMemory = {};
  UseTestOnlyTargetWithoutFile();
  double seconds = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    const bool ok = decoder.run(set, out);
    seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (!ok) {
      state.SkipWithError("decoding failed or a CRC differs");
      break;
    }
  }
  UseFileTarget();
  countTables = false;
  const double mb = static_cast<double>(set.outputBytes) * static_cast<double>(state.iterations()) / 1e6;
  const double rate = seconds > 0 ? mb / seconds : 0;
  rates[set.name][decoder.name].push_back(rate);
  state.SetBytesProcessed(static_cast<std::int64_t>(set.outputBytes) * state.iterations());
  state.counters["MB/s"] = rate;
  const double zlibRate = rates[set.name].count("Zlib") ? rates[set.name]["Zlib"].back() : 0;
  state.counters["vs_zlib"] = zlibRate > 0 ? rate / zlibRate : 0;
  std::size_t memory = 0;
  if (decoder.run == RunEngine) memory = WindowSize + InputBufferSize + ReadAheadLength + tableBytesPeak;
  if (decoder.run == RunZlib) memory = zlibMemory.peak;
  if (decoder.run == RunZlib32K) memory = zlibMemory.peak + 32768;  // and its output chunk
  if (decoder.run == RunLibdeflate) memory = libdeflateMemory.peak;
  stateBytes[set.name][decoder.name] = memory;
  state.counters["state_KB"] = static_cast<double>(memory) / 1024.0;
}

}  // namespace

// --paired ROUNDS: each round decodes a set once with every decoder, one after the other, so that
// a busy machine slows them alike; prints per decoder the median MB/s and the median of its
// per-round ratio to zlib.
int RunPaired(std::vector<std::unique_ptr<Set>>& sets, int rounds, const std::string& only) {
  std::printf("%-12s %-11s %10s %9s %9s %9s\n", "data set", "decoder", "MB/s", "vs zlib", "(min", "max)");
  for (auto& set : sets) {
    if (!only.empty() && set->name.find(only) == std::string::npos) continue;
    if (!EnsureLoaded(*set)) continue;
    std::map<std::string, std::vector<double>> seconds;
    for (int r = 0; r < rounds; ++r) {
      for (const Decoder& decoder : kDecoders) {
        std::vector<std::uint8_t> out(decoder.run == RunEngine    ? 0
                                      : decoder.run == RunZlib32K ? 32768
                                                                  : std::max<std::size_t>(set->largestEntry, 1));
        UseTestOnlyTargetWithoutFile();
        const std::clock_t start = std::clock();
        const bool ok = decoder.run(*set, out);
        seconds[decoder.name].push_back(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        UseFileTarget();
        if (!ok) {
          std::fprintf(stderr, "%s/%s failed\n", set->name.c_str(), decoder.name);
          return 1;
        }
      }
    }
    const double mb = static_cast<double>(set->outputBytes) / 1e6;
    for (const Decoder& decoder : kDecoders) {
      std::vector<double> ratios, speeds;
      for (int r = 0; r < rounds; ++r) {
        ratios.push_back(seconds["Zlib"][r] / seconds[decoder.name][r]);
        speeds.push_back(mb / seconds[decoder.name][r]);
      }
      std::printf("%-12s %-11s %10.1f %9.2f %9.2f %9.2f\n", set->name.c_str(), decoder.name, Median(speeds),
                  Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  std::string dir = std::getenv("ZQ_BENCH_ARCHIVES") ? std::getenv("ZQ_BENCH_ARCHIVES") : "/tmp/bench/zips";
  std::vector<char*> args;
  int pairedRounds = 0;
  std::string pairedOnly;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--archives") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--paired") == 0 && i + 1 < argc) {
      pairedRounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      pairedOnly = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  libdeflate_set_memory_allocator(LibdeflateMalloc, LibdeflateFree);

  // Sets are loaded when their first benchmark runs, so that a filter loads only what it needs.
  static std::vector<std::unique_ptr<Set>> sets;
  for (const char* name : {"text-def6", "bin-def6", "small-def6", "text-7z9", "bin-7z9", "small-7z9"}) {
    auto set = std::make_unique<Set>();
    set->name = name;
    set->path = plat::NativeToProgramPath(dir + "/" + name + ".zip");
    sets.push_back(std::move(set));
  }
  if (pairedRounds > 0) return RunPaired(sets, pairedRounds, pairedOnly);
  for (const auto& set : sets) {
    for (const Decoder& decoder : kDecoders) {
      Set* s = set.get();
      const Decoder* d = &decoder;
      benchmark::RegisterBenchmark((set->name + "/" + decoder.name).c_str(),
                                   [s, d](benchmark::State& state) {
                                     if (!EnsureLoaded(*s)) {
                                       state.SkipWithError("archive missing: build it with build_corpora.sh");
                                       for (auto _ : state) {
                                       }
                                       return;
                                     }
                                     Decode(state, *s, *d);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Summary: the median of the runs of each decoder, and its ratio to zlib's median.
  std::printf("\n%-12s %-11s %10s %9s %10s\n", "data set", "decoder", "MB/s", "vs zlib", "state KB");
  for (const auto& set : sets) {
    if (!rates.count(set->name)) continue;
    const double zlib = rates[set->name].count("Zlib") ? Median(rates[set->name]["Zlib"]) : 0;
    for (const Decoder& decoder : kDecoders) {
      if (!rates[set->name].count(decoder.name)) continue;
      const double rate = Median(rates[set->name][decoder.name]);
      std::printf("%-12s %-11s %10.1f %9.2f %10.1f\n", set->name.c_str(), decoder.name, rate,
                  zlib > 0 ? rate / zlib : 0.0, static_cast<double>(stateBytes[set->name][decoder.name]) / 1024.0);
    }
  }
  return 0;
}
