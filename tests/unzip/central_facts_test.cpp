// ExtractZipEntryWithFacts: the sizes and CRC-32 of the central directory replace what the local
// header says, which may defer them to a data descriptor or mark them as ZIP64 fields. Every
// method is tried with deferred sizes, the form that the local header alone cannot serve for the
// legacy methods.
#include <gtest/gtest.h>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/reduce_encoder.h"
#include "tests/support/shrink_encoder.h"
#include "unzip/driver.h"

namespace zqtest {
namespace {

using CentralFactsTest = EngineTest;

Bytes SampleText() {
  Bytes text;
  for (int i = 0; i < 300; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the Fennick Glaze payload\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  return text;
}

// Deflate with stored blocks (RFC 1951, 3.2.4): enough to carry any content, and made by hand.
Bytes DeflateStoredBlocks(const Bytes& content) {
  Bytes out;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(content.size() - at, 65535);
    out.push_back(at + n == content.size() ? 1 : 0);  // BFINAL, BTYPE 00
    PutU16(out, static_cast<std::uint16_t>(n));
    PutU16(out, static_cast<std::uint16_t>(~n));
    out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
               content.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < content.size());
  return out;
}

struct MethodCase {
  const char* name;
  std::uint16_t method;
  std::uint16_t flags;
  Bytes data;
};

std::vector<MethodCase> EveryMethod(const Bytes& content) {
  const ImplodeVariant imploded{true, true};
  std::vector<MethodCase> cases = {
      {"stored", MethodStored, 0, content},
      {"shrunk", MethodShrunk, 0, ShrinkCompress(content)},
      {"imploded", MethodImploded, ImplodeFlags(imploded), Implode(content, imploded)},
      {"deflated", MethodDeflated, 0, DeflateStoredBlocks(content)},
  };
  for (int factor = 1; factor <= 4; ++factor) {
    ReduceOptions options;
    options.factor = factor;
    cases.push_back({"reduced", static_cast<std::uint16_t>(MethodReduced1 + factor - 1), 0,
                     ReduceCompress(content, options)});
  }
  return cases;
}

std::int32_t ExtractWithFacts(const std::string& archive, const CentralEntryFacts& facts, Bytes& output,
                              std::size_t capacity) {
  output.assign(capacity, 0);
  UseMemoryTarget(output.data(), static_cast<std::int32_t>(output.size()));
  const std::int32_t status = ExtractZipEntryWithFacts(archive.c_str(), "", 0, facts, nullptr, 0);
  output.resize(static_cast<std::size_t>(MemoryTargetWritten()));
  UseFileTarget();
  return status;
}

TEST_F(CentralFactsTest, DeferredSizesOfEveryMethodComeFromTheFacts) {
  const Bytes content = SampleText();
  for (const MethodCase& m : EveryMethod(content)) {
    SCOPED_TRACE(std::string(m.name) + " method " + std::to_string(m.method));
    ZipEntrySpec entry = CompressedEntry("entry", m.method, m.data, content);
    entry.flags = m.flags;
    entry.dataDescriptor = true;  // the local header's sizes and CRC are 0
    const BuiltZip zip = BuildZip({entry, StoredEntry("next", ToBytes("the entry behind"))});
    const std::string archive = WriteArchive(zip);
    const CentralEntryFacts facts{zip.headerOffsets[0], m.data.size(), content.size(), Crc32(content)};
    Bytes out;
    EXPECT_EQ(ExtractWithFacts(archive, facts, out, content.size() + 1), StatusOk);
    EXPECT_EQ(out, content);

    // The CRC-32 of the facts is the one checked.
    CentralEntryFacts wrong = facts;
    wrong.Crc ^= 0x00010000;
    EXPECT_EQ(ExtractWithFacts(archive, wrong, out, content.size() + 1), StatusBadCrc);
    EXPECT_FALSE(Engine.Busy);
  }
}

TEST_F(CentralFactsTest, Zip64MarkersInTheLocalHeaderAreReplaced) {
  const Bytes content = SampleText();
  for (const MethodCase& m : EveryMethod(content)) {
    SCOPED_TRACE(m.name);
    // The local header's sizes say "see the ZIP64 extra field" (ZIP format note 4.5.3).
    ZipEntrySpec entry = CompressedEntry("big", m.method, m.data, content);
    entry.flags = m.flags;
    Bytes extra;
    PutU16(extra, 0x0001);
    PutU16(extra, 16);
    for (const std::size_t size : {content.size(), m.data.size()}) {
      PutU32(extra, static_cast<std::uint32_t>(size));
      PutU32(extra, 0);
    }
    entry.extra = extra;
    BuiltZip zip = BuildZip({entry});
    for (std::size_t i = 18; i < 26; ++i) zip.bytes[i] = 0xFF;  // compressed and uncompressed size
    const std::string archive = WriteArchive(zip);

    const CentralEntryFacts facts{0, m.data.size(), content.size(), Crc32(content)};
    Bytes out;
    EXPECT_EQ(ExtractWithFacts(archive, facts, out, content.size() + 1), StatusOk);
    EXPECT_EQ(out, content);
  }
}

// The facts' offset is taken in 64 bits: 4 GiB past a real local header is past the end of this
// small file (its low 32 bits would point at the header), and values beyond FactsLimit are damaged
// fields.
TEST_F(CentralFactsTest, OffsetsAndSizesAreTakenIn64Bits) {
  const Bytes content = SampleText();
  const BuiltZip zip = BuildZip({StoredEntry("first", ToBytes("before")), StoredEntry("entry", content)});
  const std::string archive = WriteArchive(zip);
  const std::uint64_t offset = zip.headerOffsets[1];
  const std::uint64_t size = content.size();
  struct Case {
    const char* name;
    CentralEntryFacts facts;
    std::int32_t status;
  } const cases[] = {
      {"as stored", {offset, size, size, Crc32(content)}, StatusOk},
      {"4 GiB further", {offset + (std::uint64_t{1} << 32), size, size, Crc32(content)}, StatusBadData},
      {"offset beyond the limit", {FactsLimit + 1, size, size, Crc32(content)}, StatusBadData},
      {"size beyond the limit", {offset, FactsLimit + 1, size, Crc32(content)}, StatusBadData},
      {"size at the limit: taken, and the file ends first", {offset, FactsLimit, size, Crc32(content)},
       StatusReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(ExtractWithFacts(archive, c.facts, out, content.size() + 1), c.status);
    if (c.status == StatusOk) {
      EXPECT_EQ(out, content);
    }
    EXPECT_FALSE(Engine.Busy);
    EXPECT_FALSE(Engine.WideEntry) << "the next plain call is Setup's";
  }
}

TEST_F(CentralFactsTest, ExtractZipEntryStillReadsTheLocalHeaderAlone) {
  // After a call with facts, the plain call is Setup's again: a shrunk entry with deferred sizes
  // is refused, as the unshrink decoder refuses an entry of unknown size.
  const Bytes content = SampleText();
  ZipEntrySpec entry = CompressedEntry("entry", MethodShrunk, ShrinkCompress(content), content);
  entry.dataDescriptor = true;
  const BuiltZip zip = BuildZip({entry});
  const std::string archive = WriteArchive(zip);
  Bytes out;
  const CentralEntryFacts facts{0, entry.data.size(), content.size(), Crc32(content)};
  ASSERT_EQ(ExtractWithFacts(archive, facts, out, content.size()), StatusOk);
  UseMemoryTarget(out.data(), static_cast<std::int32_t>(out.size()));
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), "", 0, 0, nullptr, 0), StatusUnsupported);
  UseFileTarget();
}

}  // namespace
}  // namespace zqtest
