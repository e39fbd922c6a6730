// Every way out of ExtractZipEntry leaves the engine clean: a failed close of the output file is a
// failed write (the file erased), and an exception (a failed allocation, or one thrown by the host's
// notification handler) passes through only after the call has closed what it opened, erased a
// partial output and cleared the busy flag, so the next call runs.
//
// This program replaces the array new operators and their deletes (over malloc and free); the
// throwing one can be told to throw at a given array allocation, and otherwise only allocates.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/reduce_encoder.h"

namespace {
// The array allocation (counted from 0 after arming) that throws; negative: none.
int failingAllocation = -1;
int allocationsSeen = 0;
}  // namespace

void* operator new[](std::size_t size) {
  if (failingAllocation >= 0 && allocationsSeen++ == failingAllocation) {
    failingAllocation = -1;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The non-throwing array new (the decoders' tables) is not counted; it shares the deletes.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zqtest {
namespace {

using CleanupTest = EngineTest;

void FailArrayAllocation(int index) {
  allocationsSeen = 0;
  failingAllocation = index;
}

// After an exception: nothing open, no window, not busy.
void ExpectEngineReleased() {
  EXPECT_FALSE(Engine.Busy);
  EXPECT_EQ(Engine.Window, nullptr);
  EXPECT_EQ(Engine.ArchiveFile, plat::NoFile);
  EXPECT_EQ(Engine.OutputFile, plat::NoFile);
}

TEST_F(CleanupTest, AFailedCloseOfTheOutputIsAFailedWrite) {
  if (plat::CurrentHost() != plat::Host::Posix) GTEST_SKIP() << "only the POSIX backend simulates a failing close";
  const Bytes content = SampleData(50000, 31);
  const std::string archive = WriteArchive(BuildZip({StoredEntry("a.bin", content)}));
  plat::SetSimulatedCloseError(plat::ErrorDiskFull);
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("a.bin").c_str(), 0, 0, nullptr, 0), StatusWriteFailed);
  plat::SetSimulatedCloseError(0);
  EXPECT_FALSE(FileExists(PathOf("a.bin"))) << "the output is erased";
  EXPECT_FALSE(Engine.Busy);
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("a.bin").c_str(), 0, 0, nullptr, 0), StatusOk);
  EXPECT_EQ(ReadFileBytes(PathOf("a.bin")), content);
}

TEST_F(CleanupTest, AFailedAllocationLeavesNothingBehind) {
  const Bytes content = SampleData(20000, 32);
  ReduceOptions options;
  options.factor = 2;
  const std::string archive =
      WriteArchive(BuildZip({CompressedEntry("r.bin", 3, ReduceCompress(content, options), content)}));
  struct Row {
    const char* name;
    int allocation;  // of the call's array allocations
  } const rows[] = {
      {"the window", 0},
      {"the follower table of a reduced entry", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FailArrayAllocation(row.allocation);
    EXPECT_THROW(ExtractZipEntry(archive.c_str(), PathOf("r.bin").c_str(), 0, 0, nullptr, 0), std::bad_alloc);
    EXPECT_EQ(failingAllocation, -1) << "the allocation was made";
    ExpectEngineReleased();
    EXPECT_FALSE(FileExists(PathOf("r.bin"))) << "no partial output";
    EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("r.bin").c_str(), 0, 0, nullptr, 0), StatusOk);
    EXPECT_EQ(ReadFileBytes(PathOf("r.bin")), content);
  }
}

std::intptr_t ThrowAtFirstProgress(plat::WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t lParam,
                                   void*) {
  if (message == plat::WmCommand && *reinterpret_cast<std::uint16_t*>(lParam) > 0)
    throw std::runtime_error("host gave up");
  return 0;
}

TEST_F(CleanupTest, AnExceptionFromTheHostLeavesNothingBehind) {
  // On Windows the host is a real window, whose procedure an exception must not leave.
  if (plat::CurrentHost() != plat::Host::Posix) GTEST_SKIP() << "the host window procedure is a real window's";
  const Bytes content = SampleData(200000, 33);
  const std::string archive = WriteArchive(BuildZip({StoredEntry("s.bin", content)}));
  const plat::WindowHandle window = plat::CreateHostWindow(&ThrowAtFirstProgress, nullptr);
  EXPECT_THROW(ExtractZipEntry(archive.c_str(), PathOf("s.bin").c_str(), 0, 0, window, 1), std::runtime_error);
  plat::DestroyHostWindow(window);
  ExpectEngineReleased();
  EXPECT_FALSE(FileExists(PathOf("s.bin"))) << "the partial output is erased";
  EXPECT_EQ(ExtractZipEntry(archive.c_str(), PathOf("s.bin").c_str(), 0, 0, nullptr, 0), StatusOk);
}

}  // namespace
}  // namespace zqtest
