// ExtractZipEntry: the local header, refusals, the output file and its folders, data descriptors,
// the verdict, the busy guard and the output targets.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fixtures/engine_test.h"
#include "unzip/driver.h"

namespace zqtest {
namespace {

using DriverTest = EngineTest;

// Passes no notification window and id 0, so no host is told anything. The unsigned offset is cast
// to the signed parameter, and the offsets these tests use stay positive after the cast.
std::int32_t Extract(const std::string& archive, const std::string& output, std::uint32_t offset,
                     std::uint16_t attributes = 0) {
  return ExtractZipEntry(archive.c_str(), output.c_str(), attributes, static_cast<std::int32_t>(offset), nullptr, 0);
}

TEST_F(DriverTest, StoredEntryIsExtractedWithItsTime) {
  const Bytes content = ToBytes("Fennick Glaze\r\n");
  ZipEntrySpec entry = StoredEntry("a.txt", content);
  // High word is the date: (2019-1980)<<9 | 7<<5 | 14 = 20206. Low word is the time: 9<<11 | 30<<5
  // | 12, where the seconds field counts two-second steps, so 12 means 24 seconds.
  entry.dosDateTime = (static_cast<std::uint32_t>((2019 - 1980) << 9 | 7 << 5 | 14) << 16) | (9 << 11 | 30 << 5 | 12);
  // A first entry comes before the tested one, so its header offset is non-zero and the driver
  // must seek to the offset it is given.
  const BuiltZip zip = BuildZip({StoredEntry("first", ToBytes("x")), entry});
  const std::string archive = WriteArchive(zip);
  ASSERT_EQ(Extract(archive, PathOf("a.txt"), zip.headerOffsets[1]), StatusOk);
  EXPECT_EQ(ReadFileBytes(PathOf("a.txt")), content);
  plat::FileTime local = 0, expected = 0, actual = 0;
  // The DOS stamp is read as local time, so the expected value is built as local time and then
  // turned into the file system's absolute time.
  ASSERT_TRUE(plat::SystemTimeToFileTime({2019, 7, 0, 14, 9, 30, 24, 0}, local));
  ASSERT_TRUE(plat::LocalFileTimeToFileTime(local, expected));
  ASSERT_TRUE(plat::GetFileLastWriteTime(PathOf("a.txt").c_str(), actual));
  // The division by 10,000,000 compares the two times to the whole second.
  EXPECT_EQ(actual / 10000000, expected / 10000000);
}

// Bit 0 of the flags marks encryption. "encrypted method 7" expects StatusUnsupported, so the
// method is refused before the encryption flag is looked at.
TEST_F(DriverTest, RefusalsLeaveNoOutput) {
  struct Case {
    const char* name;
    std::uint16_t method, flags;
    std::int32_t expected;
  } const cases[] = {
      {"method 7", 7, 0, StatusUnsupported},
      {"method 9", 9, 0, StatusUnsupported},
      {"method 99", 99, 0, StatusUnsupported},
      {"method 32", 32, 0, StatusUnsupported},
      {"encrypted deflate", 8, 1, StatusEncrypted},
      {"encrypted method 7", 7, 1, StatusUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipEntrySpec entry = StoredEntry("out", ToBytes("some data"));
    entry.method = c.method;
    entry.flags = c.flags;
    const BuiltZip zip = BuildZip({entry});
    const std::string archive = WriteArchive(zip);
    EXPECT_EQ(Extract(archive, PathOf("out"), 0), c.expected);
    EXPECT_FALSE(FileExists(PathOf("out")));
    // A refusal must also release the busy flag, or the next call would be turned away.
    EXPECT_FALSE(Engine.Busy);
  }
}

TEST_F(DriverTest, BadHeaderOffsets) {
  const BuiltZip zip = BuildZip({StoredEntry("a", ToBytes("abc"))});
  const std::string archive = WriteArchive(zip);
  const auto size = static_cast<std::uint32_t>(zip.bytes.size());
  // Offset 1 lands inside the header. Size - 29 leaves one byte fewer than the 30-byte fixed local
  // header. Size and size + 100 are at or past the end.
  for (std::uint32_t offset : {1u, size - 29, size, size + 100}) {
    EXPECT_EQ(Extract(archive, PathOf("a"), offset), StatusBadData) << offset;
  }
  // A negative offset is refused as bad data rather than as a read failure.
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("a").c_str(), 0, -5, nullptr, 0), StatusBadData);
  // A missing archive is a read failure, not bad data.
  EXPECT_EQ(Extract(PathOf("missing.zip"), PathOf("a"), 0), StatusReadFailed);
  EXPECT_FALSE(FileExists(PathOf("a")));
}

TEST_F(DriverTest, WrongCrcErasesTheOutput) {
  ZipEntrySpec entry = StoredEntry("a", ToBytes("abc"));
  // Only the low bit of the CRC is flipped, so the data itself is sound.
  entry.crc ^= 1;
  const std::string archive = WriteArchive(BuildZip({entry}));
  // A file already at the output path is removed on a CRC failure, not kept.
  WriteFileText(PathOf("a"), "an older file of that name");
  EXPECT_EQ(Extract(archive, PathOf("a"), 0), StatusBadCrc);
  EXPECT_FALSE(FileExists(PathOf("a")));
}

TEST_F(DriverTest, TruncatedStoredEntryFailsAndErases) {
  const Bytes content = SampleData(5000, 1);
  BuiltZip zip = BuildZip({StoredEntry("a", content)});
  // Keeps the 30-byte header, the one-byte name and 4000 of the 5000 data bytes, so the copy runs
  // out 1000 bytes early.
  zip.bytes.resize(zip.headerOffsets[0] + 30 + 1 + 4000);
  const std::string archive = WriteArchive(zip);
  EXPECT_EQ(Extract(archive, PathOf("a"), 0), StatusReadFailed);
  EXPECT_FALSE(FileExists(PathOf("a")));
}

TEST_F(DriverTest, DataDescriptors) {
  const Bytes content = SampleData(3000, 2);
  struct Case {
    const char* name;
    bool signature;
    std::int32_t expected;
  } const cases[] = {{"with signature", true, StatusOk}, {"without signature", false, StatusBadCrc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipEntrySpec entry = StoredEntry("a", content);
    entry.dataDescriptor = true;
    entry.descriptorSignature = c.signature;
    // Stored entries keep their sizes in the local header: only the CRC is deferred.
    BuiltZip zip = BuildZip({entry});
    // Puts the real sizes back into the local header, so only the CRC comes from the descriptor.
    PatchLocalHeader(zip, 0, LocalField::CompressedSize, static_cast<std::uint32_t>(content.size()));
    PatchLocalHeader(zip, 0, LocalField::UncompressedSize, static_cast<std::uint32_t>(content.size()));
    const std::string archive = WriteArchive(zip);
    EXPECT_EQ(Extract(archive, PathOf("a"), 0), c.expected);
    // The output file is kept only when the extraction succeeds.
    EXPECT_EQ(FileExists(PathOf("a")), c.expected == StatusOk);
  }
}

TEST_F(DriverTest, StoredEntryWithDeferredSizesEndsAtItsDescriptor) {
  // The local header holds sizes 0; the descriptor after the data gives them (as some archivers
  // write stored entries). The data contains a false descriptor signature first.
  Bytes content = ToBytes("stored data PK\x07\x08 with a signature inside, then more");
  // The false signature sits near the start of a 40,000-byte entry. The scan must skip it and go
  // on to the real descriptor far behind it, before entry "b".
  content.resize(40000, 'x');
  ZipEntrySpec entry = StoredEntry("a", content);
  entry.dataDescriptor = true;
  const BuiltZip zip = BuildZip({entry, StoredEntry("b", ToBytes("next"))});
  const std::string archive = WriteArchive(zip);
  ASSERT_EQ(Extract(archive, PathOf("a"), 0), StatusOk);
  EXPECT_EQ(ReadFileBytes(PathOf("a")), content);
}

TEST_F(DriverTest, StoredEntryWithDeferredSizesAndNoDescriptorComparesAgainstItsOwnBytes) {
  // Without a descriptor that matches, nothing is copied and bytes 4 to 7 of the data are taken
  // as the expected CRC.
  struct Case {
    const char* name;
    Bytes data;
    std::int32_t expected;
  } const cases[] = {
      {"bytes 4 to 7 are zero", {1, 2, 3, 4, 0, 0, 0, 0, 9}, StatusOk},
      {"bytes 4 to 7 are not", {1, 2, 3, 4, 5, 0, 0, 0, 9}, StatusBadCrc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipEntrySpec entry = StoredEntry("a", c.data);
    entry.dataDescriptor = true;  // local sizes and CRC 0
    entry.descriptorSignature = false;
    const std::string archive = WriteArchive(BuildZip({entry}));
    EXPECT_EQ(Extract(archive, PathOf("a"), 0), c.expected);
    if (c.expected == StatusOk) {
      EXPECT_TRUE(ReadFileBytes(PathOf("a")).empty());
    }
  }
}

TEST_F(DriverTest, FolderWalkMakesTheMissingFoldersAndLeavesTheDeepestCurrent) {
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", ToBytes("deep"))}));
  const std::string output = PathOf("a\\b\\f.txt");
  ASSERT_EQ(Extract(archive, output, 0), StatusOk);
  EXPECT_EQ(ReadFileBytes(output), ToBytes("deep"));
  // The walk also changes the process's current folder as it goes, ending in the folder that holds
  // the file.
  EXPECT_EQ(CurrentFolder(), PathOf("a\\b\\"));
}

TEST_F(DriverTest, FolderEntries) {
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", ToBytes("x"))}));
  struct Case {
    const char* name;
    std::string path;
    std::uint16_t attributes;
    std::string folder;
  } const cases[] = {
      {"trailing backslash", "x\\y\\", 0, "x\\y"},
      {"folder attribute", "p\\q", 0x10, "p\\q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Extract(archive, PathOf(c.path), 0, c.attributes), StatusOk);
    EXPECT_TRUE(FolderExists(PathOf(c.folder)));
  }
}

TEST_F(DriverTest, WalkStopsAtAnEmptyPiece) {
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", ToBytes("x"))}));
  // The doubled backslash yields an empty piece. The walk has already made "m" and stops there
  // with StatusWriteFailed, so "n" is never made.
  EXPECT_EQ(Extract(archive, PathOf("m\\\\n\\f.txt"), 0), StatusWriteFailed);
  EXPECT_TRUE(FolderExists(PathOf("m")));
  EXPECT_FALSE(FolderExists(PathOf("m\\n")));
}

TEST_F(DriverTest, OverlongOutputPathIsRefusedBeforeAnythingIsCreated) {
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", ToBytes("x"))}));
  // A 260-character name on top of the test folder's path is too long for the engine.
  const std::string output = PathOf(std::string(260, 'n'));
  EXPECT_EQ(Extract(archive, output, 0), StatusWriteFailed);
  std::string folder = Dir();
  // Dir() ends with a backslash, and ListFolder is given the folder without it.
  folder.pop_back();  // without its closing backslash
  // The only entry allowed in the folder is archive.zip, so no folder or file was made before the
  // refusal.
  EXPECT_EQ(plat::ListFolder(folder.c_str()).size(), 1u) << "something beside the archive was created";
}

TEST_F(DriverTest, AttributesAreAppliedOnSuccess) {
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", ToBytes("x"))}));
  ASSERT_EQ(Extract(archive, PathOf("ro"), 0, plat::FileAttributeReadOnly), StatusOk);
  EXPECT_NE(plat::GetFileAttributesA(PathOf("ro").c_str()) & plat::FileAttributeReadOnly, 0u);
  // Read-only is cleared again so the file does not stay read-only in the test folder.
  plat::SetFileAttributesA(PathOf("ro").c_str(), 0);
  ASSERT_EQ(Extract(archive, PathOf("rw"), 0, 0), StatusOk);
  EXPECT_EQ(plat::GetFileAttributesA(PathOf("rw").c_str()) & plat::FileAttributeReadOnly, 0u);
}

TEST_F(DriverTest, BusyGuard) {
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", ToBytes("x"))}));
  struct Case {
    const char* name;
    std::uint32_t pumpAge;  // ms; 0 = never pumped
    std::int32_t expected;
  } const cases[] = {
      {"never pumped", 0, StatusBusy},
      {"29 s ago", 29000, StatusBusy},
      {"31 s ago", 31000, StatusOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine.Busy = true;
    // A LastPumpTick of 0 means "never pumped". The age is subtracted from the current tick, so
    // the guard counts as stale somewhere between 29 and 31 seconds.
    Engine.LastPumpTick = c.pumpAge == 0 ? 0 : plat::GetTickCount() - c.pumpAge;
    // If the subtraction wraps to exactly 0, it would read as "never pumped", so it is moved to 1.
    if (Engine.LastPumpTick == 0 && c.pumpAge != 0) Engine.LastPumpTick = 1;
    Engine.AbortRequested = true;
    EXPECT_EQ(Extract(archive, PathOf("f"), 0), c.expected);
    // The abort request is cleared even when the call is then refused as busy.
    EXPECT_FALSE(Engine.AbortRequested) << "cleared before the busy test";
    // A refused call leaves the busy flag set. A call that runs clears it at its end.
    EXPECT_EQ(Engine.Busy, c.expected == StatusBusy);
  }
  // The busy flag is cleared so the flag set in the loop does not leak into later tests.
  Engine.Busy = false;
}

// A host that calls the engine again from its notification handler.
struct NestedHost {
  std::string archive, output;
  // 99 marks "no nested call made yet". Only the first notification makes the nested call, so
  // later notifications leave its result alone.
  std::int32_t nested = 99;
  static std::intptr_t Procedure(plat::WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t, void* context) {
    auto* self = static_cast<NestedHost*>(context);
    if (self->nested == 99)
      self->nested = ExtractZipEntry(self->archive.c_str(), self->output.c_str(), 0, 0, nullptr, 0);
    return 0;
  }
};

TEST_F(DriverTest, CallFromANotificationHandlerIsBusy) {
  NestedHost host{WriteArchive(BuildZip({StoredEntry("f", SampleData(5000, 3))})), PathOf("nested"), 99};
  plat::WindowHandle window = plat::CreateHostWindow(&NestedHost::Procedure, &host);
  // The notification id is 1 here, so the host's procedure runs during the outer extraction.
  EXPECT_EQ(ExtractZipEntry(host.archive.c_str(), PathOf("outer").c_str(), 0, 0, window, 1), StatusOk);
  plat::DestroyHostWindow(window);
  EXPECT_EQ(host.nested, StatusBusy);
  EXPECT_FALSE(FileExists(PathOf("nested")));
  // The busy flag is released after the outer call, so a fresh call runs.
  EXPECT_EQ(Extract(host.archive, PathOf("again"), 0), StatusOk) << "two calls in a row both run";
}

// A host that asks, for every notification it gets, whether it is the engine's, and also whether a
// message with a pointer of its own would pass.
struct CheckingHost {
  // For each notification: whether its lParam is recognised, and whether any of three other values
  // is. Those are a local word, 0, and lParam + 1.
  std::vector<bool> engine, foreign;
  static std::intptr_t Procedure(plat::WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t lParam,
                                 void* context) {
    auto* self = static_cast<CheckingHost*>(context);
    std::uint16_t ownWord = 50;
    self->engine.push_back(IsEngineNotification(lParam));
    self->foreign.push_back(IsEngineNotification(reinterpret_cast<std::intptr_t>(&ownWord)) ||
                            IsEngineNotification(0) || IsEngineNotification(lParam + 1));
    return 0;
  }
};

TEST_F(DriverTest, OnlyTheEnginesOwnNotificationIsRecognised) {
  CheckingHost host;
  // 200,000 bytes of content give several progress notifications to check.
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", SampleData(200000, 5))}));
  plat::WindowHandle window = plat::CreateHostWindow(&CheckingHost::Procedure, &host);
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("out").c_str(), 0, 0, window, 1), StatusOk);
  plat::DestroyHostWindow(window);
  ASSERT_FALSE(host.engine.empty());
  EXPECT_EQ(host.engine, std::vector<bool>(host.engine.size(), true));
  EXPECT_EQ(host.foreign, std::vector<bool>(host.foreign.size(), false));
  // Checked after the call has returned.
  EXPECT_FALSE(IsEngineNotification(reinterpret_cast<std::intptr_t>(&Engine.LastPercent)))
      << "the engine's address no longer counts once the extraction has ended";
}

TEST_F(DriverTest, MemoryAndTestOnlyTargets) {
  const Bytes content = SampleData(40000, 4);
  const std::string archive = WriteArchive(BuildZip({StoredEntry("f", content)}));
  Bytes memory(content.size());
  UseMemoryTarget(memory.data(), static_cast<std::int32_t>(memory.size()));
  // The memory target needs no output path.
  EXPECT_EQ(Extract(archive, "", 0), StatusOk);
  EXPECT_EQ(memory, content);
  EXPECT_EQ(MemoryTargetWritten(), static_cast<std::int32_t>(content.size()));

  Bytes small(100);
  UseMemoryTarget(small.data(), 100);
  // A 100-byte target cannot hold 40,000 bytes, so the call fails.
  EXPECT_EQ(Extract(archive, "", 0), StatusWriteFailed);

  UseTestOnlyTarget();
  EXPECT_EQ(Extract(archive, PathOf("t"), 0), StatusOk);
  // With the test-only target, the named file is created but stays empty.
  EXPECT_TRUE(ReadFileBytes(PathOf("t")).empty()) << "test only with the file target: created, stays empty";
}

// Deflate data made of stored blocks: the decoder takes exactly these bytes, no more.
Bytes StoredDeflate(const Bytes& content) {
  Bytes out;
  std::size_t at = 0;
  // The do-while gives empty content one final block of length 0.
  do {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(content.size() - at, 1000));
    // First header byte: BFINAL is 1 only on the last block, and BTYPE is 00 for stored. Each
    // block starts on a byte boundary, so no padding bits are needed.
    out.push_back(at + n == content.size() ? 1 : 0);
    PutU16(out, n);
    // NLEN is the one's complement of LEN. For 2040 bytes this gives blocks of 1000, 1000 and 40,
    // each with 5 header bytes, 2055 bytes in all.
    PutU16(out, static_cast<std::uint16_t>(~n));
    out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
               content.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < content.size());
  return out;
}

// The local header's read also takes the start of the data. Whatever the length of the name and
// extra field, the entry's bytes and the count of bytes read (the progress) are those of reading
// the data 2048 bytes at a time from its start, also where the file ends early.
TEST_F(DriverTest, DataIsReadAlikeBehindShortAndLongHeaders) {
  // Different extra field lengths move the start of the data to different places inside the first
  // read.
  for (std::size_t extraLength : {0u, 300u, 482u, 483u, 3000u}) {
    for (std::size_t contentLength : {50u, 2020u, 2030u, 2040u, 6000u, 8100u, 8200u, 12000u}) {
      for (bool cutAfterData : {false, true}) {
        SCOPED_TRACE(testing::Message() << "extra " << extraLength << ", content " << contentLength
                                        << (cutAfterData ? ", archive ends with the data" : ""));
        const Bytes content = RandomBytes(contentLength, static_cast<std::uint32_t>(contentLength + extraLength));
        ZipEntrySpec entry = CompressedEntry("entry.bin", 8, StoredDeflate(content), content);
        entry.extra = Bytes(extraLength, 0x5A);
        BuiltZip zip = BuildZip({entry, StoredEntry("next", SampleData(3000, 1))});
        // The entry is at offset 0, so its data starts after the 30-byte header, the name and the
        // extra field.
        const std::size_t dataStart = 30 + entry.name.size() + extraLength;
        const std::size_t dataLength = entry.data.size();
        // Drops the following entry and the central directory, so the file ends at the data's last
        // byte.
        if (cutAfterData) zip.bytes.resize(dataStart + dataLength);
        const std::string archive = WriteArchive(zip);

        Bytes memory(content.size());
        UseMemoryTarget(memory.data(), static_cast<std::int32_t>(memory.size()));
        ASSERT_EQ(Extract(archive, "", 0), StatusOk);
        EXPECT_EQ(memory, content);
        // Whole buffers needed to cover the data. For example, 2055 bytes with 2048-byte buffers
        // needs 2 refills, expected as 4096 bytes read unless fewer remain.
        const std::size_t refills = (dataLength + InputBufferSize - 1) / InputBufferSize;
        const std::size_t available = zip.bytes.size() - dataStart;
        // BytesRead counts from the start of the data, not of the header.
        EXPECT_EQ(static_cast<std::size_t>(Engine.BytesRead), std::min(refills * InputBufferSize, available));

        // Cut inside the data: the input runs out.
        zip.bytes.resize(dataStart + dataLength - 1);
        const std::string cut = WriteArchive(zip);
        UseMemoryTarget(memory.data(), static_cast<std::int32_t>(memory.size()));
        EXPECT_EQ(Extract(cut, "", 0), StatusReadFailed);
      }
    }
  }
}

TEST(DosDateTime, Split) {
  // 0x5A8F = 23183: 23183>>9 = 45, plus 1980 is 2025; (23183>>5)&15 = 4; 23183&31 = 15. 0x6C2E =
  // 27694: 27694>>11 = 13; (27694>>5)&63 = 33; (27694&31)*2 = 28.
  const DosDateTimeParts p = SplitDosDateTime(0x5A8F6C2Eu);
  EXPECT_EQ(p.Year, 2025);
  EXPECT_EQ(p.Month, 4);
  EXPECT_EQ(p.Day, 15);
  EXPECT_EQ(p.Hour, 13);
  EXPECT_EQ(p.Minute, 33);
  EXPECT_EQ(p.Second, 28);
}

TEST(SplitPathPiece, CutsInPlaceAndResumes) {
  // A writable array is needed, since each separator is overwritten where the text is cut.
  char text[] = "C:\\a\\\\b";
  EXPECT_STREQ(SplitPathPiece(text, '\\'), "C:");
  EXPECT_STREQ(SplitPathPiece(nullptr, '\\'), "a");
  // Unlike strtok, adjacent separators yield an empty piece instead of being merged.
  EXPECT_STREQ(SplitPathPiece(nullptr, '\\'), "");
  EXPECT_STREQ(SplitPathPiece(nullptr, '\\'), "b");
  // Once the text is used up, a resumed call returns null.
  EXPECT_EQ(SplitPathPiece(nullptr, '\\'), nullptr);
}

}  // namespace
}  // namespace zqtest
