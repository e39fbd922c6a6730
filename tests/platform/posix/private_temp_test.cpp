// The POSIX backend's temporary folder and the safety of creating a file, checked against the system
// itself (lstat, the effective user): TMPDIR is the temporary folder only when it is the user's own;
// a shared one gives a private folder inside it, or no folder at all where none can be safe there;
// a file is never created through a symbolic link or into anything but a regular file; and the
// attributes of a link do not reach the file it names.
// Built into test_platform on POSIX systems only.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/fixtures/temp_folder_test.h"
#include "tests/support/scoped_env.h"

namespace {

using zqtest::ScopedEnv;

// A user that is neither the one running the tests nor root ("nobody" on Debian).
constexpr uid_t OtherUser = 65534;

// "Z:\a\b\" is "/a/b/".
std::string NativeOf(const std::string& programPath) {
  std::string out = programPath.substr(2);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string& native) {
  const std::string path = WithoutTrailingSlash(native);
  return path.substr(0, path.rfind('/'));
}

std::string LeafOf(const std::string& native) {
  const std::string path = WithoutTrailingSlash(native);
  return path.substr(path.rfind('/') + 1);
}

// GetTempPathA with TMPDIR set to tmpdir (nullptr: unset), as a native path; "" when it fails.
std::string TempPathWith(const char* tmpdir) {
  ScopedEnv env("TMPDIR", tmpdir);
  char buffer[1024];
  const std::uint32_t n = plat::GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return NativeOf(std::string(buffer, n));
}

// Why native is not a private folder of the user's, or "" when it is one: a folder (not a link),
// owned by the effective user, of mode 0700 exactly.
std::string NotPrivate(const std::string& native) {
  struct stat info;
  if (::lstat(WithoutTrailingSlash(native).c_str(), &info) != 0) return "it does not exist";
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "it is no folder";
  if (info.st_uid != ::geteuid()) return "it belongs to user " + std::to_string(info.st_uid);
  if ((info.st_mode & 07777) != 0700) return "its mode is " + std::to_string(info.st_mode & 07777);
  return std::string();
}

std::vector<std::string> NamesIn(const std::string& native) {
  return plat::ListFolder(("Z:" + native).c_str());
}

// The test folder's content is removed here with the system's own calls: links, FIFOs and folders
// of other users are beyond what the seam's helpers remove.
int RemoveEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  return kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
}
int OpenUp(const char* path, const struct stat* info, int kind, struct FTW*) {
  if (kind == FTW_D || kind == FTW_DNR) ::chmod(path, (info->st_mode & 07777) | S_IRWXU);
  return 0;
}

class PosixSeamTempFolder : public zqtest::TempFolderTest {
 protected:
  ~PosixSeamTempFolder() override {
    const std::string root = WithoutTrailingSlash(NativeOf(Dir()));
    for (const std::string& name : NamesIn(root)) {
      const std::string path = root + "/" + name;
      ::nftw(path.c_str(), OpenUp, 16, FTW_PHYS);
      ::nftw(path.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
    }
  }

  // A folder of the test's own with the given mode (set exactly, whatever the umask); native path.
  std::string Folder(const std::string& name, mode_t mode) {
    const std::string path = NativeOf(Dir()) + name;
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
  }

  static bool Root() { return ::geteuid() == 0; }
};

TEST_F(PosixSeamTempFolder, FolderOfTheUsersOwnIsUsedAsItIs) {
  struct Row {
    const char* name;
    mode_t mode;
    std::string (*spelling)(const std::string& native);
  };
  const Row rows[] = {
      {"Mode700", 0700, [](const std::string& p) { return p; }},
      {"Mode755", 0755, [](const std::string& p) { return p; }},
      {"Mode500", 0500, [](const std::string& p) { return p; }},
      {"TrailingSlash", 0700, [](const std::string& p) { return p + "/"; }},
      {"DoubledSlashes", 0700, [](const std::string& p) { return ParentOf(p) + "//" + LeafOf(p) + "//"; }},
      {"DotDot", 0700, [](const std::string& p) { return p + "/../" + LeafOf(p); }},
      {"ThroughALink", 0700, [](const std::string& p) {
         const std::string link = p + "-link";
         return ::symlink(p.c_str(), link.c_str()) == 0 ? link : std::string("symlink failed");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string own = Folder(row.name, row.mode);
    EXPECT_EQ(TempPathWith(row.spelling(own).c_str()), own + "/");
    EXPECT_EQ(NamesIn(own), std::vector<std::string>()) << "nothing is made inside";
  }
}

TEST_F(PosixSeamTempFolder, SharedFolderGivesAPrivateFolderInsideItAgainAndAgain) {
  struct Row {
    const char* name;
    mode_t mode;
    mode_t umask;
  };
  const Row rows[] = {
      {"WorldWritableSticky", 01777, 022},
      {"GroupWritableSticky", 01770, 022},
      {"UmaskTakesTheOwnersBits", 01777, 0277},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string shared = Folder(row.name, row.mode);
    const mode_t saved = ::umask(row.umask);
    const std::string first = TempPathWith(shared.c_str());
    const std::string second = TempPathWith(shared.c_str());
    ::umask(saved);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(ParentOf(first), shared);
    EXPECT_EQ(NotPrivate(first), "");
    EXPECT_EQ(second, first) << "the private folder is found again";
    EXPECT_EQ(NamesIn(shared).size(), 1u) << "one private folder, nothing else";
  }
}

TEST_F(PosixSeamTempFolder, SharedTmpGivesAPrivateFolderWhenTmpdirIsUnset) {
  struct stat tmp;
  ASSERT_EQ(::stat("/tmp", &tmp), 0);
  const bool shared = tmp.st_uid != ::geteuid() || (tmp.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    const std::string path = TempPathWith(unset);
    if (!shared) {
      EXPECT_EQ(path, "/tmp/");
      continue;
    }
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ParentOf(path), "/tmp");
    EXPECT_EQ(NotPrivate(path), "");
  }
}

TEST_F(PosixSeamTempFolder, NoFolderWhereOthersCouldSwapIt) {
  struct Row {
    const char* name;
    std::function<std::string()> make;  // TMPDIR
    bool rootOnly;
  };
  const Row rows[] = {
      {"WorldWritableWithoutStickyBit", [this] { return Folder("w", 0777); }, false},
      {"GroupWritableWithoutStickyBit", [this] { return Folder("g", 0770); }, false},
      {"Missing", [this] { return NativeOf(Dir()) + "missing"; }, false},
      {"AFile", [this] {
         zqtest::WriteFileText(PathOf("file"), "x");
         return NativeOf(Dir()) + "file";
       }, false},
      {"OwnedByAnotherUser", [this] {
         const std::string path = Folder("other", 01777);
         return ::chown(path.c_str(), OtherUser, OtherUser) == 0 ? path : std::string("chown failed");
       }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.rootOnly && !Root()) continue;  // only root can give a folder to another user
    const std::string tmpdir = row.make();
    EXPECT_EQ(TempPathWith(tmpdir.c_str()), "");
    EXPECT_NE(plat::GetLastError(), 0u);
    struct stat info;
    if (::stat(tmpdir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      EXPECT_EQ(NamesIn(tmpdir), std::vector<std::string>()) << "nothing is made inside";
    }
  }
}

TEST_F(PosixSeamTempFolder, SquattedNameIsPassedOverAndLeftAlone) {
  // The name the private folder takes, learnt from a fresh shared folder.
  const std::string learnt = TempPathWith(Folder("learn", 01777).c_str());
  ASSERT_FALSE(learnt.empty());
  const std::string name = LeafOf(learnt);

  struct Row {
    const char* name;
    std::function<void(const std::string& squat)> plant;
    mode_t type;  // what stays at the squatted name
    bool rootOnly;
  };
  const Row rows[] = {
      {"LinkToAPrivateFolder", [this](const std::string& squat) {
         const std::string target = Folder("target", 0700);
         EXPECT_EQ(::symlink(target.c_str(), squat.c_str()), 0);
       }, S_IFLNK, false},
      {"DanglingLink", [this](const std::string& squat) {
         EXPECT_EQ(::symlink((NativeOf(Dir()) + "nowhere").c_str(), squat.c_str()), 0);
       }, S_IFLNK, false},
      {"FolderOpenToOthers", [](const std::string& squat) {
         EXPECT_EQ(::mkdir(squat.c_str(), 0700), 0);
         EXPECT_EQ(::chmod(squat.c_str(), 0755), 0);
       }, S_IFDIR, false},
      {"File", [](const std::string& squat) {
         zqtest::WriteFileText("Z:" + squat, "planted");
       }, S_IFREG, false},
      {"Fifo", [](const std::string& squat) { EXPECT_EQ(::mkfifo(squat.c_str(), 0600), 0); },
       S_IFIFO, false},
      {"PrivateFolderOfAnotherUser", [](const std::string& squat) {
         EXPECT_EQ(::mkdir(squat.c_str(), 0700), 0);
         EXPECT_EQ(::chown(squat.c_str(), OtherUser, OtherUser), 0);
       }, S_IFDIR, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.rootOnly && !Root()) continue;  // only root can give a folder to another user
    const std::string shared = Folder("shared" + std::to_string(n++), 01777);
    const std::string squat = shared + "/" + name;
    row.plant(squat);
    const std::string got = TempPathWith(shared.c_str());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(ParentOf(got), shared);
    EXPECT_NE(WithoutTrailingSlash(got), squat);
    EXPECT_EQ(NotPrivate(got), "");
    EXPECT_EQ(TempPathWith(shared.c_str()), got) << "the same folder is found again";
    struct stat info;
    ASSERT_EQ(::lstat(squat.c_str(), &info), 0) << "the squatted name stays";
    EXPECT_EQ(info.st_mode & S_IFMT, row.type);
  }
}

TEST_F(PosixSeamTempFolder, SquattingNameAfterNameNeverLeavesTheUserWithoutAFolder) {
  // Each folder given out is spoilt in turn (opened to others), as another user would squat the
  // next name; every call must still give a private folder, and never one given out before.
  const std::string shared = Folder("shared", 01777);
  std::vector<std::string> given;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::string got = TempPathWith(shared.c_str());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(ParentOf(got), shared);
    EXPECT_EQ(NotPrivate(got), "");
    for (const std::string& old : given) ASSERT_NE(got, old);
    given.push_back(got);
    ASSERT_EQ(::chmod(got.c_str(), 0755), 0);
  }
}

// --- Creating a file ---------------------------------------------------------------------------------

class PosixSeamCreate : public PosixSeamTempFolder {};

TEST_F(PosixSeamCreate, NeverThroughALinkNorIntoAnythingButARegularFile) {
  const std::string dir = NativeOf(Dir());
  zqtest::WriteFileText(PathOf("victim.txt"), "victim");
  struct Row {
    const char* name;
    std::function<std::string(const std::string& at)> plant;  // returns the program path to create
  };
  const Row rows[] = {
      {"LinkToAFile", [&](const std::string& at) {
         EXPECT_EQ(::symlink((dir + "victim.txt").c_str(), at.c_str()), 0);
         return "Z:" + at;
       }},
      {"DanglingLink", [&](const std::string& at) {
         EXPECT_EQ(::symlink((dir + "made-through-link").c_str(), at.c_str()), 0);
         return "Z:" + at;
       }},
      {"Fifo", [](const std::string& at) {
         EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
         return "Z:" + at;
       }},
      {"Folder", [](const std::string& at) {
         EXPECT_EQ(::mkdir(at.c_str(), 0700), 0);
         return "Z:" + at;
       }},
      {"Device", [](const std::string&) { return std::string("Z:\\dev\\null"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string at = dir + row.name;
    const std::string path = row.plant(at);
    struct stat before;
    ASSERT_EQ(::lstat(NativeOf(path).c_str(), &before), 0);
    plat::FileHandle file = 42;
    EXPECT_EQ(plat::FileCreate(path.c_str(), file), plat::ErrorAccessDenied);
    EXPECT_EQ(file, plat::NoFile);
    plat::FileClose(file);
    struct stat after;
    ASSERT_EQ(::lstat(NativeOf(path).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "what was there stays";
  }
  EXPECT_EQ(zqtest::ReadFileBytes(PathOf("victim.txt")), zqtest::ToBytes("victim"));
  struct stat info;
  EXPECT_NE(::lstat((dir + "made-through-link").c_str(), &info), 0) << "nothing was made through the link";
}

TEST_F(PosixSeamCreate, RegularFileIsReplacedAndWritable) {
  zqtest::WriteFileText(PathOf("plain.txt"), "old content");
  plat::FileHandle file = plat::NoFile;
  ASSERT_EQ(plat::FileCreate(PathOf("plain.txt").c_str(), file), 0u);
  std::uint32_t moved = 0;
  EXPECT_EQ(plat::FileWrite(file, "new", 3, moved), 0u);
  EXPECT_EQ(moved, 3u);
  // The descriptor is an ordinary blocking one again after the open.
  EXPECT_EQ(::fcntl(static_cast<int>(file), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(plat::FileClose(file), 0u);
  EXPECT_EQ(zqtest::ReadFileBytes(PathOf("plain.txt")), zqtest::ToBytes("new"));
}

TEST_F(PosixSeamCreate, AttributesOfALinkLeaveTheFileItNamesAlone) {
  // Setup clears the attributes of a stale setup.exe before deleting it: through a link that must
  // touch neither the mode of the file named nor the file.
  const std::string dir = NativeOf(Dir());
  zqtest::WriteFileText(PathOf("victim.txt"), "victim");
  for (const mode_t mode : {mode_t{0444}, mode_t{0644}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod((dir + "victim.txt").c_str(), mode), 0);
    ASSERT_EQ(::symlink((dir + "victim.txt").c_str(), (dir + "setup.exe").c_str()), 0);
    for (const std::uint32_t attributes : {0u, plat::FileAttributeReadOnly}) {
      EXPECT_TRUE(plat::SetFileAttributesA(PathOf("setup.exe").c_str(), attributes));
      struct stat info;
      ASSERT_EQ(::stat((dir + "victim.txt").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode) << "attributes " << attributes;
    }
    EXPECT_TRUE(plat::DeleteFileA(PathOf("setup.exe").c_str())) << "the link itself is deleted";
    EXPECT_EQ(zqtest::ReadFileBytes(PathOf("victim.txt")), zqtest::ToBytes("victim"));
  }
}

TEST(PosixSeamWrite, FullDeviceIsDiskFull) {
  // The full device can no longer be created as a file; it is opened here by the system itself.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  plat::FileHandle file = fd;
  std::uint32_t moved = 7;
  EXPECT_EQ(plat::FileWrite(file, "x", 1, moved), plat::ErrorDiskFull);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(plat::FileClose(file), 0u);
}

}  // namespace
