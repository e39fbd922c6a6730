// Decoding speed of explode (method 6) in its four variants: literal tree or plain literals, 8192-
// or 4096-byte dictionary. Every entry runs through ExtractZipEntry with the test-only target
// (CRC-32, no output), so the figures include the driver, the bit input and the CRC. The archives
// are made at start-up with the test-only implode encoder, from 4 MiB of text-like sample data and
// of random bytes; the stored copy of the same data is the upper bound.
//
// Two extra modes serve bench/compare-explode, which times the engine against 7-Zip:
//   bench_explode --make-imploded VARIANT INPUT OUTPUT.zip   writes INPUT as one imploded entry
//                                                            (VARIANT: Lit8K, Lit4K, Raw8K, Raw4K)
//   bench_explode --test ARCHIVE.zip                         extracts every entry through the CRC
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/entry_bench.h"
#include "platform/platform.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "unzip/unzip.h"

namespace {

using zqtest::Bytes;
using zqtest::ImplodeVariant;

zqtest::ZipEntrySpec ImplodedEntry(const Bytes& content, ImplodeVariant variant) {
  zqtest::ZipEntrySpec entry =
      zqtest::CompressedEntry("data", MethodImploded, zqtest::Implode(content, variant), content);
  entry.flags = zqtest::ImplodeFlags(variant);
  return entry;
}

// The one-entry archive of a variant (or of the stored data, without one) over a data kind.
const entrybench::Archive& ArchiveFor(const ImplodeVariant* variant, const std::string& kind) {
  const std::string name = kind + "-" + (variant ? zqtest::ImplodeVariantName(*variant) : "stored") + ".zip";
  return entrybench::ArchiveOnce(name, [&] {
    const Bytes& content = entrybench::Data(kind, 9);
    return variant ? ImplodedEntry(content, *variant) : zqtest::StoredEntry("data", content);
  });
}

void Decode(benchmark::State& state, const ImplodeVariant* variant, const std::string& kind) {
  entrybench::DecodeArchive(state, ArchiveFor(variant, kind));
}

int MakeImploded(const char* variantName, const char* input, const char* output) {
  for (const ImplodeVariant& variant : zqtest::AllImplodeVariants()) {
    if (std::strcmp(variantName, zqtest::ImplodeVariantName(variant)) != 0) continue;
    const Bytes content = zqtest::ReadFileBytes(plat::NativeToProgramPath(input));
    const zqtest::ZipEntrySpec entry = ImplodedEntry(content, variant);
    zqtest::WriteFileBytes(plat::NativeToProgramPath(output), zqtest::BuildZip({entry}).bytes);
    std::printf("%s: %zu -> %zu bytes\n", variantName, content.size(), entry.data.size());
    return 0;
  }
  std::fprintf(stderr, "unknown variant %s (Lit8K, Lit4K, Raw8K, Raw4K)\n", variantName);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make-imploded") == 0) return MakeImploded(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "--test") == 0) return entrybench::TestArchive(argv[2]);

  for (const char* kind : {"sample", "random"}) {
    const std::string k = kind;
    benchmark::RegisterBenchmark(("Stored/" + k).c_str(), [k](benchmark::State& s) { Decode(s, nullptr, k); });
    for (const ImplodeVariant& variant : zqtest::AllImplodeVariants()) {
      const ImplodeVariant* v = &variant;
      benchmark::RegisterBenchmark((std::string("Explode") + zqtest::ImplodeVariantName(variant) + "/" + k).c_str(),
                                   [v, k](benchmark::State& s) { Decode(s, v, k); });
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
