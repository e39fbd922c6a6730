// Fuzzes the inflate decoder (method 8). An input that begins with "PK\3\4" is taken as a whole
// archive: it is listed, and every entry is extracted through the CRC only and into a small memory
// target. Any other input becomes the data of one deflated entry behind a local header made here:
//   byte 0, bit 0:  sizes deferred to a data descriptor (size fields 0, flag bit 3), which the
//                   decoder's end position must then be read from;
//   byte 0, bit 1:  a compressed-size field shorter than the data (by byte 1), so that the input
//                   runs out before the data does;
//   the rest:       the entry's data.
// The decoder must never read or write outside its buffers (ASan) and always return a status.
//
// The data of such an entry is also decoded block by block with the decoder's parts, each coded
// block twice from the same state: by the symbol loop (with its fast path) and by its byte-wise
// reference. Any difference in status, window, CRC or bit input aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/legacy_fuzz.h"
#include "tests/support/deflate_tables.h"
#include "tests/support/engine_snapshot.h"
#include "tests/support/zip_builder.h"
#include "unzip/driver.h"
#include "unzip/huffman.h"
#include "unzip/inflate.h"
#include "unzip/output.h"

namespace {

std::vector<std::uint8_t> DeflatedEntry(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const std::uint8_t shortBy = size > 1 ? data[1] : 0;
  const std::size_t skip = size < 2 ? size : 2;
  zqtest::ZipEntrySpec entry;
  entry.name = "f";
  entry.method = MethodDeflated;
  entry.dataDescriptor = (choice & 1) != 0;
  entry.crc = 0x12345678;
  entry.uncompressedSize = 1000;
  entry.data.assign(data + skip, data + size);
  zqtest::BuiltZip zip = zqtest::BuildZip({entry});
  const auto dataSize = static_cast<std::uint32_t>(entry.data.size());
  if (!entry.dataDescriptor && (choice & 2) != 0) {
    zqtest::PatchLocalHeader(zip, 0, zqtest::LocalField::CompressedSize, dataSize > shortBy ? dataSize - shortBy : 0);
  }
  return zqtest::LocalRecords(zip);
}

// --- The symbol loop against its byte-wise reference ---------------------------------------------

constexpr std::uint32_t DataOffset = 31;  // local header and the one-byte name "f"

// Builds the tables of a coded block as the decoder does; false when it would fail there.
bool BlockTables(std::uint32_t type, HuffEntry** literal, HuffEntry** distance, std::int32_t* literalBits,
                 std::int32_t* distanceBits) {
  if (type == BlockDynamic) return ReadDynamicTables(literal, distance, literalBits, distanceBits) == StatusOk;
  std::uint16_t lit[288];
  std::uint16_t dist[30];
  for (int s = 0; s < 288; ++s) lit[s] = zqtest::FixedLiteralLength(s);
  for (std::uint16_t& d : dist) d = zqtest::FixedDistanceLength;
  *literalBits = FixedLiteralLookupBits;
  *distanceBits = FixedDistanceLookupBits;
  if (BuildHuffmanTables(lit, 288, 257, LengthBase, LengthExtraBits, literal, literalBits) != HuffComplete) return false;
  if (BuildHuffmanTables(dist, 30, 0, DistanceBase, DistanceExtraBits, distance, distanceBits) > HuffIncomplete) {
    ReleaseHuffmanTables(*literal);
    return false;
  }
  return true;
}

void CompareLoops(const char* archive, std::uint32_t compressedSize) {
  if (plat::FileOpenRead(archive, Engine.ArchiveFile) != plat::ErrorSuccess) return;
  plat::FileSeek(Engine.ArchiveFile, DataOffset);
  Engine.Window = new std::uint8_t[WindowSize]();
  Engine.CompressedSize = static_cast<std::int32_t>(compressedSize);
  Engine.BytesRead = 0;
  Engine.InputExhausted = false;
  Engine.AbortRequested = false;
  Engine.NotifyWindow = nullptr;
  Engine.NotifyId = 0;
  Engine.LastPercent = 0;
  Engine.Crc = 0xFFFFFFFFu;
  UseTestOnlyTargetWithoutFile();
  ResetInput();
  zqtest::EngineSnapshot before, fast, reference;
  for (int block = 0; block < 64 && !Engine.InputExhausted; ++block) {
    const bool last = zqtest::TakeBits(1) != 0;
    const std::uint32_t type = zqtest::TakeBits(2);
    if (type == BlockStored) {
      if (CopyStoredBlock() != StatusOk) break;
    } else if (type == BlockFixed || type == BlockDynamic) {
      HuffEntry* literal = nullptr;
      HuffEntry* distance = nullptr;
      std::int32_t literalBits = 0, distanceBits = 0;
      if (!BlockTables(type, &literal, &distance, &literalBits, &distanceBits)) break;
      const std::uint32_t filePosition = DataOffset + static_cast<std::uint32_t>(Engine.BytesRead);
      before = zqtest::EngineSnapshot::Take();
      const std::int32_t fastStatus = DecodeBlockData(literal, distance, literalBits, distanceBits);
      fast = zqtest::EngineSnapshot::Take();
      before.Restore(filePosition);
      const std::int32_t referenceStatus = DecodeBlockDataByteWise(literal, distance, literalBits, distanceBits);
      reference = zqtest::EngineSnapshot::Take();
      ReleaseHuffmanTables(literal);
      ReleaseHuffmanTables(distance);
      if (fastStatus != referenceStatus || !fast.SameOutcome(reference)) std::abort();
      if (fastStatus != StatusOk) break;
    } else {
      break;
    }
    if (last) break;
  }
  UseFileTarget();
  delete[] Engine.Window;
  Engine.Window = nullptr;
  plat::FileClose(Engine.ArchiveFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  legacyfuzz::RunInput("fuzz_inflate", data, size, [](const std::uint8_t* d, std::size_t n) {
    const std::vector<std::uint8_t> entry = DeflatedEntry(d, n);
    // The data descriptor's fields are not data: the input runs out where the file ends.
    const bool deferred = n > 0 && (d[0] & 1) != 0;
    std::uint32_t compressedSize = static_cast<std::uint32_t>(entry.size() - DataOffset - (deferred ? 16 : 0));
    if (!deferred && n > 1 && (d[0] & 2) != 0) compressedSize = compressedSize > d[1] ? compressedSize - d[1] : 0;
    const std::string& path = legacyfuzz::InputPath("fuzz_inflate");
    if (legacyfuzz::WriteInput(path, entry.data(), entry.size())) {
      CompareLoops(path.c_str(), deferred ? static_cast<std::uint32_t>(DeferredSizeMarker) : compressedSize);
    }
    return entry;
  });
  return 0;
}
