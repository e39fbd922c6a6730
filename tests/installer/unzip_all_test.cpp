// Extract-all: folder entries, file entries in archive order, duplicates, parent folders, entry
// names that try to leave the target folder, and the names Windows reserves (the name rule's own
// cases are in tests/zipread/).
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/unzip_all.h"
#include "platform/platform.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"
#include "tests/zipread/entry_name_cases.h"

namespace zqtest {
namespace {

class UnzipAllTest : public TempFolderTest {
 protected:
  // Writes the archive as payload.zip in the test's folder and returns its path; each call
  // overwrites the same file, and the name tests expect payload.zip among the folder's contents.
  std::string Archive(const std::vector<ZipEntrySpec>& entries) {
    const std::string path = PathOf("payload.zip");
    WriteFileBytes(path, BuildZip(entries).bytes);
    return path;
  }
};

// "deep/er/d.txt" has no folder entries before it, so its parent folders must be made on the way;
// "empty" is a folder entry alone and is checked as a folder.
TEST_F(UnzipAllTest, FoldersAndFilesInArchiveOrder) {
  const std::string archive = Archive({FolderEntry("a"), StoredEntry("a/b.txt", ToBytes("b")),
                                       StoredEntry("c.txt", ToBytes("c")), FolderEntry("empty"),
                                       StoredEntry("deep/er/d.txt", ToBytes("d"))});
  // The target ends in a backslash, so the expected file paths are built by plain concatenation
  // with '\' in place of the archive's '/'.
  const std::string target = PathOf("out\\");
  ExtractAllToFolder(archive, target);
  EXPECT_EQ(ReadFileBytes(target + "a\\b.txt"), ToBytes("b"));
  EXPECT_EQ(ReadFileBytes(target + "c.txt"), ToBytes("c"));
  EXPECT_EQ(ReadFileBytes(target + "deep\\er\\d.txt"), ToBytes("d"));
  EXPECT_TRUE(FolderExists(target + "empty"));
}

// Both entries are written in archive order, so the second overwrites the first.
TEST_F(UnzipAllTest, DuplicateNamesAreAllExtractedTheLastOneRemains) {
  const std::string archive = Archive({StoredEntry("same.txt", ToBytes("first")), StoredEntry("same.txt", ToBytes("second"))});
  ExtractAllToFolder(archive, Dir());
  EXPECT_EQ(ReadFileBytes(PathOf("same.txt")), ToBytes("second"));
}

TEST_F(UnzipAllTest, NoArchiveLeavesOnlyTheTargetFolder) {
  // Neither an empty file nor plain text is an archive, yet the nested target x\y\z is still made
  // and left empty; RemoveTree clears it so the next round starts from nothing.
  for (const Bytes& content : {Bytes{}, ToBytes("just some text, no archive")}) {
    WriteFileBytes(PathOf("not.zip"), content);
    const std::string target = PathOf("x\\y\\z\\");
    ExtractAllToFolder(PathOf("not.zip"), target);
    EXPECT_TRUE(FolderExists(PathOf("x\\y\\z")));
    EXPECT_TRUE(plat::ListFolder(PathOf("x\\y\\z").c_str()).empty());
    RemoveTree(PathOf("x"));
  }
}

TEST_F(UnzipAllTest, NamesThatLeaveTheTargetCreateNothing) {
  // Each name climbs out with "..", is rooted, names a drive with or without a slash, or holds a
  // colon, which on NTFS would name an alternate stream.
  const std::vector<std::string> hostile = {
      "../escape.txt", "sub/../../escape.txt", "sub/..", "..", "/rooted.txt", "C:/drive.txt", "c:drive.txt",
      "a:b", "stream.txt:hidden", "../",
  };
  std::vector<ZipEntrySpec> entries;
  for (const std::string& name : hostile) entries.push_back(StoredEntry(name, ToBytes("evil")));
  entries.push_back(StoredEntry("fine.txt", ToBytes("fine")));
  const std::string archive = Archive(entries);
  const std::string target = PathOf("inner\\target\\");
  ExtractAllToFolder(archive, target);
  EXPECT_EQ(ReadFileBytes(target + "fine.txt"), ToBytes("fine"));
  // Listing the target, its parent and the top folder shows that nothing was made anywhere, not
  // only inside the target.
  EXPECT_EQ(plat::ListFolder(target.c_str()), std::vector<std::string>{"fine.txt"});
  auto inner = plat::ListFolder(PathOf("inner").c_str());
  EXPECT_EQ(inner, std::vector<std::string>{"target"});
  auto top = plat::ListFolder(Dir().c_str());
  // Sorted before comparing, so the check does not depend on the order ListFolder returns.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"inner", "payload.zip"}));
}

// Every unfit name of the table in one archive: nothing at all is made for them (on Windows, no
// data goes to a device either, since the engine is never called for them), and the fine entries
// are extracted.
TEST_F(UnzipAllTest, UnfitNamesCreateNothing) {
  std::vector<ZipEntrySpec> entries;
  std::vector<std::string> fine;
  for (const NameCase& c : kNameCases) {
    std::string name = c.name;
    // The table's names use '\'; ZIP names use '/', so each one is converted before the archive is
    // built.
    std::replace(name.begin(), name.end(), '\\', '/');
    // Only names with a fault go in; a trailing slash makes a folder entry, and that slash is
    // taken off before the name goes to FolderEntry.
    if (c.fault != EntryNameFault::None) {
      entries.push_back(name.back() == '/' ? FolderEntry(name.substr(0, name.size() - 1))
                                           : StoredEntry(name, ToBytes("unfit")));
    }
  }
  entries.push_back(StoredEntry("fine.txt", ToBytes("fine")));
  const std::string archive = Archive(entries);
  const std::string target = PathOf("inner\\target\\");
  ExtractAllToFolder(archive, target);
  EXPECT_EQ(ReadFileBytes(target + "fine.txt"), ToBytes("fine"));
  EXPECT_EQ(plat::ListFolder(target.c_str()), std::vector<std::string>{"fine.txt"});
  EXPECT_EQ(plat::ListFolder(PathOf("inner").c_str()), std::vector<std::string>{"target"});
  auto top = plat::ListFolder(Dir().c_str());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"inner", "payload.zip"}));
}

// ListArchive keeps central directory order (b/x before a, not sorted) and the local header
// offsets BuildZip recorded, and it gives names back with '\' in place of '/'.
TEST_F(UnzipAllTest, ListArchiveKeepsOrderAndOffsets) {
  const BuiltZip zip = BuildZip({StoredEntry("b/x", ToBytes("1")), StoredEntry("a", ToBytes("2"))});
  WriteFileBytes(PathOf("l.zip"), zip.bytes);
  EntryList list;
  ListArchive(PathOf("l.zip"), list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "b\\x");
  EXPECT_EQ(list[0].HeaderOffset, zip.headerOffsets[0]);
  EXPECT_EQ(list[1].Name, "a");
  EXPECT_EQ(list[1].HeaderOffset, zip.headerOffsets[1]);
}

}  // namespace
}  // namespace zqtest
