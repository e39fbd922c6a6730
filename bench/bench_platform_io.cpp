// Cost of the platform seam's file access at the sizes the engine uses: the archive is read in
// 2048-byte chunks (the input buffer), output is written in 32768-byte blocks (the window), and
// every output path costs attribute queries and folder changes. Shows what the seam adds per
// call on top of the system (on Linux: the path conversion and the errno mapping).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/platform.h"

namespace {

constexpr std::uint32_t kFileSize = 8u << 20;

std::string TempFolder() {
  char buffer[1024];
  std::uint32_t n = plat::GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) throw std::runtime_error("no temporary folder");
  return std::string(buffer, n);
}

// An 8 MiB file in the temporary folder, made once and removed at exit.
const std::string& InputFile() {
  static const struct Input {
    std::string path = TempFolder() + "zq-bench-platform-" + std::to_string(plat::GetTickCount()) + ".bin";
    Input() {
      std::vector<std::uint8_t> block(65536);
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 131u + (i >> 8));
      plat::FileHandle file = plat::NoFile;
      if (plat::FileCreate(path.c_str(), file) != 0) throw std::runtime_error("cannot create " + path);
      for (std::uint32_t done = 0; done < kFileSize; done += static_cast<std::uint32_t>(block.size())) {
        std::uint32_t moved = 0;
        plat::FileWrite(file, block.data(), static_cast<std::uint32_t>(block.size()), moved);
      }
      plat::FileClose(file);
    }
    ~Input() { plat::DeleteFileA(path.c_str()); }
  } input;
  return input.path;
}

void BM_ReadWholeFile(benchmark::State& state) {
  const std::string& path = InputFile();
  const auto chunk = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> buffer(chunk);
  for (auto _ : state) {
    plat::FileHandle file = plat::NoFile;
    if (plat::FileOpenRead(path.c_str(), file) != 0) {
      state.SkipWithError("cannot open the input");
      return;
    }
    std::uint64_t total = 0;
    for (;;) {
      std::uint32_t moved = 0;
      if (plat::FileRead(file, buffer.data(), chunk, moved) != 0 || moved == 0) break;
      total += moved;
    }
    plat::FileClose(file);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_ReadWholeFile)->Arg(2048)->Arg(32768);

void BM_WriteWholeFile(benchmark::State& state) {
  const std::string path = TempFolder() + "zq-bench-platform-out.bin";
  const auto chunk = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> buffer(chunk, 0x5A);
  for (auto _ : state) {
    plat::FileHandle file = plat::NoFile;
    if (plat::FileCreate(path.c_str(), file) != 0) {
      state.SkipWithError("cannot create the output");
      return;
    }
    for (std::uint32_t done = 0; done < kFileSize; done += chunk) {
      std::uint32_t moved = 0;
      plat::FileWrite(file, buffer.data(), chunk, moved);
    }
    plat::FileClose(file);
  }
  plat::DeleteFileA(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_WriteWholeFile)->Arg(32768);

// One attribute query by full path: conversion, stat and the answer.
void BM_GetFileAttributes(benchmark::State& state) {
  const std::string& path = InputFile();
  for (auto _ : state) benchmark::DoNotOptimize(plat::GetFileAttributesA(path.c_str()));
}
BENCHMARK(BM_GetFileAttributes);

// A failing query: the error path includes the look at the parent folder (2 or 3).
void BM_GetFileAttributesMissing(benchmark::State& state) {
  const std::string path = TempFolder() + "zq-bench-no-such-folder\\file.txt";
  for (auto _ : state) benchmark::DoNotOptimize(plat::GetFileAttributesA(path.c_str()));
}
BENCHMARK(BM_GetFileAttributesMissing);

}  // namespace

BENCHMARK_MAIN();
