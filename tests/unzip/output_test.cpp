// The output side: CRC-32, the three targets, progress notifications, the abort channel and the
// stored copy.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/lsb_bit_writer.h"
#include "unzip/crc_fold.h"
#include "unzip/output.h"

namespace zqtest {
namespace {

using OutputTest = EngineTest;

// A host window that records every percentage it is told and can answer with an abort.
struct Host {
  std::vector<std::uint16_t> percentages;
  std::vector<std::int64_t> bytesRead;  // EntryBytesRead() at each notification
  std::vector<std::uintptr_t> ids;
  int abortAtCall = -1;  // answer 0xFFFF to this call (0-based)
  plat::WindowHandle window = nullptr;

  Host() { window = plat::CreateHostWindow(&Host::Procedure, this); }
  ~Host() { plat::DestroyHostWindow(window); }

  static std::intptr_t Procedure(plat::WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam, void* context) {
    auto* self = static_cast<Host*>(context);
    if (message != plat::WmCommand) return 0;
    auto* word = reinterpret_cast<std::uint16_t*>(lParam);
    self->percentages.push_back(*word);
    self->bytesRead.push_back(EntryBytesRead());
    self->ids.push_back(wParam);
    if (static_cast<int>(self->percentages.size()) - 1 == self->abortAtCall) *word = 0xFFFF;
    return 0;
  }
};

TEST(Crc32, TableHasTheStandardValues) {
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  EXPECT_EQ(CrcTable[128], 0xEDB88320u);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

TEST(Crc32, AgreesWithTheBitwiseCrcForEveryLengthAndAlignment) {
  const Bytes data = RandomBytes(300, 9);
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t length = 0; start + length <= data.size(); length += 7) {
      Engine.Crc = 0xFFFFFFFFu;
      UpdateCrc32(data.data() + start, static_cast<std::int32_t>(length));
      const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(start),
                       data.begin() + static_cast<std::ptrdiff_t>(start + length));
      ASSERT_EQ(Engine.Crc ^ 0xFFFFFFFFu, Crc32(part)) << "start " << start << " length " << length;
    }
  }
  Engine.Crc = 1234;
  UpdateCrc32(data.data(), -5);
  EXPECT_EQ(Engine.Crc, 1234u) << "a negative count does nothing";
}

// Long runs take the folding path where the processor has it: whole windows, lengths around the
// 16-byte steps, and a register that does not start at all ones.
TEST(Crc32, LongRunsAgreeWithTheBitwiseCrc) {
  const Bytes data = RandomBytes(40000, 11);
  for (std::size_t length : {63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 191u, 1000u, 32767u, 32768u, 39999u}) {
    for (std::size_t start : {0u, 1u}) {
      const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(start),
                       data.begin() + static_cast<std::ptrdiff_t>(start + length));
      Engine.Crc = 0xFFFFFFFFu;
      UpdateCrc32(part.data(), static_cast<std::int32_t>(length));
      ASSERT_EQ(Engine.Crc ^ 0xFFFFFFFFu, Crc32(part)) << "length " << length << " start " << start;
      // The same bytes in two calls, the first ending at an odd place.
      Engine.Crc = 0xFFFFFFFFu;
      UpdateCrc32(part.data(), 37);
      UpdateCrc32(part.data() + 37, static_cast<std::int32_t>(length - 37));
      ASSERT_EQ(Engine.Crc ^ 0xFFFFFFFFu, Crc32(part)) << "split, length " << length;
    }
  }
  const Bytes zeros(4096, 0);
  Engine.Crc = 0xFFFFFFFFu;
  UpdateCrc32(zeros.data(), 4096);
  EXPECT_EQ(Engine.Crc ^ 0xFFFFFFFFu, Crc32(zeros));
}

// The folding itself, where the processor has it: its 16 bytes, run through the CRC from register
// 0, give the CRC of the data from the register it was given.
TEST(Crc32, FoldedBytesCarryTheRemainder) {
  const Bytes data = RandomBytes(1024, 12);
  std::uint8_t folded[16];
  if (!FoldCrc32(0xFFFFFFFFu, data.data(), 64, folded)) GTEST_SKIP() << "no carry-less multiplication here";
  for (std::size_t length = FoldCrcMinimum; length <= data.size(); length += 16) {
    for (std::uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
      ASSERT_TRUE(FoldCrc32(start, data.data(), length, folded));
      Engine.Crc = 0;
      UpdateCrc32(folded, 16);
      const std::uint32_t viaFold = Engine.Crc;
      Engine.Crc = start;
      for (std::size_t i = 0; i < length; ++i) UpdateCrc32(&data[i], 1);
      ASSERT_EQ(viaFold, Engine.Crc) << "length " << length << " register " << start;
    }
  }
}

TEST_F(OutputTest, MemoryTargetTakesWhatFitsAndTheCrcCoversTheWholeFlush) {
  std::uint8_t target[100] = {};
  UseMemoryTarget(target, 100);
  Engine.Window = new std::uint8_t[WindowSize]();
  const Bytes data = RandomBytes(300, 5);
  std::copy(data.begin(), data.end(), Engine.Window);
  Engine.Crc = 0xFFFFFFFFu;
  EXPECT_FALSE(FlushWindow(300));
  EXPECT_EQ(MemoryTargetWritten(), 100);
  EXPECT_TRUE(std::equal(target, target + 100, data.begin()));
  EXPECT_EQ(Engine.Crc ^ 0xFFFFFFFFu, Crc32(data));
  EXPECT_FALSE(FlushWindow(1)) << "a full target takes nothing more";
  EXPECT_EQ(MemoryTargetWritten(), 100);
  delete[] Engine.Window;
  Engine.Window = nullptr;
}

TEST_F(OutputTest, EmptyFlushChangesNothing) {
  UseTestOnlyTarget();
  Engine.Window = new std::uint8_t[WindowSize]();
  Engine.Crc = 0x12345678u;
  EXPECT_TRUE(FlushWindow(0));
  EXPECT_EQ(Engine.Crc, 0x12345678u);
  delete[] Engine.Window;
  Engine.Window = nullptr;
}

TEST_F(OutputTest, ProgressPercentages) {
  struct Case {
    std::int32_t bytesRead, compressedSize;
    std::uint16_t expected;
  } const cases[] = {
      {1000001, 3000000, 33},  // above the 32-bit product range
      {512, 1024, 50},
      {3000, 1000, 100},       // read past the entry: capped
      {2048, 0x7FFFFF9B, 0},   // deferred sizes
      {2048, -1, 100},         // a negative quotient taken as unsigned is capped
  };
  Host host;
  for (const Case& c : cases) {
    Engine.NotifyWindow = host.window;
    Engine.CompressedSize = c.compressedSize;
    Engine.BytesRead = c.bytesRead;
    Engine.LastPercent = -2;  // something no report gives
    host.percentages.clear();
    ReportProgress();
    ASSERT_EQ(host.percentages.size(), 1u);
    EXPECT_EQ(host.percentages[0], c.expected) << c.bytesRead << "/" << c.compressedSize;
  }
}

TEST_F(OutputTest, UnchangedPercentageSendsNothingAndPollsNoKey) {
  if (plat::CurrentHost() != plat::Host::Posix) GTEST_SKIP() << "only the POSIX backend simulates keys";
  Engine.CompressedSize = 1000;
  Engine.BytesRead = 500;
  Engine.NotifyId = 0x1B;  // Escape, polled without a window
  plat::SetSimulatedKeyDown(0x1B, true);
  Engine.LastPercent = 50;
  StartProgressReports();  // a report just went out
  ReportProgress();
  EXPECT_FALSE(Engine.AbortRequested) << "same percentage: the key is not polled";
  Engine.BytesRead = 600;
  ReportProgress();
  EXPECT_TRUE(Engine.AbortRequested);
  Engine.BytesRead = 700;
  plat::SetSimulatedKeyDown(0x1B, false);
  ReportProgress();
  EXPECT_FALSE(Engine.AbortRequested) << "the flag is assigned, not accumulated";
  Engine.CompressedSize = 0;
  plat::SetSimulatedKeyDown(0x1B, true);
  Engine.LastPercent = 0;
  ReportProgress();
  EXPECT_FALSE(Engine.AbortRequested) << "size 0: no report and no poll";
  plat::SetSimulatedKeyDown(0x1B, false);
}

TEST_F(OutputTest, StoredEntryIsCopiedInWindowChunksWithProgress) {
  const Bytes content = SampleData(70000, 6);
  const std::string archive = WriteArchive(BuildZip({StoredEntry("big.bin", content)}));
  Host host;
  ASSERT_EQ(ExtractZipEntry(archive.c_str(), PathOf("big.bin").c_str(), 0, 0, host.window, 77), StatusOk);
  EXPECT_EQ(ReadFileBytes(PathOf("big.bin")), content);
  // Start (0), the three chunks (46, 93, 100), closing (100).
  EXPECT_EQ(host.percentages, (std::vector<std::uint16_t>{0, 46, 93, 100, 100}));
  for (std::uintptr_t id : host.ids) EXPECT_EQ(id, 77u);
}

TEST_F(OutputTest, AbortDuringTheLastReportStillAborts) {
  const Bytes content = SampleData(70000, 7);
  const std::string archive = WriteArchive(BuildZip({StoredEntry("big.bin", content)}));
  Host host;
  host.abortAtCall = 3;  // the report after the last chunk
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("big.bin").c_str(), 0, 0, host.window, 1), StatusAborted);
  EXPECT_FALSE(FileExists(PathOf("big.bin"))) << "an aborted entry leaves no file";
}

TEST_F(OutputTest, AbortAnswerToTheStartNotificationOnlyChangesTheLastPercentage) {
  const Bytes content = SampleData(1000, 8);
  const std::string archive = WriteArchive(BuildZip({StoredEntry("a.bin", content)}));
  Host host;
  host.abortAtCall = 0;
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("a.bin").c_str(), 0, 0, host.window, 1), StatusOk);
  EXPECT_EQ(host.percentages, (std::vector<std::uint16_t>{0, 100, 100}));
}

TEST_F(OutputTest, EmptyStoredEntrySendsNoProgressReport) {
  const std::string archive = WriteArchive(BuildZip({StoredEntry("empty", {})}));
  Host host;
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("empty").c_str(), 0, 0, host.window, 1), StatusOk);
  EXPECT_EQ(host.percentages, (std::vector<std::uint16_t>{0, 100}));
  EXPECT_TRUE(ReadFileBytes(PathOf("empty")).empty());
}

// A deflated entry whose sizes are deferred to a data descriptor stays at 0 percent, and one of
// empty blocks produces nothing: the host is still told at least every ProgressReportBytes of
// input, so that its abort answer is heard.
TEST_F(OutputTest, DeferredSizesStillReportEvery64KiBOfInput) {
  LsbBitWriter stream;
  constexpr int Blocks = 400000;  // 10 bits each: 500,000 bytes of input, no output
  for (int i = 0; i < Blocks; ++i) {
    stream.Put(i == Blocks - 1 ? 1 : 0, 1);  // BFINAL
    stream.Put(1, 2);                        // fixed codes
    stream.Put(0, 7);                        // end of block
  }
  ZipEntrySpec entry = CompressedEntry("empty.bin", MethodDeflated, stream.Finish(), {});
  entry.dataDescriptor = true;
  const std::string archive = WriteArchive(BuildZip({entry}));

  Host host;
  ASSERT_EQ(ExtractZipEntry(archive.c_str(), PathOf("empty.bin").c_str(), 0, 0, host.window, 1), StatusOk);
  ASSERT_GE(host.percentages.size(), 8u) << "500,000 bytes of input at 64 KiB per report";
  for (std::size_t i = 0; i + 1 < host.percentages.size(); ++i) {
    EXPECT_EQ(host.percentages[i], 0) << i;
    // The bit input refills in buffers of 2048 bytes: a report is due at the first refill past 64 KiB.
    EXPECT_LE(host.bytesRead[i + 1] - host.bytesRead[i], ProgressReportBytes + InputBufferSize) << i;
  }
  EXPECT_EQ(host.percentages.back(), 100) << "the closing notification";
  EXPECT_TRUE(FileExists(PathOf("empty.bin")));

  Host aborting;
  aborting.abortAtCall = 1;  // the first report after the start notification
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("empty.bin").c_str(), 0, 0, aborting.window, 1), StatusAborted);
  EXPECT_EQ(aborting.percentages.size(), 2u) << "nothing after the abort";
  EXPECT_FALSE(FileExists(PathOf("empty.bin"))) << "an aborted entry leaves no file";
}

}  // namespace
}  // namespace zqtest
