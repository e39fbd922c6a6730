// The seam's file, folder and attribute operations, as the rest of the program relies on them.
// Every case here holds on Windows and on Linux alike (suites named Seam...); each test works in
// its own temporary folder.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/fixtures/temp_folder_test.h"

namespace {

using zqtest::Bytes;
using zqtest::TempFolderTest;

// The result of a bool-returning call as a code: 0, or the error the seam reports for it.
std::uint32_t CodeOf(bool ok) { return ok ? plat::ErrorSuccess : plat::GetLastError(); }

// Reads from the current position to the end of the file into out, seven bytes per call, so a
// 5000-byte file takes 714 full reads, one read of 2 and a final read of 0. A zero count ends the
// loop with success. The first nonzero error is returned at once, with out holding only the bytes
// read before it.
std::uint32_t ReadAll(plat::FileHandle file, Bytes& out) {
  out.clear();
  std::uint8_t chunk[7];  // small on purpose: several reads per file
  for (;;) {
    std::uint32_t moved = 0;
    if (std::uint32_t error = plat::FileRead(file, chunk, sizeof chunk, moved)) return error;
    if (moved == 0) return plat::ErrorSuccess;
    out.insert(out.end(), chunk, chunk + moved);
  }
}

class SeamFiles : public TempFolderTest {};

// Writes 5000 sample bytes through the handle from FileCreate and reads the tail back through that
// same handle. A fresh read-only open then checks the whole content, absolute seeks, and a read
// past the end.
TEST_F(SeamFiles, WrittenBytesReadBackWithSizeAndPositions) {
  const Bytes data = zqtest::SampleData(5000, 7);
  const std::string path = PathOf("data.bin");
  plat::FileHandle file = plat::NoFile;
  ASSERT_EQ(plat::FileCreate(path.c_str(), file), 0u);
  ASSERT_NE(file, plat::NoFile);
  std::uint32_t moved = 0;
  ASSERT_EQ(plat::FileWrite(file, data.data(), static_cast<std::uint32_t>(data.size()), moved), 0u);
  EXPECT_EQ(moved, data.size());
  std::uint64_t size = 0;
  ASSERT_EQ(plat::FileSize(file, size), 0u);
  EXPECT_EQ(size, data.size());
  // The created file is open for reading too.
  ASSERT_EQ(plat::FileSeek(file, 4990), 0u);
  std::uint8_t tail[32];
  ASSERT_EQ(plat::FileRead(file, tail, sizeof tail, moved), 0u);
  // 4990 plus 10 reaches the 5000-byte end, so the 32-byte request is cut to 10 bytes and the
  // short read is not an error.
  ASSERT_EQ(moved, 10u);
  EXPECT_TRUE(std::equal(tail, tail + 10, data.begin() + 4990));
  EXPECT_EQ(plat::FileClose(file), 0u);
  // FileClose takes the handle by reference and resets it to NoFile, so the second close below is
  // given NoFile and must still return 0.
  EXPECT_EQ(file, plat::NoFile);
  EXPECT_EQ(plat::FileClose(file), 0u) << "closing NoFile does nothing";

  ASSERT_EQ(plat::FileOpenRead(path.c_str(), file), 0u);
  Bytes back;
  // ReadAll starts wherever the open left the position, so the comparison with data only holds if
  // a fresh open starts at byte 0.
  ASSERT_EQ(ReadAll(file, back), 0u);
  EXPECT_EQ(back, data);
  // Positions are absolute; a position past the end reads nothing.
  ASSERT_EQ(plat::FileSeek(file, 1234), 0u);
  std::uint8_t one = 0;
  ASSERT_EQ(plat::FileRead(file, &one, 1, moved), 0u);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(one, data[1234]);
  // 100000 lies far past the 5000-byte end. The seek itself succeeds, and the read reports 0 bytes
  // rather than an error.
  ASSERT_EQ(plat::FileSeek(file, 100000), 0u);
  ASSERT_EQ(plat::FileRead(file, &one, 1, moved), 0u);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(plat::FileClose(file), 0u);
}

// Each row gives a position, a request size and the count expected, which is the request clamped
// to the bytes left. For example, 4990 with 32 gives 10, and both 5000 and 100000 give 0.
TEST_F(SeamFiles, ReadAtTakesBytesFromAPositionAndStopsAtTheEnd) {
  const Bytes data = zqtest::SampleData(5000, 8);
  const std::string path = PathOf("at.bin");
  zqtest::WriteFileBytes(path, data);
  plat::FileHandle file = plat::NoFile;
  ASSERT_EQ(plat::FileOpenRead(path.c_str(), file), 0u);
  const struct {
    std::uint32_t position, count, expected;
  } cases[] = {{0, 30, 30}, {100, 2048, 2048}, {4990, 32, 10}, {5000, 16, 0}, {100000, 16, 0}};
  for (const auto& c : cases) {
    // The buffer is filled with 0xEE and moved starts at 99, a count no row expects, so a call
    // that never sets moved fails the check.
    Bytes got(c.count, 0xEE);
    std::uint32_t moved = 99;
    ASSERT_EQ(plat::FileReadAt(file, c.position, got.data(), c.count, moved), 0u) << "at " << c.position;
    ASSERT_EQ(moved, c.expected) << "at " << c.position;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.expected, data.begin() + c.position)) << "at " << c.position;
  }
  // Opened and read in one call: the same bytes, and the file stays open.
  for (const auto& c : cases) {
    plat::FileHandle second = plat::NoFile;
    Bytes got(c.count, 0xEE);
    std::uint32_t moved = 99, readError = 99;
    // The return value is the open's error, while readError carries the read's own error, so an
    // open can succeed while its read fails. Both are checked for every row.
    ASSERT_EQ(plat::FileOpenReadAt(path.c_str(), second, c.position, got.data(), c.count, moved, readError), 0u);
    EXPECT_EQ(readError, 0u);
    ASSERT_EQ(moved, c.expected) << "at " << c.position;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.expected, data.begin() + c.position)) << "at " << c.position;
    // Each row opens its own handle and closes it before the next row. The first handle stays open
    // throughout.
    EXPECT_NE(second, plat::NoFile);
    EXPECT_EQ(plat::FileClose(second), 0u);
  }
  // A FileRead after a FileSeek reads from the sought place whatever FileReadAt did.
  std::uint8_t one = 0;
  std::uint32_t moved = 0;
  ASSERT_EQ(plat::FileSeek(file, 7), 0u);
  ASSERT_EQ(plat::FileRead(file, &one, 1, moved), 0u);
  EXPECT_EQ(one, data[7]);
  EXPECT_EQ(plat::FileClose(file), 0u);
  std::uint8_t none[4];
  // A read at a position on NoFile must return a nonzero code; the count it reports is not
  // checked.
  EXPECT_NE(plat::FileReadAt(plat::NoFile, 0, none, sizeof none, moved), 0u);
}

// Positions beyond 4 GiB: a sparse file with three bytes written at 5 GiB.
TEST_F(SeamFiles, PositionsPass4GiB) {
  // 5 GiB is 5368709120, so far is 5368709123 and the file ends three bytes later. A position
  // truncated to its low 32 bits would be 1073741827, that is 1 GiB plus 3.
  const std::uint64_t far = (std::uint64_t{5} << 30) + 3;
  const std::string path = PathOf("sparse.bin");
  plat::FileHandle file = plat::NoFile;
  ASSERT_EQ(plat::FileCreate(path.c_str(), file), 0u);
  // Seeking past the end of an empty new file and writing there leaves a hole. The size check
  // proves the three bytes landed at far rather than at 0.
  ASSERT_EQ(plat::FileSeek(file, far), 0u);
  std::uint32_t moved = 0;
  ASSERT_EQ(plat::FileWrite(file, "far", 3, moved), 0u);
  std::uint64_t size = 0;
  ASSERT_EQ(plat::FileSize(file, size), 0u);
  EXPECT_EQ(size, far + 3);
  ASSERT_EQ(plat::FileClose(file), 0u);

  char got[8] = {};
  plat::FileHandle reader = plat::NoFile;
  std::uint32_t readError = 0;
  // Starting one byte before far returns the hole's last byte, a zero, then the three written
  // bytes. The 8-byte request stops at those 4 because the file ends there.
  ASSERT_EQ(plat::FileOpenReadAt(path.c_str(), reader, far - 1, got, sizeof got, moved, readError), 0u);
  EXPECT_EQ(readError, 0u);
  EXPECT_EQ(std::string(got, moved), std::string("\0far", 4));
  // far + 1 leaves only two bytes before the end, so the 8-byte request returns "ar".
  ASSERT_EQ(plat::FileReadAt(reader, far + 1, got, sizeof got, moved), 0u);
  EXPECT_EQ(std::string(got, moved), "ar");
  // Not the bytes 4 GiB lower, where the low 32 bits of the position point.
  ASSERT_EQ(plat::FileSeek(reader, far), 0u);
  ASSERT_EQ(plat::FileRead(reader, got, sizeof got, moved), 0u);
  EXPECT_EQ(std::string(got, moved), "far");
  // far minus 4 GiB is 1 GiB plus 3, inside the hole. Reading three zeros here, while far gave
  // "far", shows the seek keeps the two positions apart.
  ASSERT_EQ(plat::FileSeek(reader, far - (std::uint64_t{1} << 32)), 0u);
  ASSERT_EQ(plat::FileRead(reader, got, 3, moved), 0u);
  EXPECT_EQ(std::string(got, moved), std::string(3, '\0'));
  // The reader is closed before the erase, and the erase must then report 0.
  plat::FileClose(reader);
  EXPECT_EQ(plat::FileErase(path.c_str()), 0u);
}

// The UTF-8 calls name files by any name: a file moved to a name of two CJK characters is found by
// that name, and moved back it has kept its bytes and its time. (Nothing of a name outside the ANSI
// code page is left behind: the folder's removal uses the ANSI calls.)
TEST_F(SeamFiles, Utf8CallsMakeAndFindAnyName) {
  const std::string folder = PathOf("sub");
  // The name puts non-ASCII UTF-8 bytes after a backslash separator inside the new folder. Nothing
  // of that name exists yet, so its attributes must read as invalid.
  const std::string inside = folder + "\\\xe6\xbc\xa2\xe5\xad\x97.txt";
  ASSERT_TRUE(plat::CreateDirectoryUtf8(folder)) << plat::GetLastError();
  // Masking with the directory bit and comparing to that bit checks the bit is set while other
  // bits are ignored.
  EXPECT_EQ(plat::GetFileAttributesUtf8(folder) & plat::FileAttributeDirectory, plat::FileAttributeDirectory);
  EXPECT_EQ(plat::GetFileAttributesUtf8(inside), plat::InvalidFileAttributes);

  const std::string plain = PathOf("plain.tmp");
  const plat::FileTime stamped = 125911584000000000ull;  // 2000-01-01 00:00 UTC
  plat::FileHandle file = plat::NoFile;
  ASSERT_EQ(plat::FileCreate(plain.c_str(), file), 0u);
  std::uint32_t moved = 0;
  ASSERT_EQ(plat::FileWrite(file, "moved", 5, moved), 0u);
  // The stamp is set before the close, and it must survive the move to the UTF-8 name and the move
  // back.
  ASSERT_TRUE(plat::SetFileTime(file, stamped));
  ASSERT_EQ(plat::FileClose(file), 0u);

  // MoveFileReplacingUtf8 returns an error code, 0 on success, unlike the bool-returning UTF-8
  // calls above.
  ASSERT_EQ(plat::MoveFileReplacingUtf8(plain, inside), 0u);
  EXPECT_EQ(plat::GetFileAttributesUtf8(plain), plat::InvalidFileAttributes);
  const std::uint32_t attributes = plat::GetFileAttributesUtf8(inside);
  ASSERT_NE(attributes, plat::InvalidFileAttributes);
  EXPECT_EQ(attributes & plat::FileAttributeDirectory, 0u);

  const std::string back = PathOf("back.tmp");
  ASSERT_EQ(plat::MoveFileReplacingUtf8(inside, back), 0u);
  EXPECT_EQ(plat::GetFileAttributesUtf8(inside), plat::InvalidFileAttributes);
  EXPECT_EQ(zqtest::ReadFileBytes(back), zqtest::ToBytes("moved"));
  plat::FileTime kept = 0;
  // The stamp is read back by the ANSI call, which works because back is a plain ASCII path.
  ASSERT_TRUE(plat::GetFileLastWriteTime(back.c_str(), kept));
  EXPECT_EQ(kept, stamped);

  // The path ends in a backslash and names two levels, neither of which exists. Both levels must
  // be created, and they are checked without the trailing backslash.
  plat::ForceFolderUtf8(PathOf("p\\q\\"));
  EXPECT_TRUE(plat::FolderExistsUtf8(PathOf("p\\q")));
  EXPECT_FALSE(plat::FolderExistsUtf8(back)) << "a file is no folder";

  std::string utf8;
  // A plain ASCII name comes back unchanged as UTF-8.
  ASSERT_TRUE(plat::FileNameToUtf8("plain-ascii.txt", utf8));
  EXPECT_EQ(utf8, "plain-ascii.txt");
}

// The longer text is written first and the shorter one second to the same path. The file must then
// hold only "short", with no tail of the first content left behind.
TEST_F(SeamFiles, CreateReplacesAnExistingFile) {
  const std::string path = PathOf("replace.txt");
  zqtest::WriteFileText(path, "a much longer first content");
  zqtest::WriteFileText(path, "short");
  EXPECT_EQ(zqtest::ReadFileBytes(path), zqtest::ToBytes("short"));
}

// The writer stays open while two readers open the same file. Bytes written after the readers
// opened must still reach them, so the first reader sees all six bytes.
TEST_F(SeamFiles, ReaderSharesTheFileWithAWriter) {
  const std::string path = PathOf("shared.txt");
  plat::FileHandle writer = plat::NoFile;
  ASSERT_EQ(plat::FileCreate(path.c_str(), writer), 0u);
  std::uint32_t moved = 0;
  ASSERT_EQ(plat::FileWrite(writer, "abc", 3, moved), 0u);
  plat::FileHandle reader = plat::NoFile;
  ASSERT_EQ(plat::FileOpenRead(path.c_str(), reader), 0u) << "the reader lets writers in, and the writer readers";
  plat::FileHandle second = plat::NoFile;
  ASSERT_EQ(plat::FileOpenRead(path.c_str(), second), 0u);
  ASSERT_EQ(plat::FileWrite(writer, "def", 3, moved), 0u);
  Bytes seen;
  ASSERT_EQ(ReadAll(reader, seen), 0u);
  EXPECT_EQ(seen, zqtest::ToBytes("abcdef"));
  // The handles are closed in reverse order of opening, and the results are not checked.
  plat::FileClose(second);
  plat::FileClose(reader);
  plat::FileClose(writer);
}

// Sets the process's current folder and creates a folder there by a relative name. A file written
// relatively is then checked through the absolute path, and again relatively from inside the new
// folder.
TEST_F(SeamFiles, RelativePathsFollowTheCurrentFolder) {
  ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));
  ASSERT_TRUE(plat::CreateDirectoryA("inner"));
  zqtest::WriteFileText("inner\\rel.txt", "relative");
  EXPECT_EQ(zqtest::ReadFileBytes(PathOf("inner\\rel.txt")), zqtest::ToBytes("relative"));
  ASSERT_TRUE(plat::SetCurrentDirectoryA("inner"));
  EXPECT_EQ(zqtest::ReadFileBytes("rel.txt"), zqtest::ToBytes("relative"));
}

TEST_F(SeamFiles, CurrentDirectoryEndsInABackslashAndNamesTheFolderEntered) {
  ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));
  // The reported folder ends in a backslash, so appending a bare file name to it gives a usable
  // path, as checked below.
  std::string current = plat::CurrentDirectory();
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(current.back(), '\\');
  // Entering the reported folder again lands in the same place: a file made there is found.
  zqtest::WriteFileText(PathOf("here.txt"), "x");
  EXPECT_TRUE(zqtest::FileExists(current + "here.txt")) << current;
}

TEST_F(SeamFiles, ListFolderGivesEveryNameButTheDotEntries) {
  zqtest::WriteFileText(PathOf("b.txt"), "b");
  zqtest::WriteFileText(PathOf("a.txt"), "a");
  ASSERT_TRUE(plat::CreateDirectoryA(PathOf("sub").c_str()));
  // PathOf("") is the folder itself with its trailing backslash. The listing promises no order,
  // hence the sort, and it must contain neither "." nor "..".
  std::vector<std::string> names = plat::ListFolder(PathOf("").c_str());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
  EXPECT_TRUE(plat::ListFolder(PathOf("sub").c_str()).empty());
  // A missing folder gives an empty list rather than a failure, so callers cannot tell it from an
  // empty folder.
  EXPECT_TRUE(plat::ListFolder(PathOf("missing").c_str()).empty());
}

TEST_F(SeamFiles, RemoveDirectoryRemovesAnEmptyFolder) {
  const std::string path = PathOf("gone");
  ASSERT_TRUE(plat::CreateDirectoryA(path.c_str()));
  EXPECT_TRUE(zqtest::FolderExists(path));
  EXPECT_TRUE(plat::RemoveDirectoryA(path.c_str()));
  EXPECT_FALSE(zqtest::FolderExists(path));
}

TEST_F(SeamFiles, ForceFolder) {
  // Creates every missing level of a backslash-ended path. A second call on a chain that already
  // exists must leave it in place; the call returns nothing to check.
  plat::ForceFolder(PathOf("p\\q\\r\\"));
  EXPECT_TRUE(zqtest::FolderExists(PathOf("p\\q\\r")));
  plat::ForceFolder(PathOf("p\\q\\r\\"));  // existing: left alone
  EXPECT_TRUE(zqtest::FolderExists(PathOf("p\\q\\r")));
  ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));
  // A relative path is resolved against the current folder set just before.
  plat::ForceFolder("abc\\");
  EXPECT_TRUE(zqtest::FolderExists(PathOf("abc")));
  // These two calls are not checked afterwards; they must only return without harm.
  plat::ForceFolder("C:\\");  // a bare drive: nothing
  plat::ForceFolder("");
}

TEST_F(SeamFiles, FolderExistsOnlyForAFolder) {
  zqtest::WriteFileBytes(PathOf("file"), zqtest::ToBytes("x"));
  ASSERT_TRUE(plat::CreateDirectoryA(PathOf("folder").c_str()));
  // FolderExists is true only for an existing folder, and false both for a file and for a missing
  // path.
  EXPECT_TRUE(plat::FolderExists(PathOf("folder")));
  EXPECT_FALSE(plat::FolderExists(PathOf("file")));
  EXPECT_FALSE(plat::FolderExists(PathOf("missing")));
}

// --- Error codes ---------------------------------------------------------------------------------

// A folder with a writable file, a read-only file and a sub-folder holding a file.
class SeamErrorCodes : public TempFolderTest {
 protected:
  // ro.txt is made read-only, and sub holds a file so it is not empty, which the
  // RemoveDirectoryNotEmpty row relies on.
  void SetUp() override {
    zqtest::WriteFileText(PathOf("file.txt"), "file");
    zqtest::WriteFileText(PathOf("ro.txt"), "read-only");
    ASSERT_TRUE(plat::SetFileAttributesA(PathOf("ro.txt").c_str(), plat::FileAttributeReadOnly));
    ASSERT_TRUE(plat::CreateDirectoryA(PathOf("sub").c_str()));
    zqtest::WriteFileText(PathOf("sub\\inner.txt"), "inner");
  }
  // Clears the read-only bit after every test, whatever the test did to the file. The result is
  // ignored for tests that erased or moved it.
  void TearDown() override { plat::SetFileAttributesA(PathOf("ro.txt").c_str(), 0); }
};

// One row of the error table: a name for the generated test, the operation, and the code expected,
// where 0 means success.
struct ErrorCase {
  const char* name;
  // Runs one operation in the prepared folder (given with its trailing backslash).
  std::function<std::uint32_t(const std::string& dir)> run;
  std::uint32_t want;
};

// Closes whatever the open produced. After a failed open that is NoFile, which FileClose accepts,
// as the first test checks.
std::uint32_t OpenRead(const std::string& path) {
  plat::FileHandle file = plat::NoFile;
  std::uint32_t error = plat::FileOpenRead(path.c_str(), file);
  plat::FileClose(file);
  return error;
}

// Also checks that a failed open leaves no handle and no counted bytes. Any breach returns 0xDEAD,
// which matches no expected code. readError is not checked here.
std::uint32_t OpenReadAt(const std::string& path) {
  plat::FileHandle file = plat::NoFile;
  std::uint8_t buffer[16];
  std::uint32_t moved = 0, readError = 0;
  std::uint32_t error = plat::FileOpenReadAt(path.c_str(), file, 0, buffer, sizeof buffer, moved, readError);
  if (error != 0 && (file != plat::NoFile || moved != 0)) return 0xDEAD;  // a failed open leaves nothing
  plat::FileClose(file);
  return error;
}

// Creates the file and closes the handle, returning only the create's code.
std::uint32_t Create(const std::string& path) {
  plat::FileHandle file = plat::NoFile;
  std::uint32_t error = plat::FileCreate(path.c_str(), file);
  plat::FileClose(file);
  return error;
}

// Turns the invalid-attributes result into the last error code, and any other result into success.
std::uint32_t Attributes(const std::string& path) {
  std::uint32_t a = plat::GetFileAttributesA(path.c_str());
  return a == plat::InvalidFileAttributes ? plat::GetLastError() : plat::ErrorSuccess;
}

// The codes follow the seam's named constants where this file uses them. DeleteFileA on a missing
// file gives 2, ErrorFileNotFound; a refused create gives 5, ErrorAccessDenied; an existing folder
// gives 183, ErrorAlreadyExists. 3 is the code IoErrorText calls "Path not found".
const ErrorCase kErrorCases[] = {
    {"OpenMissingFile", [](const std::string& d) { return OpenRead(d + "missing.bin"); }, 2},
    {"OpenInMissingFolder", [](const std::string& d) { return OpenRead(d + "nope\\a.bin"); }, 3},
    {"OpenBelowAFile", [](const std::string& d) { return OpenRead(d + "file.txt\\a.bin"); }, 3},
    {"OpenFolderAsFile", [](const std::string& d) { return OpenRead(d + "sub"); }, 5},
    {"OpenReadOnlyFile", [](const std::string& d) { return OpenRead(d + "ro.txt"); }, 0},
    {"OpenAndReadMissingFile", [](const std::string& d) { return OpenReadAt(d + "missing.bin"); }, 2},
    {"OpenAndReadInMissingFolder", [](const std::string& d) { return OpenReadAt(d + "nope\\a.bin"); }, 3},
    {"OpenAndReadFolder", [](const std::string& d) { return OpenReadAt(d + "sub"); }, 5},
    {"OpenAndReadReadOnlyFile", [](const std::string& d) { return OpenReadAt(d + "ro.txt"); }, 0},
    {"CreateInMissingFolder", [](const std::string& d) { return Create(d + "nope\\a.bin"); }, 3},
    {"CreateOverReadOnlyFile", [](const std::string& d) { return Create(d + "ro.txt"); }, 5},
    {"CreateOverFolder", [](const std::string& d) { return Create(d + "sub"); }, 5},
    {"CreateInSubFolder", [](const std::string& d) { return Create(d + "sub\\new.bin"); }, 0},
    {"EraseMissingFile", [](const std::string& d) { return plat::FileErase((d + "missing.bin").c_str()); }, 2},
    {"EraseReadOnlyFile", [](const std::string& d) { return plat::FileErase((d + "ro.txt").c_str()); }, 5},
    {"EraseFile", [](const std::string& d) { return plat::FileErase((d + "file.txt").c_str()); }, 0},
    {"DeleteMissingFile", [](const std::string& d) { return CodeOf(plat::DeleteFileA((d + "missing.bin").c_str())); },
     2},
    {"DeleteInMissingFolder",
     [](const std::string& d) { return CodeOf(plat::DeleteFileA((d + "nope\\a.bin").c_str())); }, 3},
    {"DeleteReadOnlyFile", [](const std::string& d) { return CodeOf(plat::DeleteFileA((d + "ro.txt").c_str())); }, 5},
    {"DeleteFolder", [](const std::string& d) { return CodeOf(plat::DeleteFileA((d + "sub").c_str())); }, 5},
    {"CreateDirectoryExisting", [](const std::string& d) { return CodeOf(plat::CreateDirectoryA((d + "sub").c_str())); },
     183},
    {"CreateDirectoryUtf8Existing", [](const std::string& d) { return CodeOf(plat::CreateDirectoryUtf8(d + "sub")); },
     183},
    {"AttributesUtf8OfMissingFile",
     [](const std::string& d) {
       // The UTF-8 call reports failure through GetLastError like the ANSI one, and a found path
       // maps to 0.
       return plat::GetFileAttributesUtf8(d + "missing.bin") == plat::InvalidFileAttributes ? plat::GetLastError() : 0;
     },
     2},
    {"MoveMissingFile", [](const std::string& d) { return plat::MoveFileReplacingUtf8(d + "missing.bin", d + "x"); }, 2},
    {"MoveOverReadOnlyFile", [](const std::string& d) { return plat::MoveFileReplacingUtf8(d + "file.txt", d + "ro.txt"); },
     5},
    {"MoveOverFolder", [](const std::string& d) { return plat::MoveFileReplacingUtf8(d + "file.txt", d + "sub"); }, 5},
    {"MoveOverFile", [](const std::string& d) { return plat::MoveFileReplacingUtf8(d + "sub\\inner.txt", d + "file.txt"); },
     0},
    {"CreateDirectoryOverFile",
     [](const std::string& d) { return CodeOf(plat::CreateDirectoryA((d + "file.txt").c_str())); }, 183},
    {"CreateDirectoryInMissingFolder",
     [](const std::string& d) { return CodeOf(plat::CreateDirectoryA((d + "nope\\deeper").c_str())); }, 3},
    {"RemoveDirectoryNotEmpty", [](const std::string& d) { return CodeOf(plat::RemoveDirectoryA((d + "sub").c_str())); },
     145},
    {"RemoveDirectoryMissing",
     [](const std::string& d) { return CodeOf(plat::RemoveDirectoryA((d + "missing").c_str())); }, 2},
    {"RemoveDirectoryOnFile",
     [](const std::string& d) { return CodeOf(plat::RemoveDirectoryA((d + "file.txt").c_str())); }, 267},
    {"EnterMissingFolder",
     [](const std::string& d) { return CodeOf(plat::SetCurrentDirectoryA((d + "missing").c_str())); }, 2},
    {"EnterBelowMissingFolder",
     [](const std::string& d) { return CodeOf(plat::SetCurrentDirectoryA((d + "nope\\deeper").c_str())); }, 3},
    {"EnterFile", [](const std::string& d) { return CodeOf(plat::SetCurrentDirectoryA((d + "file.txt").c_str())); },
     267},
    {"AttributesOfMissingFile", [](const std::string& d) { return Attributes(d + "missing.bin"); }, 2},
    {"AttributesInMissingFolder", [](const std::string& d) { return Attributes(d + "nope\\a.bin"); }, 3},
    {"SetAttributesOfMissingFile",
     [](const std::string& d) { return CodeOf(plat::SetFileAttributesA((d + "missing.bin").c_str(), 0)); }, 2},
};

// Lets gtest print a row by its name when it shows the parameter, instead of a raw byte dump of
// the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Each row runs in a fresh fixture with its own SetUp, so rows that erase, create or move files
// cannot disturb the rows after them.
class SeamErrorCodesTable : public SeamErrorCodes, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SeamErrorCodesTable, OperationReportsTheWindowsCode) {
  const ErrorCase& c = GetParam();
  // Dir() is passed with its trailing backslash, so each row appends bare names and sub-paths.
  EXPECT_EQ(c.run(Dir()), c.want) << c.name;
}

// The test names come from the row names, which must therefore stay unique and use only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Seam, SeamErrorCodesTable, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& row) { return std::string(row.param.name); });

TEST_F(SeamErrorCodes, RefusedDeleteLeavesTheFileInPlace) {
  EXPECT_FALSE(plat::DeleteFileA(PathOf("ro.txt").c_str()));
  EXPECT_EQ(zqtest::ReadFileBytes(PathOf("ro.txt")), zqtest::ToBytes("read-only"));
  plat::FileHandle file = plat::NoFile;
  // A create over a read-only file must fail before it truncates anything. It leaves the handle at
  // NoFile and the old content intact.
  EXPECT_EQ(plat::FileCreate(PathOf("ro.txt").c_str(), file), plat::ErrorAccessDenied);
  EXPECT_EQ(file, plat::NoFile);
  EXPECT_EQ(zqtest::ReadFileBytes(PathOf("ro.txt")), zqtest::ToBytes("read-only")) << "a refused create truncates nothing";
}

TEST_F(SeamErrorCodes, GetLastErrorKeepsTheCodeOfTheLastFailure) {
  EXPECT_FALSE(plat::CreateDirectoryA(PathOf("sub").c_str()));
  // Each failure replaces the stored code, so the second check reads the delete's code, not the
  // one left by the folder call.
  EXPECT_EQ(plat::GetLastError(), plat::ErrorAlreadyExists);
  EXPECT_FALSE(plat::DeleteFileA(PathOf("missing.bin").c_str()));
  EXPECT_EQ(plat::GetLastError(), plat::ErrorFileNotFound);
}

// --- Attributes ----------------------------------------------------------------------------------

class SeamAttributes : public TempFolderTest {};

TEST_F(SeamAttributes, FolderAndPlainFileBits) {
  const std::string file = PathOf("plain.txt");
  zqtest::WriteFileText(file, "x");
  std::uint32_t fileBits = plat::GetFileAttributesA(file.c_str());
  ASSERT_NE(fileBits, plat::InvalidFileAttributes);
  EXPECT_EQ(fileBits & (plat::FileAttributeDirectory | plat::FileAttributeReadOnly), 0u);
  std::string folder = Dir();
  // Dir() ends in a backslash, and substr drops that last character to query the bare folder name.
  // The form with the backslash is checked after.
  std::uint32_t folderBits = plat::GetFileAttributesA(folder.substr(0, folder.size() - 1).c_str());
  ASSERT_NE(folderBits, plat::InvalidFileAttributes);
  EXPECT_NE(folderBits & plat::FileAttributeDirectory, 0u);
  EXPECT_NE(plat::GetFileAttributesA(folder.c_str()) & plat::FileAttributeDirectory, 0u) << "with the backslash";
}

TEST_F(SeamAttributes, ReadOnlyRoundTripAndClearingMakesTheFileWritableAndDeletable) {
  const std::string file = PathOf("setup.exe");
  zqtest::WriteFileText(file, "stale");
  // Hidden and system bits come along in real attribute values; they do not disturb read-only.
  ASSERT_TRUE(plat::SetFileAttributesA(file.c_str(), plat::FileAttributeReadOnly | 0x02 | 0x04));
  EXPECT_NE(plat::GetFileAttributesA(file.c_str()) & plat::FileAttributeReadOnly, 0u);
  // While the read-only bit is set, the delete is refused with ErrorAccessDenied. Clearing all
  // attributes with 0 then lets the file be rewritten and deleted.
  EXPECT_FALSE(plat::DeleteFileA(file.c_str()));
  EXPECT_EQ(plat::GetLastError(), plat::ErrorAccessDenied);

  ASSERT_TRUE(plat::SetFileAttributesA(file.c_str(), 0));
  EXPECT_EQ(plat::GetFileAttributesA(file.c_str()) & plat::FileAttributeReadOnly, 0u);
  zqtest::WriteFileText(file, "replaced");
  EXPECT_EQ(zqtest::ReadFileBytes(file), zqtest::ToBytes("replaced"));
  EXPECT_TRUE(plat::DeleteFileA(file.c_str()));
  EXPECT_FALSE(zqtest::FileExists(file));
}

TEST_F(SeamAttributes, ArchiveBitAloneLeavesTheFileWritable) {
  const std::string file = PathOf("archived.txt");
  zqtest::WriteFileText(file, "x");
  ASSERT_TRUE(plat::SetFileAttributesA(file.c_str(), plat::FileAttributeReadOnly));
  // Setting only 0x20 replaces the whole attribute set, so the read-only bit set just before is
  // cleared and the erase then succeeds.
  ASSERT_TRUE(plat::SetFileAttributesA(file.c_str(), 0x20));
  EXPECT_EQ(plat::GetFileAttributesA(file.c_str()) & plat::FileAttributeReadOnly, 0u);
  EXPECT_EQ(plat::FileErase(file.c_str()), 0u);
}

// --- Temporary folder ----------------------------------------------------------------------------

TEST(SeamTempPath, EndsInABackslashAndReportsTheNeededSizeWhenTooSmall) {
  char buffer[1024];
  // On success the return value is the length without the terminating zero, which the check below
  // compares with the string length in the buffer.
  std::uint32_t n = plat::GetTempPathA(sizeof buffer, buffer);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, sizeof buffer);
  std::string path(buffer, n);
  EXPECT_EQ(path.size(), std::string(buffer).size()) << "zero-terminated, length without the zero";
  EXPECT_EQ(path.back(), '\\');
  EXPECT_TRUE(zqtest::FolderExists(path));

  char small[2] = {'?', '?'};
  // With a buffer too small, the call returns n + 1 instead of a length; the buffer's contents are
  // not checked.
  EXPECT_EQ(plat::GetTempPathA(sizeof small, small), n + 1) << "the size needed, with the terminating zero";
}

// --- Errors ---------------------------------------------------------------------------------------

TEST(SeamIoError, TextNamesTheError) {
  struct Row {
    std::uint32_t code;
    const char* text;
  };
  // Codes 5, 112, 2 and 3 have fixed texts. Any other code, such as 32 or 1117, falls back to "I/O
  // error" followed by the decimal code.
  const Row rows[] = {{5, "File access denied"}, {112, "Disk full"},    {2, "File not found"},
                      {3, "Path not found"},     {32, "I/O error 32"}, {1117, "I/O error 1117"}};
  for (const Row& row : rows) {
    EXPECT_EQ(plat::IoErrorText(row.code), row.text) << row.code;
    // IoError keeps the code and gives the same text through what(), so a caught error can be
    // reported by number or by text.
    plat::IoError error(row.code);
    EXPECT_EQ(error.Code(), row.code);
    EXPECT_STREQ(error.what(), row.text);
  }
}

}  // namespace
