// LooksLikeZip: which files are taken for archives. Recognition looks at the first 10 bytes for a
// local header, or at a DOS executable header and then where the declared image ends; a path
// that names a folder is refused and becomes the current folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/fixtures/temp_folder_test.h"
#include "tests/support/zip_builder.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

Bytes LocalSignature() { return {0x50, 0x4B, 0x03, 0x04}; }

// "PK\3\4" followed by filler, total bytes long.
Bytes LocalHeaderFile(std::size_t total) {
  Bytes out = LocalSignature();
  out.resize(total, 0x41);
  return out;
}

// A DOS image header declaring lastPageBytes and pages, then zeros up to headerAt, where tail
// (normally a local header) is placed.
Bytes DosImage(std::uint16_t lastPageBytes, std::uint16_t pages, std::size_t headerAt, const Bytes& tail) {
  Bytes out = {'M', 'Z'};
  PutU16(out, lastPageBytes);
  PutU16(out, pages);
  if (out.size() < headerAt) out.resize(headerAt, 0);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

Bytes SmallArchive() {
  return BuildZip({StoredEntry("readme.txt", ToBytes("hello")), FolderEntry("docs")}).bytes;
}

struct RecognitionCase {
  const char* label;
  const char* fileName;  // relative to the test's folder, which is made the current one
  Bytes content;
  bool expected;
  const char* folder = nullptr;  // a sub-folder holding the file
};

std::vector<RecognitionCase> RecognitionCases() {
  const Bytes local = LocalHeaderFile(30);
  Bytes justPk3 = {0x50, 0x4B, 0x03};
  return {
      {"LocalHeaderOfTenBytes", "a.zip", LocalHeaderFile(10), true},
      {"LocalHeaderOfNineBytes", "a.zip", LocalHeaderFile(9), false},
      {"WholeArchive", "a.zip", SmallArchive(), true},
      // The dot test looks at the whole path as given, so relative paths are used here.
      {"WholeArchiveNameWithoutDot", "archive", SmallArchive(), false},
      {"DotOnlyInFolderName", "archive", SmallArchive(), true, "v1.0"},
      {"EmptyFile", "a.zip", {}, false},
      {"TextFile", "a.txt", ToBytes("just some text, long enough"), false},
      // An archive without entries starts with its end record, not a local header.
      {"EmptyArchive", "a.zip", BuildZip({}).bytes, false},
      // Image length = pages * 512 when the last page is full (0).
      {"DosImageFullLastPage", "a.exe", DosImage(0, 3, 1536, local), true},
      // Otherwise (pages - 1) * 512 + bytes in the last page.
      {"DosImagePartialLastPage", "a.exe", DosImage(100, 3, 1124, local), true},
      {"DosImageHeaderOneByteLate", "a.exe", DosImage(100, 3, 1125, local), true},
      {"DosImageFullPageHeaderOneByteLate", "a.exe", DosImage(0, 2, 1025, local), true},
      {"DosImageHeaderTwoBytesLate", "a.exe", DosImage(100, 3, 1126, local), false},
      {"DosImageHeaderOneByteEarly", "a.exe", DosImage(100, 3, 1123, local), false},
      // No pages but bytes in the last one: a negative length, even with a header at those bytes.
      {"DosImageNegativeLength", "a.exe", DosImage(100, 0, 100, local), false},
      {"DosImageEndsPastFile", "a.exe", DosImage(0, 10, 600, local), false},
      // Fewer than 4 bytes at the image's end.
      {"DosImageHeaderCutAtEnd", "a.exe", DosImage(100, 3, 1124, justPk3), false},
      // Exactly 5 bytes at the image's end, the header starting at the second.
      {"DosImageLateHeaderAtFileEnd", "a.exe", DosImage(100, 3, 1125, LocalSignature()), true},
      // A 10-byte file whose image (6 bytes) is followed by exactly a signature.
      {"DosImageOfSixBytesInTenByteFile", "a.exe", DosImage(6, 1, 6, LocalSignature()), true},
      // Fewer than 6 bytes: the DOS header is not looked at.
      {"DosHeaderOfFiveBytes", "a.exe", {'M', 'Z', 0, 0, 1}, false},
      {"DosImageWithAppendedArchive", "setup.exe", BuildZip({StoredEntry("a.txt", ToBytes("abc"))},
                                                            DosImage(0, 2, 1024, {})).bytes, true},
      {"DosImageWithoutArchive", "setup.exe", DosImage(0, 2, 1024, ToBytes("no archive here")), false},
  };
}

class LooksLikeZipTest : public TempFolderTest {};

TEST_F(LooksLikeZipTest, RecognisesFilesByTheirFirstBytes) {
  for (const RecognitionCase& c : RecognitionCases()) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    std::string relative = c.fileName;
    if (c.folder != nullptr) {
      ASSERT_TRUE(plat::CreateDirectoryA((folder / c.folder).c_str()));
      relative = std::string(c.folder) + "\\" + relative;
    }
    WriteFileBytes(folder / relative, c.content);
    ASSERT_TRUE(plat::SetCurrentDirectoryA(folder.Path().c_str()));
    EXPECT_EQ(LooksLikeZip(relative.c_str()), c.expected) << "path " << relative;
    ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));
  }
}

TEST_F(LooksLikeZipTest, MissingFileIsNotAnArchive) {
  EXPECT_FALSE(LooksLikeZip(PathOf("missing.zip").c_str()));
  EXPECT_FALSE(LooksLikeZip(PathOf("missing\\a.zip").c_str()));
}

TEST_F(LooksLikeZipTest, TrailingBackslashIsRemovedBeforeOpening) {
  WriteFileBytes(PathOf("a.zip"), SmallArchive());
  EXPECT_TRUE(LooksLikeZip(PathOf("a.zip\\").c_str()));
}

struct FolderCase {
  const char* label;
  const char* folderName;
  const char* suffix;   // appended to the path given to LooksLikeZip
  bool becomesCurrent;  // the folder probe runs only for a path with a dot
};

TEST_F(LooksLikeZipTest, FolderIsRefusedAndMayBecomeTheCurrentFolder) {
  const FolderCase cases[] = {
      {"DottedFolder", "pkg.zip", "", true},
      {"DottedFolderWithBackslash", "pkg.zip", "\\", true},
      {"FolderWithoutDot", "pkgzip", "", false},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    ASSERT_TRUE(plat::CreateDirectoryA((folder / c.folderName).c_str()));
    // The folder's own spelling as the current folder, and the parent's.
    ASSERT_TRUE(plat::SetCurrentDirectoryA((folder / c.folderName).c_str()));
    const std::string inside = CurrentFolder();
    ASSERT_TRUE(plat::SetCurrentDirectoryA(folder.Path().c_str()));
    const std::string outside = CurrentFolder();

    // Relative, so that no dot elsewhere in the temporary folder's path counts.
    EXPECT_FALSE(LooksLikeZip((std::string(c.folderName) + c.suffix).c_str()));
    EXPECT_EQ(CurrentFolder(), c.becomesCurrent ? inside : outside);
    // Leave the folder before it is removed.
    ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));
  }
}

// A path of exactly length bytes that names "a.zip" or "aa.zip" in folder through "." components.
std::string PaddedPath(const std::string& folder, std::size_t length) {
  std::string path = folder;
  const std::string name = (length - folder.size()) % 2 == 1 ? "a.zip" : "aa.zip";
  while (path.size() + name.size() < length) path += ".\\";
  return path + name;
}

TEST_F(LooksLikeZipTest, PathLongerThan259BytesIsRefused) {
  WriteFileBytes(PathOf("a.zip"), SmallArchive());
  WriteFileBytes(PathOf("aa.zip"), SmallArchive());
  const std::string fits = PaddedPath(Dir(), 259);
  const std::string tooLong = PaddedPath(Dir(), 260);
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_EQ(tooLong.size(), 260u);
  // The padded paths name the archive: the listing (which has no length limit) opens them.
  ZipListing listing{};
  ASSERT_EQ(OpenZipListing(tooLong.c_str(), listing), ListingEntry);
  CloseZipListing(listing);

  EXPECT_TRUE(LooksLikeZip(fits.c_str()));
  EXPECT_FALSE(LooksLikeZip(tooLong.c_str()));
}

}  // namespace
}  // namespace zqtest
