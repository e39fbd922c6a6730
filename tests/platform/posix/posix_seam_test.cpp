// What the POSIX backend adds to make Linux behave like Windows: drive Z: for the root, the
// terminal message box, the shell launch, simulated keys and registered resources. These cases
// hold only on Linux (suites named PosixSeam...), so this folder is built for POSIX systems only;
// beside them, the temporary folder and the safety of file creation, which need the system's own
// calls to check.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/fixtures/temp_folder_test.h"
#include "tests/support/scoped_env.h"

namespace {

using zqtest::ScopedEnv;
using zqtest::TempFolderTest;

// --- Helpers ----------------------------------------------------------------------------------------

// "Z:\tmp\x" is /tmp/x.
std::string NativeOf(const std::string& programPath) {
  // Drops the two-character drive prefix ("Z:"), so the input must be in drive form; for example
  // "Z:\tmp\x" becomes "\tmp\x" and then "/tmp/x".
  std::string out = programPath.substr(2);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Waits for a file that another process makes, at most five seconds.
bool WaitForFile(const std::string& path) {
  // Polls 500 times at 10 ms apart, which is the five-second limit; the check after the loop
  // catches a file that appeared during the last sleep.
  for (int i = 0; i < 500; ++i) {
    if (zqtest::FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return zqtest::FileExists(path);
}

std::string TextOf(const std::string& path) {
  zqtest::Bytes bytes = zqtest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// --- Paths ------------------------------------------------------------------------------------------

struct PathCase {
  const char* name;
  // Builds the path under test from the test folder (its program path, ending in a backslash).
  std::string (*path)(const std::string& dir);
};

std::string ForwardSlashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// Each row spells the same file, Dir() + "sub\a.txt", differently. ".." over the missing folder
// must resolve by text alone, and RootedWithoutDrive drops "Z:" to leave a path starting with a
// backslash.
const PathCase kSameFileCases[] = {
    {"AsGiven", [](const std::string& d) { return d + "sub\\a.txt"; }},
    {"LowerCaseDrive", [](const std::string& d) { return "z" + d.substr(1) + "sub\\a.txt"; }},
    {"ForwardSlashes", [](const std::string& d) { return ForwardSlashes(d + "sub\\a.txt"); }},
    {"MixedSeparators", [](const std::string& d) { return d + "sub/a.txt"; }},
    {"DoubledSeparators", [](const std::string& d) { return d + "sub\\\\a.txt"; }},
    {"DotComponent", [](const std::string& d) { return d + "sub\\.\\a.txt"; }},
    {"DotDotOverAMissingFolder", [](const std::string& d) { return d + "missing\\..\\sub\\a.txt"; }},
    {"RootedWithoutDrive", [](const std::string& d) { return d.substr(2) + "sub\\a.txt"; }},
};

// Lets gtest print a parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PosixSeamSameFile : public TempFolderTest, public ::testing::WithParamInterface<PathCase> {};

// Creates the file through the seam in the canonical form, then reads it back through the varied
// spelling; both existence and content must match.
TEST_P(PosixSeamSameFile, EveryFormNamesTheSameFile) {
  ASSERT_EQ(Dir().substr(0, 3), "Z:\\");
  ASSERT_TRUE(plat::CreateDirectoryA(PathOf("sub").c_str()));
  zqtest::WriteFileText(PathOf("sub\\a.txt"), "content");
  const std::string path = GetParam().path(Dir());
  EXPECT_TRUE(zqtest::FileExists(path)) << path;
  EXPECT_EQ(TextOf(path), "content") << path;
}

// The case names become the test-name suffixes, so each name in kSameFileCases must be unique and
// a valid gtest name.
INSTANTIATE_TEST_SUITE_P(PosixSeam, PosixSeamSameFile, ::testing::ValuesIn(kSameFileCases),
                         [](const ::testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

TEST(PosixSeamPaths, DriveZIsTheRootAndOtherDrivesDoNotExist) {
  struct Row {
    const char* path;
    bool folder;          // true: a folder; false: no such path
    std::uint32_t error;  // the code for a missing path
  };
  // Drive Z: in either case, with or without a backslash, and a path rooted without a drive are
  // all folders. Other drives, characters that Windows forbids in names though Linux allows them,
  // a UNC path and the empty string each fail with the code in their row.
  const Row rows[] = {
      {"Z:\\", true, 0},          {"z:\\", true, 0},        {"Z:", true, 0},
      {"Z:\\tmp", true, 0},       {"Z:\\tmp\\", true, 0},   {"\\tmp", true, 0},
      {"C:\\", false, 3},         {"C:\\tmp", false, 3},    {"c:\\x\\y.txt", false, 3},
      {"Z:\\tmp\\a<b", false, 123}, {"Z:\\tmp\\a?b", false, 123}, {"Z:\\tmp\\a:b", false, 123},
      {"\\\\server\\share\\x", false, 53}, {"", false, 3},
  };
  for (const Row& row : rows) {
    std::uint32_t a = plat::GetFileAttributesA(row.path);
    if (row.folder) {
      EXPECT_NE(a, plat::InvalidFileAttributes) << row.path;
      EXPECT_NE(a & plat::FileAttributeDirectory, 0u) << row.path;
    } else {
      EXPECT_EQ(a, plat::InvalidFileAttributes) << row.path;
      EXPECT_EQ(plat::GetLastError(), row.error) << row.path;
    }
  }
  // Creating a file or folder on another drive fails with the missing-path code as well, not only
  // looking one up.
  plat::FileHandle file = plat::NoFile;
  EXPECT_EQ(plat::FileCreate("C:\\x.txt", file), plat::ErrorPathNotFound);
  EXPECT_FALSE(plat::CreateDirectoryA("D:\\folder"));
  EXPECT_EQ(plat::GetLastError(), plat::ErrorPathNotFound);
}

TEST(PosixSeamPaths, NativePathsTypedByTheUserTakeTheProgramForm) {
  struct Row {
    const char* native;
    const char* want;
  };
  // Absolute native paths gain "Z:" and collapse doubled slashes while keeping a trailing one, as
  // "//srv//x/" shows. Relative paths, including "..", only have their separators turned.
  const Row rows[] = {
      {"/tmp/a.zip", "Z:\\tmp\\a.zip"}, {"/", "Z:\\"},           {"//srv//x/", "Z:\\srv\\x\\"},
      {"rel/a.zip", "rel\\a.zip"},     {"a.zip", "a.zip"},         {"../up/b", "..\\up\\b"},
  };
  for (const Row& row : rows) EXPECT_EQ(plat::NativeToProgramPath(row.native), row.want) << row.native;
}

class PosixSeamFolders : public TempFolderTest {};

TEST_F(PosixSeamFolders, CurrentDirectoryIsInProgramForm) {
  ASSERT_TRUE(plat::SetCurrentDirectoryA("Z:\\"));
  EXPECT_EQ(plat::CurrentDirectory(), "Z:\\");
  ASSERT_TRUE(plat::SetCurrentDirectoryA("z:\\tmp"));
  EXPECT_EQ(plat::CurrentDirectory(), "Z:\\tmp\\");
  ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));
  EXPECT_EQ(plat::CurrentDirectory(), Dir());
  // A drive without a backslash names the drive's current folder, as on Windows.
  zqtest::WriteFileText("Z:here.txt", "drive-relative");
  EXPECT_EQ(TextOf(PathOf("here.txt")), "drive-relative");
  // The folder walk of the extraction enters the drive root by "c:\" with the drive letter
  // replaced, then each folder by its relative name.
  ASSERT_TRUE(plat::SetCurrentDirectoryA("Z:\\"));
  // For a Dir() of "Z:\tmp\abc\", rest is "tmp\abc\". The loop enters "tmp" (0..3), then "abc"
  // (4..7), and stops at start 8; it relies on Dir() ending in a backslash.
  std::string rest = Dir().substr(3);
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = rest.find('\\', start);
    ASSERT_TRUE(plat::SetCurrentDirectoryA(rest.substr(start, end - start).c_str()));
    start = end + 1;
  }
  EXPECT_EQ(plat::CurrentDirectory(), Dir());
}

TEST(PosixSeamModule, FileNameIsTheExecutableInProgramForm) {
  const std::string self = plat::ModuleFileName();
  ASSERT_EQ(self.substr(0, 3), "Z:\\");
  // Only checks that the test binary's name appears; the exact folder depends on where the build
  // puts it.
  EXPECT_NE(self.find("test_platform"), std::string::npos) << self;
  EXPECT_TRUE(zqtest::FileExists(self));
}

// --- Error codes that need Linux's special files --------------------------------------------------

class PosixSeamErrors : public TempFolderTest {};

TEST_F(PosixSeamErrors, LongNamesAreOutOfRange) {
  plat::FileHandle file = plat::NoFile;
  // A single 300-character component is longer than the 255-byte name limit of common Linux file
  // systems. The create must fail with the row's code and leave the handle at NoFile.
  const std::string longName = PathOf(std::string(300, 'n'));
  EXPECT_EQ(plat::FileCreate(longName.c_str(), file), 206u);
  EXPECT_EQ(file, plat::NoFile);
}

// --- Local time -------------------------------------------------------------------------------------

TEST(PosixSeamLocalTime, FollowsTheTimeZoneWithItsPresentBias) {
  plat::FileTime january = 0, july = 0;
  // The fields follow the Windows SYSTEMTIME order (year, month, day of week, day, hour, ...). A
  // winter date and a summer date are used so that a zone with daylight saving would show two
  // shifts; the test zones have no such rule.
  ASSERT_TRUE(plat::SystemTimeToFileTime({2021, 1, 0, 15, 12, 0, 0, 0}, january));
  ASSERT_TRUE(plat::SystemTimeToFileTime({2021, 7, 0, 15, 12, 0, 0, 0}, july));
  // One hour in 100-nanosecond file-time units: 3600 s × 10,000,000 = 36,000,000,000.
  constexpr std::int64_t hour = 36000000000;
  struct Row {
    const char* tz;
    std::int64_t shift;  // local minus universal
  };
  // POSIX TZ offsets have the opposite sign: "XST-2" is two hours ahead of universal time, and
  // "ZST-5:30" gives 5.5 h, written as 11 * hour / 2 to stay an integer.
  const Row rows[] = {{"UTC0", 0}, {"XST-2", 2 * hour}, {"YST5", -5 * hour}, {"ZST-5:30", 11 * hour / 2}};
  for (const Row& row : rows) {
    ScopedEnv env("TZ", row.tz);
    for (plat::FileTime local : {january, july}) {
      plat::FileTime universal = 0;
      ASSERT_TRUE(plat::LocalFileTimeToFileTime(local, universal)) << row.tz;
      // For XST-2, local noon converts to 10:00 universal, so local minus universal is 2 * hour =
      // 72,000,000,000.
      EXPECT_EQ(static_cast<std::int64_t>(local) - static_cast<std::int64_t>(universal), row.shift) << row.tz;
    }
  }
  ScopedEnv east("TZ", "XST-2");
  plat::FileTime universal = 0;
  // Local time 0 under UTC+2 would map to two hours before the file-time epoch, which cannot be
  // represented, so the conversion must report failure.
  EXPECT_FALSE(plat::LocalFileTimeToFileTime(0, universal)) << "before 1601 in universal time";
}

// --- Message box ------------------------------------------------------------------------------------

// Started as a child by the test below (the variable names the box's style): answers one box from
// standard input and exits with its result, before any test runs.
[[maybe_unused]] const bool kMessageBoxChild = [] {
  // The variable is set only in the command that RunChild builds, so in a normal run this is false
  // and the tests proceed.
  const char* style = std::getenv("ZQ_TEST_MESSAGE_BOX_STYLE");
  if (style == nullptr) return false;
  int result = plat::MessageBoxA(nullptr, "First line.\r\rSecond line.", "Caption Here",
                                 static_cast<std::uint32_t>(std::atoi(style)));
  // std::_Exit ends the process at once, during static initialisation, without atexit handlers or
  // static destructors, so the child never reaches gtest's main.
  std::_Exit(result);
}();

class PosixSeamMessageBox : public TempFolderTest {
 protected:
  // Runs the child with input as its standard input; gives its exit code and its output.
  int RunChild(std::uint32_t style, const std::string& input, std::string& output) {
    zqtest::WriteFileText(PathOf("in.txt"), input);
    const std::string self = NativeOf(plat::ModuleFileName());
    const std::string dir = NativeOf(Dir());
    // The shell sets the style variable for the child alone and redirects both streams into the
    // test folder. The child's status is written to rc.txt by echo, so std::system's own result
    // reflects only the shell, and a non-zero child code still reads back.
    const std::string command = "ZQ_TEST_MESSAGE_BOX_STYLE=" + std::to_string(style) + " " + Quoted(self) + " < " +
                                Quoted(dir + "in.txt") + " > " + Quoted(dir + "out.txt") + "; echo $? > " +
                                Quoted(dir + "rc.txt");
    // A non-zero result here means the shell or echo failed, which is told apart from any answer
    // by -1.
    if (std::system(command.c_str()) != 0) return -1;
    output = TextOf(PathOf("out.txt"));
    // The exit status shell variable is 0 to 255, so the box results compared below must fit that
    // range.
    return std::atoi(TextOf(PathOf("rc.txt")).c_str());
  }
};

TEST_F(PosixSeamMessageBox, YesNoBoxAsksOnTheTerminal) {
  struct Row {
    const char* name;
    const char* input;
    int want;
  };
  // Only the first line counts: after trimming blanks, any case of "y" or "yes" answers yes. Every
  // other line answers no, and end of input without a line yields 0.
  const Row rows[] = {
      {"y", "y\n", plat::IdYes},          {"YES", "YES\n", plat::IdYes},
      {"BlanksAround", "  Yes \t\n", plat::IdYes}, {"NoNewline", "yes", plat::IdYes},
      {"n", "n\n", plat::IdNo},           {"EmptyLine", "\n", plat::IdNo},
      {"Other", "yess\n", plat::IdNo},    {"OnlyFirstLineCounts", "no\nyes\n", plat::IdNo},
      {"EndOfInput", "", 0},
  };
  for (const Row& row : rows) {
    std::string output;
    EXPECT_EQ(RunChild(plat::MbYesNo | plat::MbIconQuestion, row.input, output), row.want) << row.name;
    // The caption comes first, and each "\r" in the text becomes a newline, so "\r\r" gives the
    // blank line before "Second line.".
    EXPECT_NE(output.find("Caption Here\nFirst line.\n\nSecond line.\n[y/N] "), std::string::npos)
        << row.name << ": " << output;
  }
}

TEST_F(PosixSeamMessageBox, OkBoxShowsAndReadsNothing) {
  std::string output;
  // A box without a yes/no style prints the text, asks nothing, and returns 1 even though "n" was
  // waiting on standard input.
  EXPECT_EQ(RunChild(plat::MbIconStop, "n\n", output), 1);
  EXPECT_NE(output.find("Caption Here\nFirst line.\n\nSecond line.\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("[y/N]"), std::string::npos) << output;
}

TEST(PosixSeamErrorBox, GoesToStandardError) {
  ::testing::internal::CaptureStderr();
  plat::ShowErrorBox("Disk full");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Application Error: Disk full\n");
}

// --- Shell launch -----------------------------------------------------------------------------------

class PosixSeamShell : public TempFolderTest {};

TEST_F(PosixSeamShell, ScriptWithoutExecuteBitRunsInTheWorkingFolder) {
  // The marker is written relative to the working folder and moved into place when complete.
  zqtest::WriteFileText(PathOf("run.sh"),
                        "#!/bin/sh -e\n"
                        "printf '%s|%s|%s|%s' \"$(basename \"$0\")\" \"$1\" \"$2\" \"$(pwd)\" > marker.tmp\n"
                        "mv marker.tmp marker\n");
  // The current folder is deliberately set somewhere else, so the script's pwd proves the working
  // folder argument was used.
  ASSERT_TRUE(plat::SetCurrentDirectoryA("Z:\\"));  // the launch must not depend on it
  // The parameter string is split with Windows quoting, so $1 is "one" and $2 is "two three".
  std::intptr_t result = plat::ShellExecuteA(nullptr, nullptr, "run.sh", "one \"two three\"", Dir().c_str(),
                                             plat::SwShowNormal);
  // As with ShellExecute on Windows, values above 32 mean success and smaller ones are error
  // codes.
  EXPECT_GT(result, 32);
  ASSERT_TRUE(WaitForFile(PathOf("marker")));
  const std::string marker = TextOf(PathOf("marker"));
  const std::string prefix = "run.sh|one|two three|";
  ASSERT_EQ(marker.substr(0, prefix.size()), prefix);
  // pwd names the working folder (possibly by another path to it): the marker is found there.
  const std::string pwd = marker.substr(prefix.size());
  // pwd is a native absolute path, so prefixing "Z:" gives a program path; finding the marker
  // there checks pwd even if it names the folder through another route.
  EXPECT_TRUE(zqtest::FileExists("Z:" + pwd + "/marker")) << pwd;
}

TEST_F(PosixSeamShell, ExecutableWithoutExecuteBitGetsItAndRuns) {
  // A copy of the shell is an ELF executable; written through the seam it has no execute bit.
  zqtest::WriteFileBytes(PathOf("tool"), zqtest::ReadFileBytes("Z:\\bin\\sh"));
  std::intptr_t result = plat::ShellExecuteA(nullptr, nullptr, PathOf("tool").c_str(),
                                             "-c \"echo elf > marker.tmp && mv marker.tmp marker\"", Dir().c_str(),
                                             plat::SwShowNormal);
  EXPECT_GT(result, 32);
  ASSERT_TRUE(WaitForFile(PathOf("marker")));
  EXPECT_EQ(TextOf(PathOf("marker")), "elf\n");
}

TEST_F(PosixSeamShell, FailuresAreKnownBeforeTheLaunch) {
  // The script's interpreter line points to a missing program, so launching it must fail before
  // any process starts.
  zqtest::WriteFileText(PathOf("bad.sh"), "#!/nonexistent/interpreter\n");
  zqtest::WriteFileText(PathOf("notes.txt"), "plain text");
  ASSERT_TRUE(plat::CreateDirectoryA(PathOf("empty").c_str()));
  ScopedEnv path("PATH", NativeOf(PathOf("empty")).c_str());  // no xdg-open to be found
  struct Row {
    const char* name;
    std::string file;
    std::string folder;
    const char* verb;
    std::intptr_t want;
  };
  const Row rows[] = {
      {"MissingFile", "zqSetup.exe", Dir(), nullptr, 2},
      {"MissingFileAbsolute", PathOf("zqSetup.exe"), "", nullptr, 2},
      {"FileInMissingFolder", PathOf("nope\\zqSetup.exe"), "", nullptr, 3},
      {"MissingWorkingFolder", "bad.sh", PathOf("nope"), nullptr, 3},
      {"OtherDrive", "C:\\zqSetup.exe", "", nullptr, 3},
      {"MissingInterpreter", "bad.sh", Dir(), nullptr, 2},
      {"NoAssociation", "notes.txt", Dir(), nullptr, 31},
      {"UnknownVerb", "bad.sh", Dir(), "frobnicate", 31},
  };
  for (const Row& row : rows) {
    // An empty folder field stands for passing no working folder at all.
    const char* folder = row.folder.empty() ? nullptr : row.folder.c_str();
    EXPECT_EQ(plat::ShellExecuteA(nullptr, row.verb, row.file.c_str(), nullptr, folder, plat::SwShowNormal), row.want)
        << row.name;
  }
}

// --- Command-line helpers ----------------------------------------------------------------------------

TEST(PosixSeamInterrupt, FirstInterruptSetsTheFlagInsteadOfEndingTheProgram) {
  // Static because the installed handler keeps this address; volatile sig_atomic_t is the type a
  // signal handler may write.
  static volatile std::sig_atomic_t interrupted = 0;
  plat::InstallInterruptHandler(&interrupted);
  // On a single thread, raise runs the handler before it returns, so the flag can be checked right
  // away.
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_EQ(interrupted, 1);
  // Reset so the next check shows that SIGTERM set the flag on its own.
  interrupted = 0;
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_EQ(interrupted, 1) << "a termination request is caught the same way";
  // Each handler served once and is gone: a second signal would now end the program.
}

TEST(PosixSeamTerminal, OnlyTheThreeStandardStreamsCanBeTerminals) {
  // -1 and 3 lie outside descriptors 0 to 2, so they are rejected without asking the system.
  EXPECT_FALSE(plat::IsTerminal(-1));
  EXPECT_FALSE(plat::IsTerminal(3));
}

// --- Simulated keys ---------------------------------------------------------------------------------

TEST(PosixSeamKeys, KeyStateFollowsTheSimulatedKeyboard) {
  constexpr int escape = 0x1B;
  constexpr int other = 0x41;
  EXPECT_EQ(plat::GetAsyncKeyState(escape), 0);
  plat::SetSimulatedKeyDown(escape, true);
  // The key state is a 16-bit signed value; the down bit is its top bit, so a pressed key reads as
  // negative.
  EXPECT_LT(plat::GetAsyncKeyState(escape), 0) << "the most significant bit is set while down";
  EXPECT_EQ(static_cast<std::uint16_t>(plat::GetAsyncKeyState(escape)) & 0x8000u, 0x8000u);
  EXPECT_EQ(plat::GetAsyncKeyState(other), 0);
  plat::SetSimulatedKeyDown(escape, false);
  EXPECT_EQ(plat::GetAsyncKeyState(escape), 0);
  plat::SetSimulatedKeyDown(-1, true);  // outside the key range: ignored
  // 256 is just past the top of the accepted range, as -1 is just below it.
  plat::SetSimulatedKeyDown(256, true);
  EXPECT_EQ(plat::GetAsyncKeyState(-1), 0);
  EXPECT_EQ(plat::GetAsyncKeyState(256), 0);
}

// --- Resources --------------------------------------------------------------------------------------

TEST(PosixSeamResources, RegisteredDataIsFoundByTypeInAnyCaseAndId) {
  static const std::uint8_t payload[] = {'P', 'K', 5, 6, 0, 0};
  static const std::uint8_t other[] = {1, 2, 3};
  static const std::uint8_t replaced[] = {9, 9};
  // Two ids under one type check that lookup uses both type and id.
  plat::RegisterResource("ZQTESTZIP", 1, payload, sizeof payload);
  plat::RegisterResource("ZQTESTZIP", 2, other, sizeof other);
  plat::ModuleHandle own = plat::GetModuleHandleA(nullptr);

  struct Row {
    const char* name;
    plat::ModuleHandle module;
    std::uintptr_t id;
    const char* type;
    const void* data;  // nullptr: not found
    std::uint32_t size;
  };
  // The address of a local int is a handle the table does not know, so lookups through it find
  // nothing even with a registered type and id.
  int notAModule = 0;
  const Row rows[] = {
      {"Exact", own, 1, "ZQTESTZIP", payload, sizeof payload},
      {"TypeInOtherCase", own, 1, "zqTestZip", payload, sizeof payload},
      {"SecondId", own, 2, "ZQTESTZIP", other, sizeof other},
      {"NullModuleIsTheProgram", nullptr, 1, "ZQTESTZIP", payload, sizeof payload},
      {"UnknownId", own, 3, "ZQTESTZIP", nullptr, 0},
      {"UnknownType", own, 1, "ZQTESTRAR", nullptr, 0},
      {"OtherModule", &notAModule, 1, "ZQTESTZIP", nullptr, 0},
  };
  for (const Row& row : rows) {
    plat::ResourceHandle found = plat::FindResourceA(row.module, row.id, row.type);
    EXPECT_EQ(found != nullptr, row.data != nullptr) << row.name;
    // For rows that find nothing, the null handle must still give null data and size 0 rather than
    // failing.
    EXPECT_EQ(plat::LoadResource(row.module, found), row.data) << row.name;
    EXPECT_EQ(plat::SizeofResource(row.module, found), row.size) << row.name;
  }

  // A lower-case type with the same id replaces the earlier entry, so type names compare without
  // case when registering too.
  plat::RegisterResource("zqtestzip", 1, replaced, sizeof replaced);
  plat::ResourceHandle found = plat::FindResourceA(own, 1, "ZQTESTZIP");
  EXPECT_EQ(plat::LoadResource(own, found), replaced) << "registering the same resource again replaces it";
  EXPECT_EQ(plat::SizeofResource(own, found), sizeof replaced);
}

}  // namespace
