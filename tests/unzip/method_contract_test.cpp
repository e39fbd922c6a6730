// One contract for every compression method, whatever its decoder: a row per method and variant,
// made with the test-only encoders, each held to the same rules.
// - Every truncation of the entry's data gives a status other than StatusOk, or exactly the right
//   bytes, and a failure leaves no output file.
// - A single byte changed anywhere in a small archive never gives StatusOk with wrong bytes.
// - A memory target one byte short gives StatusWriteFailed.
// - A host that answers the first notification after the start one with the abort request gets
//   StatusAborted, and no output file.
// - The CRC of the test-only target equals that of the memory target (and the content's).
// A new method costs one row.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/deflate_writer.h"
#include "tests/support/fixtures/engine_test.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/reduce_encoder.h"
#include "tests/support/shrink_encoder.h"

namespace zqtest {
namespace {

struct MethodRow {
  std::string name;
  ZipEntrySpec entry;  // the entry of the method; content is what it holds
  Bytes content;
};

// Text that compresses and bytes that do not, so that every decoder meets both. Small: the sweeps
// write an archive per truncation and per changed byte.
Bytes Content() {
  Bytes content = SampleData(500, 91);
  const Bytes noise = RandomBytes(300, 92);
  content.insert(content.end(), noise.begin(), noise.end());
  return content;
}

MethodRow Row(const std::string& name, std::uint16_t method, std::uint16_t flags, const Bytes& data,
              const Bytes& content) {
  ZipEntrySpec entry = CompressedEntry("entry.bin", method, data, content);
  entry.flags = flags;
  return {name, entry, content};
}

std::vector<MethodRow> MethodRows() {
  const Bytes content = Content();
  std::vector<MethodRow> rows;
  rows.push_back(Row("Stored", MethodStored, 0, content, content));
  rows.push_back(Row("Shrunk", MethodShrunk, 0, ShrinkCompress(content), content));
  for (int factor = 1; factor <= 4; ++factor) {
    ReduceOptions options;
    options.factor = factor;
    rows.push_back(Row("Reduced" + std::to_string(factor), static_cast<std::uint16_t>(MethodReduced1 + factor - 1), 0,
                       ReduceCompress(content, options), content));
  }
  for (const ImplodeVariant& variant : AllImplodeVariants()) {
    rows.push_back(Row(std::string("Imploded") + ImplodeVariantName(variant), MethodImploded, ImplodeFlags(variant),
                       Implode(content, variant), content));
  }
  // Deflate: literals and two matches (one overlapping itself), as fixed, dynamic and stored blocks.
  std::vector<DeflateToken> tokens = LiteralTokens(content);
  tokens.push_back(Match(258, 700));
  tokens.push_back(Match(40, 3));
  WindowModel model;
  model.Apply(tokens);
  const Bytes& deflatedContent = model.Output();
  DeflateWriter fixed;
  fixed.FixedBlock(true, tokens);
  rows.push_back(Row("DeflatedFixed", MethodDeflated, 0, fixed.Data(), deflatedContent));
  CodeLengths literalLengths(286, 9);
  for (int s = 0; s < 226; ++s) literalLengths[s] = 8;
  DeflateWriter dynamic;
  dynamic.DynamicBlock(true, literalLengths, CodeLengths(30, 5), tokens);
  rows.push_back(Row("DeflatedDynamic", MethodDeflated, 0, dynamic.Data(), deflatedContent));
  DeflateWriter stored;
  stored.StoredBlock(false, Bytes(content.begin(), content.begin() + 300));
  stored.StoredBlock(true, Bytes(content.begin() + 300, content.end()));
  rows.push_back(Row("DeflatedStored", MethodDeflated, 0, stored.Data(), content));
  return rows;
}

// Answers the first notification after the start notification with the abort request.
std::intptr_t AbortAfterStart(plat::WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t lParam,
                              void* context) {
  if (message != plat::WmCommand) return 0;
  int& seen = *static_cast<int*>(context);
  if (seen++ == 1) *reinterpret_cast<std::uint16_t*>(lParam) = 0xFFFF;
  return 0;
}

class MethodContractTest : public EngineTest {
 protected:
  struct Result {
    std::int32_t status;
    Bytes output;
    std::uint32_t crc;
  };

  Result ToMemory(const std::string& archive, std::size_t capacity) {
    Result r;
    r.output.assign(capacity, 0);
    UseMemoryTarget(r.output.data(), static_cast<std::int32_t>(capacity));
    r.status = ExtractZipEntry(archive.c_str(), "", 0, 0, nullptr, 0);
    r.output.resize(static_cast<std::size_t>(MemoryTargetWritten()));
    r.crc = Engine.Crc;
    UseFileTarget();
    return r;
  }
};

TEST_F(MethodContractTest, SoundEntriesDecodeTheSameThroughEveryTarget) {
  for (const MethodRow& row : MethodRows()) {
    SCOPED_TRACE(row.name);
    const std::string archive = WriteArchive(BuildZip({row.entry}));
    const Result memory = ToMemory(archive, row.content.size());
    ASSERT_EQ(memory.status, StatusOk);
    EXPECT_TRUE(memory.output == row.content);
    EXPECT_EQ(memory.crc, Crc32(row.content));

    UseTestOnlyTargetWithoutFile();
    EXPECT_EQ(ExtractZipEntry(archive.c_str(), "", 0, 0, nullptr, 0), StatusOk);
    UseFileTarget();
    EXPECT_EQ(Engine.Crc, memory.crc) << "the test-only target's CRC";

    EXPECT_EQ(ToMemory(archive, row.content.size() - 1).status, StatusWriteFailed) << "one byte short";

    int seen = 0;
    const plat::WindowHandle window = plat::CreateHostWindow(&AbortAfterStart, &seen);
    EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("out.bin").c_str(), 0, 0, window, 1), StatusAborted);
    plat::DestroyHostWindow(window);
    EXPECT_EQ(seen, 2) << "nothing after the abort answer";
    EXPECT_FALSE(FileExists(PathOf("out.bin"))) << "an aborted entry leaves no file";
  }
}

TEST_F(MethodContractTest, EveryTruncationFailsOrGivesExactlyTheContent) {
  for (const MethodRow& row : MethodRows()) {
    SCOPED_TRACE(row.name);
    const BuiltZip zip = BuildZip({row.entry});
    const std::size_t dataStart = 30 + row.entry.name.size();
    int failures = 0;
    for (std::size_t kept = 0; kept < row.entry.data.size(); ++kept) {
      // The local header as it was (with the full compressed size), the data cut short. A new
      // file each time: replacing one is slow on some file systems.
      const std::string archive = WriteArchive({Bytes(zip.bytes.begin(), zip.bytes.begin() + dataStart + kept), {}},
                                               "cut" + std::to_string(kept) + ".zip");
      const std::string output = PathOf("out.bin");
      const std::int32_t status = ExtractZipEntry(archive.c_str(), output.c_str(), 0, 0, nullptr, 0);
      if (status == StatusOk) {
        EXPECT_TRUE(ReadFileBytes(output) == row.content) << "OK with wrong bytes, cut at " << kept;
      } else {
        ++failures;
        EXPECT_FALSE(FileExists(output)) << "a file left behind, cut at " << kept << ", status " << status;
      }
      plat::FileErase(output.c_str());
      if (HasFailure()) return;
    }
    EXPECT_GT(failures, 0);
  }
}

TEST_F(MethodContractTest, NoSingleByteChangeGivesOkWithWrongBytes) {
  for (const MethodRow& row : MethodRows()) {
    SCOPED_TRACE(row.name);
    const Bytes sound = BuildZip({row.entry}).bytes;
    int failures = 0;
    for (std::size_t at = 0; at < sound.size(); ++at) {
      Bytes changed = sound;
      changed[at] ^= 0x5A;
      const std::string archive = WriteArchive({changed, {}}, "changed" + std::to_string(at) + ".zip");
      // Room for more than the content: too many bytes would show.
      const Result r = ToMemory(archive, row.content.size() + 64);
      if (r.status == StatusOk) {
        EXPECT_TRUE(r.output == row.content) << "OK with wrong bytes, byte " << at << " changed";
      } else {
        ++failures;
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
}  // namespace zqtest
