// A disk that fills during an entry: the output's writes fail part-way (a file size limit stands
// for the full disk, with SIGXFSZ ignored so that a write past it fails instead of ending the
// process). The entry must end with StatusWriteFailed and leave no partial file. Each case runs in
// a child process, which alone gets the limit. POSIX only.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fixtures/temp_folder_test.h"
#include "tests/support/shrink_encoder.h"
#include "tests/support/zip_builder.h"
#include "unzip/unzip.h"

namespace zqtest {
namespace {

// Exit codes of the child.
constexpr int ChildWriteFailedNoFile = 0;
constexpr int ChildFileLeft = 2;
constexpr int ChildOtherStatus = 10;  // + the status

int ExtractWithFileSizeLimit(const std::string& archive, const std::string& output, rlim_t limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit fileSize = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(1);
    std::signal(SIGXFSZ, SIG_IGN);
    const std::int32_t status = ExtractZipEntry(archive.c_str(), output.c_str(), 0, 0, nullptr, 0);
    if (status != StatusWriteFailed) ::_exit(ChildOtherStatus + status);
    ::_exit(FileExists(output) ? ChildFileLeft : ChildWriteFailedNoFile);
  }
  int result = 0;
  if (pid < 0 || ::waitpid(pid, &result, 0) != pid || !WIFEXITED(result)) return -1;
  return WEXITSTATUS(result);
}

class DiskFullTest : public TempFolderTest {};

TEST_F(DiskFullTest, AnEntryThatFillsTheDiskFailsAndLeavesNoFile) {
  const Bytes content = SampleData(300000, 41);
  struct Row {
    const char* name;
    ZipEntrySpec entry;
    rlim_t limit;
  } const rows[] = {
      {"stored, a window's write cut short", StoredEntry("s.bin", content), 50000},
      {"stored, the disk full after two windows", StoredEntry("s.bin", content), 65536},
      {"shrunk", CompressedEntry("s.bin", MethodShrunk, ShrinkCompress(content), content), 100000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string archive = PathOf("a.zip");
    WriteFileBytes(archive, BuildZip({row.entry}).bytes);
    EXPECT_EQ(ExtractWithFileSizeLimit(archive, PathOf("out.bin"), row.limit), ChildWriteFailedNoFile);
    EXPECT_FALSE(FileExists(PathOf("out.bin")));
    // Without the limit the same entry extracts.
    ASSERT_EQ(ExtractZipEntry(archive.c_str(), PathOf("out.bin").c_str(), 0, 0, nullptr, 0), StatusOk);
    EXPECT_EQ(ReadFileBytes(PathOf("out.bin")), content);
    plat::FileErase(PathOf("out.bin").c_str());
  }
}

}  // namespace
}  // namespace zqtest
