// ziptool, run in-process on archives written byte by byte: the command line, the three commands'
// output and exit codes, what extract writes (and what it refuses to write), the progress line
// and the interruption through the engine's abort answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <sstream>
#include <streambuf>

#include "platform/platform.h"
#include "tests/support/fixtures/temp_folder_test.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/lsb_bit_writer.h"
#include "tests/support/shrink_encoder.h"
#include "tests/support/zip_builder.h"
#include "tools/entry_names.h"
#include "tools/entry_selection.h"
#include "tools/ziptool.h"
#include "unzip/methods.h"
#include "unzip/unzip.h"
#include "zipformat/zip_format.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

using ziptool::Command;
using ziptool::CommandLine;
using ziptool::ExitEntryFailed;
using ziptool::ExitFatal;
using ziptool::ExitOk;

// --- Command line ------------------------------------------------------------------------------

TEST(ZiptoolCommandLine, ParsesTheCommandsAndOptions) {
  // Each row is one argument vector for ParseCommandLine together with every field the parse must
  // fill. An empty archive or folder means none was given; the default target for an empty folder
  // is checked by RelativePathsWithSlashesAndTheCurrentFolder. The rows cover options placed
  // before the command, "--" ending option parsing so that "-odd.zip" is taken as the archive, and
  // --help winning over a command that is already given.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Command command;
    std::string archive;
    std::string folder;
    bool quiet;
    bool overwrite;
  } const rows[] = {
      {"list", {"list", "a.zip"}, Command::List, "a.zip", "", false, false},
      {"test quiet", {"test", "-q", "a.zip"}, Command::Test, "a.zip", "", true, false},
      {"options before the command", {"-q", "test", "a.zip"}, Command::Test, "a.zip", "", true, false},
      {"extract default folder", {"extract", "a.zip"}, Command::Extract, "a.zip", "", false, false},
      {"extract into a folder", {"extract", "a.zip", "-d", "out dir"}, Command::Extract, "a.zip", "out dir", false,
       false},
      {"extract overwrite", {"extract", "--overwrite", "-d", "o", "a.zip"}, Command::Extract, "a.zip", "o", false,
       true},
      {"archive after --", {"test", "--", "-odd.zip"}, Command::Test, "-odd.zip", "", false, false},
      {"help wins", {"list", "--help"}, Command::Help, "", "", false, false},
      {"version", {"--version"}, Command::Version, "", "", false, false},
  };
  // ASSERT ends the whole test at the first row the parser refuses, because the field checks after
  // it would only compare a half-filled CommandLine. The row name is streamed into every check so
  // that a failure says which row it came from.
  for (const Row& row : rows) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ziptool::ParseCommandLine(row.args, line, error)) << row.name << ": " << error;
    EXPECT_EQ(line.command, row.command) << row.name;
    EXPECT_EQ(line.archive, row.archive) << row.name;
    EXPECT_EQ(line.folder, row.folder) << row.name;
    EXPECT_EQ(line.quiet, row.quiet) << row.name;
    EXPECT_EQ(line.overwrite, row.overwrite) << row.name;
  }
}

TEST(ZiptoolCommandLine, RefusesWrongCommandLinesWithExitCode2) {
  // The message is a part of the error text, not the whole of it. It is searched for with find, so
  // other text printed around it does not break the row.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } const rows[] = {
      {"nothing", {}, "no command"},
      {"unknown command", {"unpack", "a.zip"}, "unknown command 'unpack'"},
      {"no archive", {"list"}, "no archive"},
      {"unknown option", {"test", "-z", "a.zip"}, "unknown option '-z'"},
      {"-x without pattern", {"test", "a.zip", "-x"}, "-x needs a pattern"},
      {"-v on extract", {"extract", "-v", "a.zip"}, "-v is an option of list"},
      {"-j on test", {"test", "-j", "a.zip"}, "-j is an option of extract"},
      {"-c on list", {"list", "-c", "a.zip"}, "-c is an option of extract"},
      {"cat into a folder", {"cat", "a.zip", "-d", "o"}, "-d, -j and --overwrite do not go with it"},
      {"-d without folder", {"extract", "a.zip", "-d"}, "-d needs a folder"},
      {"-d on test", {"test", "a.zip", "-d", "o"}, "-d is an option of extract"},
      {"--overwrite on list", {"list", "--overwrite", "a.zip"}, "--overwrite is an option of extract"},
  };
  // Each refusal goes through RunZiptool rather than ParseCommandLine. A row must therefore give
  // ExitFatal, put its message on err and leave out empty: a refused command line prints nothing
  // on standard output.
  for (const Row& row : rows) {
    std::ostringstream out, err;
    EXPECT_EQ(ziptool::RunZiptool(row.args, out, err, {}), ExitFatal) << row.name;
    EXPECT_NE(err.str().find(row.message), std::string::npos) << row.name << ": got " << err.str();
    EXPECT_TRUE(out.str().empty()) << row.name;
  }
}

TEST(ZiptoolCommandLine, VersionNamesTheDecodedMethods) {
  std::ostringstream out, err;
  EXPECT_EQ(ziptool::RunZiptool({"--version"}, out, err, {}), ExitOk);
  // rfind with a start position of 0 can only match at index 0, so this checks that the output
  // begins with "ziptool " and nothing comes before it.
  EXPECT_EQ(out.str().rfind("ziptool ", 0), 0u);
  // The exact list, names in table order, is built again from DecodedMethods in
  // ZiptoolText.MethodNames. A method added to the table must therefore be named in both places.
  EXPECT_NE(out.str().find("methods: stored shrunk reduced1 reduced2 reduced3 reduced4 imploded deflated\n"),
            std::string::npos)
      << out.str();
}

// --- Text formatting ---------------------------------------------------------------------------

// Every method of the engine's table has a name of its own, which is what list shows for it and what
// --version lists, in the table's order; its bit is in the supported mask, and no other bit is.
// Methods outside the table are shown by number.
TEST(ZiptoolText, MethodNames) {
  std::ostringstream out, err;
  ASSERT_EQ(ziptool::RunZiptool({"--version"}, out, err, {}), ExitOk);
  std::string versionList = "methods:";
  std::set<std::string> names;
  std::uint32_t mask = 0;
  ASSERT_FALSE(DecodedMethods().empty());
  for (const DecodedMethod& method : DecodedMethods()) {
    const std::string name = method.Name;
    EXPECT_FALSE(name.empty()) << method.Number;
    // set::insert returns false in .second when the name is already present, which catches two
    // table rows that share a display name.
    EXPECT_TRUE(names.insert(name).second) << "two methods named " << name;
    EXPECT_EQ(name.find_first_of(" \t"), std::string::npos) << name;  // one word in --version's list
    EXPECT_EQ(ziptool::MethodName(method.Number), name) << method.Number;
    // FindDecodedMethod is compared by address, so it must return a pointer to this very table row
    // and not to a copy of it.
    EXPECT_EQ(FindDecodedMethod(method.Number), &method) << method.Number;
    // Shifting 1u by 32 or more is undefined behaviour, so a method number that would break the
    // mask arithmetic on the next lines stops the test here.
    ASSERT_LT(method.Number, 32u);
    EXPECT_NE(SupportedMethodsMask() & (1u << method.Number), 0u) << name;
    mask |= 1u << method.Number;
    versionList += " " + name;
  }
  // The mask is built only from table rows. Equality therefore also means that
  // SupportedMethodsMask sets no bit for a method the table does not hold.
  EXPECT_EQ(SupportedMethodsMask(), mask);
  // The newlines on both sides require the method list to be a whole line of the output, not a
  // fragment of a longer line.
  EXPECT_NE(out.str().find("\n" + versionList + "\n"), std::string::npos) << out.str();
  // Numbers that are missing from the table: both the lookup and the display name must cope with
  // them, up to the largest uint16 value. The name falls back to the decimal number, which is also
  // how list shows method 9 further down.
  for (const std::uint16_t method : {7, 9, 12, 99, 65535}) {
    EXPECT_EQ(FindDecodedMethod(method), nullptr) << method;
    EXPECT_EQ(ziptool::MethodName(method), std::to_string(method));
  }
}

TEST(ZiptoolText, DosDateTimeIsShownUnvalidated) {
  // The high half holds the date and the low half the time. 0x5A8F gives year bits 45
  // (1980+45=2025), month 4 and day 15. 0x6C2E gives hour 13, minute 33 and 14 two-second units,
  // that is 28 seconds.
  EXPECT_EQ(ziptool::DosDateTimeText(0x5A8F6C2Eu), "2025-04-15 13:33:28");
  // A zero value is printed as year 1980 with month and day 0, so an absent date comes out as text
  // and not as a failure.
  EXPECT_EQ(ziptool::DosDateTimeText(0x00000000u), "1980-00-00 00:00:00");
  // With every bit set the fields are year 127+1980=2107, month 15, day 31, hour 31, minute 63 and
  // 31×2=62 seconds. None of them is clamped to a real calendar or clock range.
  EXPECT_EQ(ziptool::DosDateTimeText(0xFFFFFFFFu), "2107-15-31 31:63:62");
}

// The engine's one status vocabulary, as ziptool prints it: every code has a text of its own that
// fits a result line's outcome column (no two spaces in a row); an unsupported method carries its
// number, and so does a code the engine never returns. The words themselves are what users and the
// conformance script read.
TEST(ZiptoolText, StatusReasonsInWords) {
  const std::int32_t codes[] = {StatusOk,      StatusBadCrc,      StatusWriteFailed, StatusReadFailed, StatusBadData,
                                StatusAborted, StatusUnsupported, StatusEncrypted,   StatusBusy};
  std::set<std::string> texts;
  for (const std::int32_t code : codes) {
    const std::string text = StatusText(code, MethodDeflated);
    EXPECT_FALSE(text.empty()) << code;
    // The outcome column of the test and extract lines is fixed-width text padded with spaces, as
    // in "  OK                    big.bin". A double space inside an outcome text would look like
    // that padding.
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    // Distinct texts let a user, or a script reading the output, tell every code apart by its
    // words alone.
    EXPECT_TRUE(texts.insert(text).second) << "two codes say " << text;
    if (code != StatusUnsupported) {
      EXPECT_EQ(StatusText(code), text) << "the method matters only to unsupported";
    }
  }
  // The unsupported text carries the method number passed in, including numbers far outside the
  // engine's table.
  for (const std::int32_t method : {7, 12, 99, 65535}) {
    EXPECT_EQ(StatusText(StatusUnsupported, method), "unsupported method " + std::to_string(method));
  }
  EXPECT_EQ(StatusText(StatusUnsupported), "unsupported method");
  // Codes outside the vocabulary, both positive and negative, are shown as "status" plus the
  // number instead of being refused.
  EXPECT_EQ(StatusText(42, MethodDeflated), "status 42");
  EXPECT_EQ(StatusText(-7), "status -7");
  // The fallback text for an unknown code must not be the text of any real code, or the two could
  // not be told apart in the output.
  EXPECT_EQ(texts.count("status 42"), 0u);
  // These exact words are part of the visible interface. Note that StatusReadFailed reads
  // "truncated" and StatusWriteFailed reads "cannot write", the wording the extract tests later
  // expect in their messages.
  const std::pair<std::int32_t, const char*> words[] = {
      {StatusOk, "OK"},         {StatusBadCrc, "bad CRC"},          {StatusWriteFailed, "cannot write"},
      {StatusReadFailed, "truncated"}, {StatusBadData, "damaged data"}, {StatusAborted, "interrupted"},
      {StatusEncrypted, "encrypted"},  {StatusBusy, "engine busy"},
  };
  for (const auto& [code, word] : words) EXPECT_EQ(StatusText(code, MethodDeflated), word) << code;
}

TEST(ZiptoolText, DisplayNames) {
  // Backslashes become slashes, and control bytes, DEL and bytes that do not form valid UTF-8 are
  // shown as \x with two upper-case hex digits. Valid UTF-8 is kept. The bell row is split into
  // two literals because "\x07and" would read the 'a' as another hex digit.
  const std::pair<std::string, std::string> rows[] = {
      {"dir\\file.txt", "dir/file.txt"},
      {"bell\x07" "and\x1b[2Jescape", "bell\\x07and\\x1B[2Jescape"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                    // UTF-8 stays
      {"\x84\\", "\\x84/"},                                // a code-page byte is escaped
      {"cut\xe2\x82", "cut\\xE2\\x82"},                   // an incomplete sequence at the end
      {"del\x7f", "del\\x7F"},
  };
  for (const auto& [name, shown] : rows) EXPECT_EQ(ziptool::DisplayName(name), shown) << shown;
}

TEST(ZiptoolText, CodePage437BecomesUtf8) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain ASCII/name.txt", "plain ASCII/name.txt"},
      {"\x84/\x81.txt", "\xc3\xa4/\xc3\xbc.txt"},          // a-umlaut, u-umlaut
      {"\x80\x9e\xe1", "\xc3\x87\xe2\x82\xa7\xc3\x9f"},   // C-cedilla, peseta, sharp s
      {"\xb0\xdb\xff", "\xe2\x96\x91\xe2\x96\x88\xc2\xa0"}, // light shade, full block, no-break space
  };
  // A stored byte of 0x80 or above becomes a two- or three-byte UTF-8 sequence, so the result can
  // be longer than the name: the three stored bytes of the third row give 2+3+2 = 7 bytes. ASCII
  // bytes pass through unchanged.
  for (const auto& [stored, utf8] : rows) EXPECT_EQ(ziptool::Cp437ToUtf8(stored), utf8) << utf8;
}

TEST(ZiptoolText, Utf8Validation) {
  const std::pair<std::string, bool> rows[] = {
      {"ascii", true},
      {"caf\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", true},           // U+1F600
      {"\xf4\x8f\xbf\xbf", true},           // U+10FFFF
      {"\x84.txt", false},                   // a code page byte
      {"\xc0\xaf", false},                   // an overlong "/"
      {"\xe0\x80\xaf", false},               // an overlong "/" in three bytes
      {"\xed\xa0\x80", false},               // a surrogate
      {"\xf4\x90\x80\x80", false},           // beyond U+10FFFF
      {"cut\xe2\x82", false},                 // incomplete at the end
      {"\xc3(", false},                       // lead byte without continuation
  };
  // The row text goes through DisplayName in the failure message, so a failing row is shown with
  // its invalid bytes escaped rather than as raw bytes in the test log.
  for (const auto& [text, valid] : rows) EXPECT_EQ(ziptool::IsValidUtf8(text), valid) << ziptool::DisplayName(text);
}

TEST(ZiptoolText, PatternsChooseNames) {
  struct Row {
    const char* pattern;
    const char* name;
    bool matches;
  } const rows[] = {
      {"*", "a/b/c.txt", true},
      {"*.txt", "a/b/c.txt", true},      // a star also crosses folders
      {"*.txt", "a/b/c.txt.bak", false},
      {"a/*", "a/b", true},
      {"a/*", "b/a/c", false},
      {"?.txt", "x.txt", true},
      {"?.txt", "xy.txt", false},
      {"[a-c]*", "beta", true},
      {"[a-c]*", "delta", false},
      {"[!a-c]*", "delta", true},
      {"[^a-c]*", "alpha", false},
      {"[*", "[x", true},                // an unclosed bracket stands for itself
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"", "", true},
      {"", "x", false},
  };
  // The forty-a row can only end in false after the matcher gives up every way of placing its five
  // stars. A matcher that retries each split would take a very long time on it, so this row also
  // guards the running time.
  for (const Row& row : rows) {
    EXPECT_EQ(ziptool::MatchesPattern(row.pattern, row.name), row.matches) << row.pattern << " on " << row.name;
  }
  // With no patterns and no exclusions every name is selected.
  EXPECT_TRUE(ziptool::IsSelected("a.txt", {}, {}));
  // An exclusion wins over a matching pattern: "a.txt" matches "*.txt" but is dropped by "a*".
  EXPECT_FALSE(ziptool::IsSelected("a.txt", {"*.txt"}, {"a*"}));
  // Once any pattern is given, a name that matches none of the patterns is not selected.
  EXPECT_FALSE(ziptool::IsSelected("a.bin", {"*.txt"}, {}));
}

TEST(ZiptoolText, AbsoluteProgramPaths) {
  // The current folder ends with a backslash, and the expected results are this string plus the
  // rest of the path, without a separator in between.
  const std::string cwd = "Z:\\home\\me\\";
  const std::pair<std::string, std::string> rows[] = {
      {"", cwd},
      {".", cwd},
      {"a.zip", cwd + "a.zip"},
      {".\\.\\sub\\a.zip", cwd + "sub\\a.zip"},
      {"..\\a.zip", cwd + "..\\a.zip"},
      {"C:\\x\\a.zip", "C:\\x\\a.zip"},
      {"z:a.zip", cwd + "a.zip"},  // relative to the current folder of the current drive
      {"Z:", cwd},
      {"C:a.zip", "C:a.zip"},  // another drive's current folder is its own business
      {"\\\\server\\share\\a.zip", "\\\\server\\share\\a.zip"},
      {"\\rooted\\a.zip", "Z:\\rooted\\a.zip"},
  };
  // Empty and "." give the current folder. "." segments are dropped, while ".." is kept and not
  // resolved. A path relative to the current drive is checked case-insensitively ("z:" on Z). A
  // path relative to another drive, and UNC paths, come back unchanged. A rooted path gets the
  // current drive's letter.
  for (const auto& [path, absolute] : rows) EXPECT_EQ(ziptool::AbsoluteProgramPath(path, cwd), absolute) << path;
}

// --- Commands on archives ----------------------------------------------------------------------

struct Outcome {
  // The value RunZiptool returned, compared with ExitOk, ExitEntryFailed or ExitFatal.
  int code;
  std::string out;
  std::string err;
};

class ZiptoolTest : public TempFolderTest {
 protected:
  // Writes the built archive under the test's temporary folder and returns its full path. A name
  // holding a backslash, such as "sub\rel.zip", needs its folder to exist first, and a second call
  // with the same name replaces the file.
  std::string Archive(const std::vector<ZipEntrySpec>& entries, const std::string& name = "a.zip") {
    WriteFileBytes(PathOf(name), BuildZip(entries).bytes);
    return PathOf(name);
  }
  // Runs the tool in-process on string streams, so exit code, standard output and error output can
  // each be compared exactly after one call.
  Outcome Ziptool(const std::vector<std::string>& args, const ziptool::RunOptions& options = {}) {
    std::ostringstream out, err;
    const int code = ziptool::RunZiptool(args, out, err, options);
    return {code, out.str(), err.str()};
  }
  // The names are sorted so that the comparisons do not depend on the order in which the platform
  // lists a folder. An empty argument means the test's own temporary folder.
  std::vector<std::string> Listing(const std::string& folder = "") {
    std::vector<std::string> names = plat::ListFolder((folder.empty() ? Dir() : folder).c_str());
    std::sort(names.begin(), names.end());
    return names;
  }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Entries that the engine refuses or finds broken, each with the reason ziptool gives.
struct BrokenEntry {
  // Label used only in failure messages, to tell which broken entry a check was about.
  const char* name;
  ZipEntrySpec entry;
  // Text that the tool must print for this entry, both in the outcome column and in the error
  // line.
  const char* reason;
};

std::vector<BrokenEntry> BrokenEntries() {
  ZipEntrySpec badCrc = StoredEntry("bad-crc.txt", ToBytes("content"));
  // The data stays intact and only the stored checksum changes by one bit, so the entry decodes
  // fully and fails only at the CRC check.
  badCrc.crc ^= 1;
  // Method 7 has no row in the engine's table (see MethodNames), so the engine refuses this entry.
  ZipEntrySpec method7 = CompressedEntry("tokenized.bin", 7, ToBytes("xxxx"), ToBytes("yyyy"));
  ZipEntrySpec method99 = CompressedEntry("aes.bin", 99, ToBytes("xxxx"), ToBytes("yyyy"));
  // Bit 0 marks the entry as encrypted, yet the expected reason is "unsupported method 99". For an
  // unknown method, the method is what the tool reports, not the encryption.
  method99.flags = 1;
  ZipEntrySpec encrypted = StoredEntry("secret.txt", ToBytes("hidden text"));
  // The same bit on a stored entry, whose method is known, gives the reason "encrypted" instead.
  encrypted.flags = 1;
  return {
      {"bad CRC", badCrc, "bad CRC"},
      {"method 7", method7, "unsupported method 7"},
      {"encrypted method 99", method99, "unsupported method 99"},
      {"encrypted stored", encrypted, "encrypted"},
  };
}

// A deflated entry of empty fixed-code blocks (10 bits each) with its sizes deferred to a data
// descriptor: the engine's percentage stays 0 all along, and nothing is written.
ZipEntrySpec DeferredEmptyBlocks(const std::string& name, int blocks) {
  // Each block is BFINAL (1 bit), block type 01 for fixed codes (2 bits) and the end-of-block
  // code, seven zero bits: 10 bits in all. The 1,600,000 blocks of one test make 16,000,000 bits,
  // that is 2,000,000 bytes.
  LsbBitWriter stream;
  for (int i = 0; i < blocks; ++i) {
    // Only the last block has BFINAL set, so a decoder has to read through all of the blocks
    // before the stream ends.
    stream.Put(i == blocks - 1 ? 1 : 0, 1);  // BFINAL
    stream.Put(1, 2);                        // fixed codes
    stream.Put(0, 7);                        // end of block
  }
  // The decoded content is empty, so the CRC and the uncompressed size are those of no data, and
  // extraction writes an empty file.
  ZipEntrySpec entry = CompressedEntry(name, 8, stream.Finish(), {});
  // The local header then leaves the sizes to a data descriptor after the data, so that local
  // header does not give a size to take the progress percentage from.
  entry.dataDescriptor = true;
  return entry;
}

// The whitespace-separated fields of every line of text.
std::vector<std::vector<std::string>> Fields(const std::string& text) {
  // Splitting on whitespace makes the comparisons independent of column widths. A blank line gives
  // an empty field list, so it still counts as a line.
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    lines.push_back(fields);
  }
  return lines;
}

// Lower-case, zero-padded to eight digits: the form the CRC-32 column of list is expected to use.
// The ninth char holds the terminating zero.
std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

TEST_F(ZiptoolTest, ListShowsEveryEntryAndATotal) {
  ZipEntrySpec odd = CompressedEntry("legacy.bin", 9, ToBytes("12345"), ToBytes("1234567890"));
  // An explicit date, so one row of the listing differs from the default date the builder gives
  // the other entries.
  odd.dosDateTime = 0x20A18C63;  // 1996-05-01 17:35:06
  const std::string archive = Archive({StoredEntry("docs/readme.txt", ToBytes("hello")), FolderEntry("empty"), odd});
  const Outcome run = Ziptool({"list", archive});
  EXPECT_EQ(run.code, ExitOk) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  using Row = std::vector<std::string>;
  // Fields splits the Modified column into a date and a time, which is why entry rows have seven
  // fields and the header has six. The folder is shown with a trailing slash and method 9 by
  // number. In the total row, 15 = 5+0+10 bytes unpacked, 10 = 5+0+5 packed, and 3 entries.
  const std::vector<Row> expected = {
      {"Method", "Size", "Packed", "CRC-32", "Modified", "Name"},
      {"--------", "----------", "----------", "--------", "-------------------", "----"},
      {"stored", "5", "5", Hex8(Crc32(ToBytes("hello"))), "2025-04-15", "13:33:28", "docs/readme.txt"},
      {"stored", "0", "0", "00000000", "2025-04-15", "13:33:28", "empty/"},
      {"9", "10", "5", Hex8(Crc32(ToBytes("1234567890"))), "1996-05-01", "17:35:06", "legacy.bin"},
      {"--------", "----------", "----------", "--------", "-------------------", "----"},
      {"15", "10", "3", "entries"},
  };
  EXPECT_EQ(Fields(run.out), expected) << run.out;

  const Outcome quiet = Ziptool({"list", "-q", archive});
  // Rows 2 to 4 of the expected list are the entry rows: -q drops the header, both rule lines and
  // the total line.
  EXPECT_EQ(Fields(quiet.out), std::vector<Row>(expected.begin() + 2, expected.begin() + 5)) << quiet.out;
}

TEST_F(ZiptoolTest, TestChecksEveryEntryAndWritesNothing) {
  const Bytes content = SampleData(100000, 7);
  std::vector<ZipEntrySpec> entries = {StoredEntry("big.bin", content), FolderEntry("folder")};
  const std::vector<BrokenEntry> broken = BrokenEntries();
  // Two sound entries plus the four broken ones make the six entries that the summary line counts.
  for (const BrokenEntry& b : broken) entries.push_back(b.entry);
  const std::string archive = Archive(entries);
  const std::vector<std::string> before = Listing();

  const Outcome run = Ziptool({"test", archive});
  EXPECT_EQ(run.code, ExitEntryFailed);
  // Two spaces, then the outcome padded to a fixed width, then the name. The folder is tested too
  // and counted as OK.
  EXPECT_TRUE(Contains(run.out, "  OK                    big.bin\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  OK                    folder/\n")) << run.out;
  for (const BrokenEntry& b : broken) {
    EXPECT_TRUE(Contains(run.out, "  " + std::string(b.reason))) << b.name << ":\n" << run.out;
    // Each failure also goes to err as "ziptool: <archive>: <entry>: <reason>" on one line of its
    // own.
    EXPECT_TRUE(Contains(run.err, "ziptool: " + archive + ": " + b.entry.name + ": " + b.reason + "\n"))
        << b.name << ":\n" << run.err;
  }
  EXPECT_TRUE(Contains(run.out, ": 6 entries tested, 4 failed\n")) << run.out;
  EXPECT_EQ(Listing(), before) << "test creates no file";

  // A single entry that passes gives the singular "entry" and "all OK", and exit code ExitOk.
  const Outcome good = Ziptool({"test", Archive({StoredEntry("big.bin", content)}, "good.zip")});
  EXPECT_EQ(good.code, ExitOk) << good.err;
  EXPECT_TRUE(Contains(good.out, ": 1 entry tested, all OK\n")) << good.out;

  const Outcome quiet = Ziptool({"test", "-q", archive});
  EXPECT_EQ(quiet.code, ExitEntryFailed);
  EXPECT_TRUE(quiet.out.empty()) << quiet.out;
  // -q silences standard output only. Each failed entry still gives exactly one line on err, four
  // in all.
  EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 4) << "one message per failed entry:\n" << quiet.err;
}

TEST_F(ZiptoolTest, ExtractWritesFilesAndFoldersAndRemovesBrokenOutput) {
  const Bytes big = SampleData(70000, 3);
  std::vector<ZipEntrySpec> entries = {StoredEntry("top.txt", ToBytes("top")), FolderEntry("empty"),
                                       StoredEntry("deep/er/big.bin", big)};
  const std::vector<BrokenEntry> broken = BrokenEntries();
  for (const BrokenEntry& b : broken) entries.push_back(b.entry);
  const std::string archive = Archive(entries);

  // The output paths below use backslashes: the slashes in entry names turn into nested folders
  // under the target.
  const Outcome run = Ziptool({"extract", archive, "-d", PathOf("out")});
  EXPECT_EQ(run.code, ExitEntryFailed) << run.err;
  EXPECT_EQ(ReadFileBytes(PathOf("out\\top.txt")), ToBytes("top"));
  EXPECT_EQ(ReadFileBytes(PathOf("out\\deep\\er\\big.bin")), big);
  EXPECT_TRUE(FolderExists(PathOf("out\\empty")));
  // Only the two files and the folder entry's folder are there. "deep" exists because its file
  // needed it, and none of the four broken entries left a file behind.
  EXPECT_EQ(Listing(PathOf("out")), (std::vector<std::string>{"deep", "empty", "top.txt"}))
      << "no file is left for a refused or broken entry";
  for (const BrokenEntry& b : broken) {
    EXPECT_TRUE(Contains(run.err, ": " + b.entry.name + ": " + b.reason + ", not extracted\n"))
        << b.name << ":\n" << run.err;
  }
  EXPECT_TRUE(Contains(run.out, "  extracted             deep/er/big.bin\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  folder                empty/\n")) << run.out;
  // The count is 2 files (top.txt and deep/er/big.bin) and 1 folder, the folder entry "empty". The
  // folders made only to hold a file are not counted.
  EXPECT_TRUE(Contains(run.out, ": 2 files and 1 folder extracted to " + PathOf("out") + "; 4 failed\n")) << run.out;

  // Neither "new" nor "new\nested" exists before this run.
  const Outcome clean = Ziptool({"extract", Archive({StoredEntry("x.txt", ToBytes("x"))}, "clean.zip"), "-d",
                             PathOf("new\\nested")});
  EXPECT_EQ(clean.code, ExitOk) << clean.err;
  EXPECT_EQ(ReadFileBytes(PathOf("new\\nested\\x.txt")), ToBytes("x"))
      << "the target folder is created with its parents";
}

TEST_F(ZiptoolTest, ExtractRefusesNamesThatLeaveTheFolder) {
  // Parent references, names rooted with either kind of slash, a drive with or without a slash,
  // and a colon stream suffix. Each of them would put data outside the target folder or outside a
  // plain file.
  const std::vector<std::string> hostile = {"../escape.txt", "in/../../escape.txt", "..", "/rooted.txt",
                                            "\\rooted.txt",  "C:/drive.txt",        "c:drive.txt", "file.txt:stream"};
  std::vector<ZipEntrySpec> entries;
  for (const std::string& name : hostile) entries.push_back(StoredEntry(name, ToBytes("evil")));
  entries.push_back(StoredEntry("fine.txt", ToBytes("fine")));
  const std::string archive = Archive(entries, "hostile.zip");

  const Outcome run = Ziptool({"extract", archive, "-d", PathOf("box\\inner")});
  EXPECT_EQ(run.code, ExitEntryFailed);
  // The top folder holds only the target tree and the archive, so no name escaped one or two
  // levels above the target.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"box", "hostile.zip"})) << "nothing lands beside the target";
  EXPECT_EQ(Listing(PathOf("box")), (std::vector<std::string>{"inner"}));
  EXPECT_EQ(Listing(PathOf("box\\inner")), (std::vector<std::string>{"fine.txt"}));
  for (const std::string& name : hostile) {
    // The message shows the display form of the name: "\rooted.txt" appears as "/rooted.txt",
    // because DisplayName turns backslashes into slashes.
    EXPECT_TRUE(Contains(run.err, ": " + ziptool::DisplayName(name.c_str()) + ": unsafe name")) << name << run.err;
  }
  // All eight hostile names count as refused. The extract summary counts refused entries
  // separately from failed ones.
  EXPECT_TRUE(Contains(run.out, "; " + std::to_string(hostile.size()) + " refused\n")) << run.out;
}

// The installer's name rule holds for the tool on every system: a payload checked with it shows
// what Setup would pass over. Under Windows the data of these entries would go to a device, or two
// of them to one file; with --overwrite too, nothing is written for them.
TEST_F(ZiptoolTest, ExtractRefusesNamesWindowsReserves) {
  // Device names in any letter case, also with an extension or inside a path, and names ending in
  // a dot or a space.
  const std::vector<std::string> reserved = {"NUL", "CON.txt", "aux", "COM1", "LPT1.log", "a.", "b ", "sub/prn/x.txt"};
  std::vector<ZipEntrySpec> entries;
  for (const std::string& name : reserved) entries.push_back(StoredEntry(name, ToBytes("device")));
  entries.push_back(StoredEntry("fine.txt", ToBytes("fine")));
  const std::string archive = Archive(entries, "reserved.zip");

  // --overwrite is given so that none of these refusals could come from an existing file.
  const Outcome run = Ziptool({"extract", "--overwrite", archive, "-d", PathOf("out")});
  EXPECT_EQ(run.code, ExitEntryFailed);
  // Not even a "sub" folder appears for "sub/prn/x.txt", so the name is refused before any folder
  // of its path is created.
  EXPECT_EQ(Listing(PathOf("out")), (std::vector<std::string>{"fine.txt"}));
  for (const std::string& name : reserved) {
    EXPECT_TRUE(Contains(run.err, ": " + ziptool::DisplayName(name.c_str()) + ": name reserved on Windows")) << name
                                                                                                         << run.err;
  }
  EXPECT_TRUE(Contains(run.out, "; " + std::to_string(reserved.size()) + " refused\n")) << run.out;
}

TEST_F(ZiptoolTest, ExistingFilesAreKeptUnlessOverwriteIsGiven) {
  const std::string archive = Archive({StoredEntry("f.txt", ToBytes("from the archive")), FolderEntry("d")});
  ASSERT_TRUE(plat::CreateDirectoryA(PathOf("out").c_str()));
  // An existing file in the target, in the place of the archive's "f.txt".
  WriteFileText(PathOf("out\\f.txt").c_str(), "mine");

  // Extracting over an earlier extraction is no failure: the files there are kept and counted.
  const Outcome kept = Ziptool({"extract", archive, "-d", PathOf("out")});
  // Keeping an existing file is not counted as a failure, so the run still exits with ExitOk and
  // prints nothing on err.
  EXPECT_EQ(kept.code, ExitOk);
  EXPECT_EQ(ReadFileBytes(PathOf("out\\f.txt")), ToBytes("mine"));
  EXPECT_TRUE(Contains(kept.out, "  exists, kept          f.txt\n")) << kept.out;
  EXPECT_TRUE(Contains(kept.out, "1 existing file kept (--overwrite replaces them)")) << kept.out;
  EXPECT_EQ(kept.err, "");

  const Outcome replaced = Ziptool({"extract", "--overwrite", archive, "-d", PathOf("out")});
  EXPECT_EQ(replaced.code, ExitOk) << replaced.err;
  // With --overwrite the archive's content replaces the file.
  EXPECT_EQ(ReadFileBytes(PathOf("out\\f.txt")), ToBytes("from the archive"));

  // Two entries of one name: the second one finds the first one's file.
  const std::string duplicates = Archive({StoredEntry("s", ToBytes("1")), StoredEntry("s", ToBytes("2"))}, "dup.zip");
  // Without --overwrite the second "s" meets the file the first one wrote. It is kept, so the
  // content is "1" and the exit code stays ExitOk.
  const Outcome twice = Ziptool({"extract", duplicates, "-d", PathOf("dup")});
  EXPECT_EQ(twice.code, ExitOk);
  EXPECT_TRUE(Contains(twice.out, "1 existing file kept")) << twice.out;
  EXPECT_EQ(ReadFileBytes(PathOf("dup\\s")), ToBytes("1"));
}

TEST_F(ZiptoolTest, UnreadableArchivesExitWith2) {
  WriteFileText(PathOf("text.zip"), "this is no archive at all, just text");
  ASSERT_TRUE(plat::CreateDirectoryA(PathOf("folder.zip").c_str()));
  struct Row {
    const char* name;
    std::string path;
    const char* message;
  };
  std::vector<Row> rows = {
      {"missing", PathOf("missing.zip"), "no such file"},
      {"text", PathOf("text.zip"), "not a ZIP archive"},
      {"folder", PathOf("folder.zip"), "is a folder"},
  };
  ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));
  const std::vector<std::string> before = Listing();
  for (const Row& row : rows) {
    for (const char* command : {"list", "test", "extract"}) {
      // -q comes after the archive path; options may follow the archive.
      const Outcome run = Ziptool({command, row.path, "-q"});
      EXPECT_EQ(run.code, ExitFatal) << row.name << " " << command;
      // Exact equality: the only output on err for each kind of unreadable input is this one line.
      EXPECT_EQ(run.err, "ziptool: " + row.path + ": " + row.message + "\n") << row.name << " " << command;
    }
  }
  EXPECT_EQ(Listing(), before) << "nothing is extracted into the current folder";
}

TEST_F(ZiptoolTest, RelativePathsWithSlashesAndTheCurrentFolder) {
  ASSERT_TRUE(plat::CreateDirectoryA(PathOf("sub").c_str()));
  // The archive lies in a subfolder, created just before, so the relative paths below have a
  // folder part to resolve.
  Archive({StoredEntry("inside/x.txt", ToBytes("x"))}, "sub\\rel.zip");
  ASSERT_TRUE(plat::SetCurrentDirectoryA(Dir().c_str()));

  EXPECT_EQ(Ziptool({"extract", "sub/rel.zip", "-d", "out/here"}).code, ExitOk);
  EXPECT_EQ(ReadFileBytes(PathOf("out\\here\\inside\\x.txt")), ToBytes("x"));

  ASSERT_TRUE(plat::SetCurrentDirectoryA(PathOf("sub").c_str()));
  // Without -d the entries land in the current folder, here "sub", next to the archive.
  EXPECT_EQ(Ziptool({"extract", "rel.zip"}).code, ExitOk) << "the current folder is the default target";
  EXPECT_EQ(ReadFileBytes(PathOf("sub\\inside\\x.txt")), ToBytes("x"));
}

// The listing ends alike at the end record and at a damaged central header; the end record's
// entry count tells them apart. What could be read is still listed, tested or extracted.
TEST_F(ZiptoolTest, DamagedCentralDirectoryIsReportedByEveryCommand) {
  BuiltZip zip = BuildZip({StoredEntry("one.txt", ToBytes("first")), StoredEntry("two.txt", ToBytes("second")),
                           StoredEntry("three.txt", ToBytes("third"))});
  // The second central header loses its signature.
  const std::size_t end = zip.bytes.size() - 22;
  // Little-endian read of the end record's field at offset 16, the offset of the central
  // directory. The top byte is cast because a byte promoted to int and shifted by 24 can overflow
  // int when it is 0x80 or above.
  const std::uint32_t directory = zip.bytes[end + 16] | zip.bytes[end + 17] << 8 | zip.bytes[end + 18] << 16 |
                                  static_cast<std::uint32_t>(zip.bytes[end + 19]) << 24;
  // A central header is 46 fixed bytes followed by the name. With no extra field and no comment,
  // the second header starts at directory + 46 + 7.
  const std::size_t second = directory + 46 + std::string("one.txt").size();
  // Checks the first and the third signature bytes so that the offset arithmetic is known to hit a
  // header signature before that signature is changed.
  ASSERT_EQ(zip.bytes[second], 'P');
  ASSERT_EQ(zip.bytes[second + 2], 1);
  zip.bytes[second + 2] = 9;
  WriteFileBytes(PathOf("damaged.zip"), zip.bytes);
  const std::string archive = PathOf("damaged.zip");

  struct Row {
    std::vector<std::string> args;
    const char* processed;  // what shows that the readable entry was still handled
  } const rows[] = {
      {{"list", archive}, "one.txt"},
      {{"test", archive}, "  OK                    one.txt\n"},
      {{"extract", archive, "-d", PathOf("out")}, "  extracted             one.txt\n"},
  };
  for (const Row& row : rows) {
    const Outcome run = Ziptool(row.args);
    // A damaged directory makes even list exit with ExitEntryFailed, although one entry was
    // handled.
    EXPECT_EQ(run.code, ExitEntryFailed) << row.args[0];
    // The 3 comes from the end record's entry count and the 1 from the headers that could be read,
    // which is how the damaged directory is told apart from a normal end.
    EXPECT_TRUE(Contains(run.err, "ziptool: " + archive + ": damaged central directory: 1 of 3 entries readable\n"))
        << row.args[0] << ": " << run.err;
    EXPECT_TRUE(Contains(run.out, row.processed)) << row.args[0] << ": " << run.out;
    // Nothing after the damaged header is reached, so two.txt never appears in the output.
    EXPECT_FALSE(Contains(run.out, "two.txt")) << row.args[0];
    EXPECT_FALSE(Contains(run.out, "all OK")) << row.args[0] << ": " << run.out;
  }
  EXPECT_EQ(ReadFileBytes(PathOf("out\\one.txt")), ToBytes("first"));

  // The same archive whole is no failure.
  zip.bytes[second + 2] = 1;
  WriteFileBytes(PathOf("whole.zip"), zip.bytes);
  for (const char* command : {"list", "test"}) {
    const Outcome run = Ziptool({command, PathOf("whole.zip")});
    EXPECT_EQ(run.code, ExitOk) << command << ": " << run.err;
    EXPECT_TRUE(run.err.empty()) << command << ": " << run.err;
  }
}

// An entry whose compressed size the directory does not give: the progress line counts the bytes
// read instead of a percentage, which would have no total.
TEST_F(ZiptoolTest, ProgressLineShowsBytesReadWhenTheSizeIsUnknown) {
  // 1,600,000 blocks × 10 bits = 2,000,000 bytes of compressed data, enough for the byte counter
  // to pass from KB into MB.
  BuiltZip zip = BuildZip({DeferredEmptyBlocks("unsized.bin", 1600000)});  // 2,000,000 bytes
  const std::size_t end = zip.bytes.size() - 22;
  const std::uint32_t directory = zip.bytes[end + 16] | zip.bytes[end + 17] << 8 | zip.bytes[end + 18] << 16 |
                                  static_cast<std::uint32_t>(zip.bytes[end + 19]) << 24;
  // Offset 20 of the first central header holds its compressed size. Zeroing it, with the local
  // sizes deferred too, leaves the tool no total for a percentage.
  for (int i = 0; i < 4; ++i) zip.bytes[directory + 20 + i] = 0;  // the central compressed size
  WriteFileBytes(PathOf("unsized.zip"), zip.bytes);
  ziptool::RunOptions options;
  options.progress = true;
  const Outcome run = Ziptool({"test", PathOf("unsized.zip")}, options);
  EXPECT_EQ(run.code, ExitOk) << run.err;
  // The counter starts at "0 KB read", shows KB and MB counts while reading, and the line ends at
  // 100% once the entry is done.
  EXPECT_TRUE(Contains(run.err, "\rtesting 0 KB read  unsized.bin")) << run.err;
  EXPECT_TRUE(Contains(run.err, " KB read  unsized.bin")) << run.err;
  EXPECT_TRUE(Contains(run.err, " MB read  unsized.bin")) << run.err;
  EXPECT_TRUE(Contains(run.err, "\rtesting 100%  unsized.bin")) << run.err;
}

// Entries whose data overlap (several central headers pointing at one local header, or into
// another entry's data: the overlapping-entry zip bomb) are refused, each naming the other; the
// other entries are handled as usual.
TEST_F(ZiptoolTest, EntriesWhoseDataOverlapAreRefused) {
  const std::vector<ZipEntrySpec> specs = {StoredEntry("a.bin", SampleData(3000, 11)),
                                           StoredEntry("b.bin", SampleData(3000, 12)),
                                           StoredEntry("c.txt", ToBytes("untouched"))};
  const BuiltZip sound = BuildZip(specs);
  const std::size_t end = sound.bytes.size() - 22;
  const std::uint32_t directory = sound.bytes[end + 16] | sound.bytes[end + 17] << 8 |
                                  sound.bytes[end + 18] << 16 | static_cast<std::uint32_t>(sound.bytes[end + 19]) << 24;
  // The header-offset field of b.bin's central header.
  const std::size_t bOffsetField = directory + 46 + std::string("a.bin").size() + 42;
  struct Row {
    const char* name;
    std::uint32_t bOffset;
  } const rows[] = {
      {"one local header twice", sound.headerOffsets[0]},
      {"a local header inside the other's data", sound.headerOffsets[0] + 30 + 5 + 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = sound.bytes;
    // Writes the new offset little-endian over the four bytes of the field.
    for (int i = 0; i < 4; ++i) bytes[bOffsetField + i] = static_cast<std::uint8_t>(row.bOffset >> (8 * i));
    WriteFileBytes(PathOf("bomb.zip"), bytes);
    const std::string archive = PathOf("bomb.zip");

    const Outcome test = Ziptool({"test", archive});
    EXPECT_EQ(test.code, ExitEntryFailed);
    // The refusal is reported for both entries, each message naming the other entry.
    EXPECT_TRUE(Contains(test.err, ": a.bin: its data overlaps that of b.bin")) << test.err;
    EXPECT_TRUE(Contains(test.err, ": b.bin: its data overlaps that of a.bin")) << test.err;
    EXPECT_TRUE(Contains(test.out, "  overlapping data      a.bin\n")) << test.out;
    EXPECT_TRUE(Contains(test.out, "  OK                    c.txt\n")) << test.out;
    // c.txt still passes, so only the two overlapping entries are counted as failed.
    EXPECT_TRUE(Contains(test.out, ": 3 entries tested, 2 failed\n")) << test.out;

    const Outcome extract = Ziptool({"extract", archive, "-d", PathOf("out")});
    EXPECT_EQ(extract.code, ExitEntryFailed);
    EXPECT_TRUE(Contains(extract.err, ": b.bin: its data overlaps that of a.bin")) << extract.err;
    // Neither overlapping entry leaves a file; only c.txt is written.
    EXPECT_EQ(Listing(PathOf("out")), (std::vector<std::string>{"c.txt"}));
    // Removes the target so that the next row's listing shows only what that row wrote.
    RemoveTree(PathOf("out"));
  }
  const Outcome whole = Ziptool({"test", Archive(specs, "sound.zip")});
  EXPECT_EQ(whole.code, ExitOk) << whole.err;
}

// An error stream that sets the interrupt flag as soon as a progress percentage is drawn, the way
// a Ctrl-C during a long entry would.
class InterruptOnProgress : public std::stringbuf {
 public:
  // Keeps a reference to the caller's flag, so the flag must outlive this buffer; in the test it
  // is declared before the buffer.
  explicit InterruptOnProgress(volatile std::sig_atomic_t& flag) : flag_(flag) {}

 protected:
  // Strings written to the stream reach this override. A '%' anywhere in a chunk sets the flag,
  // and the text is still stored, so str() shows the whole error output afterwards.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (std::find(s, s + n, '%') != s + n) flag_ = 1;
    return std::stringbuf::xsputn(s, n);
  }

 private:
  // volatile std::sig_atomic_t is the type a signal handler may write, so the flag behaves as one
  // set by a real Ctrl-C would.
  volatile std::sig_atomic_t& flag_;
};

TEST_F(ZiptoolTest, ProgressLineForLongWork) {
  // Two entries of 300,000 bytes: 600,000 bytes of work in all.
  const std::string archive =
      Archive({StoredEntry("a.bin", SampleData(300000, 1)), StoredEntry("b.bin", SampleData(300000, 2))});
  ziptool::RunOptions options;
  options.progress = true;
  // The 600,000 bytes of work exceed this threshold, so the progress line is drawn.
  options.progressThreshold = 500000;
  const Outcome shown = Ziptool({"test", archive}, options);
  EXPECT_EQ(shown.code, ExitOk) << shown.err;
  EXPECT_TRUE(Contains(shown.err, "\rtesting   0%  a.bin")) << shown.err;
  // The percentage counts the work of the whole run: b.bin starts after 300,000 of 600,000 bytes,
  // at 50%. Numbers are padded to three places, as in "  0%" above.
  EXPECT_TRUE(Contains(shown.err, "\rtesting  50%  b.bin")) << shown.err;
  EXPECT_TRUE(Contains(shown.err, "\rtesting 100%  b.bin")) << shown.err;
  // The erased line ends with a carriage return, so the next output starts at the beginning of
  // that line.
  EXPECT_EQ(shown.err.back(), '\r') << "the line is erased at the end";

  // With the threshold above the 600,000 bytes of work, nothing is drawn at all.
  options.progressThreshold = 600001;
  EXPECT_TRUE(Ziptool({"test", archive}, options).err.empty()) << "less work than the threshold draws nothing";
  options.progressThreshold = 0;
  options.progress = false;
  // With progress off, a threshold of 0 still draws nothing.
  EXPECT_TRUE(Ziptool({"test", archive}, options).err.empty()) << "not a terminal";
}

// Each entry is decoded into a staging file and moved to its name only once it passed: an existing
// file survives a damaged entry even with --overwrite, a read-only one is not replaced, and an
// entry of the staging file's own name takes that name without catching the entries after it.
TEST_F(ZiptoolTest, OverwriteReplacesFilesOnlyWithEntriesThatPass) {
  ZipEntrySpec damaged = StoredEntry("mine.txt", ToBytes("damaged content"));
  damaged.crc ^= 1;
  // One entry carries the staging file's own name, and two entries follow it, one of them in a
  // subfolder.
  const std::string archive =
      Archive({damaged, StoredEntry("locked.txt", ToBytes("new")), StoredEntry("ziptool-partial.tmp", ToBytes("named so")),
               StoredEntry("sub/after.txt", ToBytes("after")), StoredEntry("last.txt", ToBytes("last"))});
  // The result is not checked here; if the folder were missing, the WriteFileText calls would show
  // it.
  plat::CreateDirectoryA(PathOf("out").c_str());
  WriteFileText(PathOf("out\\mine.txt"), "mine");
  WriteFileText(PathOf("out\\locked.txt"), "locked");
  // A read-only existing file, which --overwrite cannot replace.
  ASSERT_TRUE(plat::SetFileAttributesA(PathOf("out\\locked.txt").c_str(), plat::FileAttributeReadOnly));

  const Outcome run = Ziptool({"extract", "--overwrite", archive, "-d", PathOf("out")});
  // The read-only attribute is cleared before the checks, so the temporary folder can be removed
  // even if a check fails.
  plat::SetFileAttributesA(PathOf("out\\locked.txt").c_str(), 0);
  EXPECT_EQ(run.code, ExitEntryFailed);
  EXPECT_EQ(ReadFileBytes(PathOf("out\\mine.txt")), ToBytes("mine")) << "the damaged entry replaced nothing";
  EXPECT_EQ(ReadFileBytes(PathOf("out\\locked.txt")), ToBytes("locked"));
  EXPECT_TRUE(Contains(run.err, ": mine.txt: bad CRC, not extracted\n")) << run.err;
  // The read-only file gives StatusWriteFailed's words, "cannot write".
  EXPECT_TRUE(Contains(run.err, ": locked.txt: cannot write, not extracted\n")) << run.err;
  // The entry that has the staging name gets its file, and the entries after it are still
  // extracted.
  EXPECT_EQ(ReadFileBytes(PathOf("out\\ziptool-partial.tmp")), ToBytes("named so"));
  EXPECT_EQ(ReadFileBytes(PathOf("out\\sub\\after.txt")), ToBytes("after"));
  EXPECT_EQ(ReadFileBytes(PathOf("out\\last.txt")), ToBytes("last"));
  // Every name here is an entry or an existing file: no staging file is left in the target.
  EXPECT_EQ(Listing(PathOf("out")),
            (std::vector<std::string>{"last.txt", "locked.txt", "mine.txt", "sub", "ziptool-partial.tmp"}))
      << "no staging file is left";
}

TEST_F(ZiptoolTest, InterruptStopsTheEntryAndRemovesItsFile) {
  const std::vector<std::vector<ZipEntrySpec>> archives = {
      {StoredEntry("long.bin", SampleData(200000, 5)), StoredEntry("next.txt", ToBytes("never"))},
      {DeferredEmptyBlocks("long.bin", 400000), StoredEntry("next.txt", ToBytes("never"))},
      // Nothing after the entry: the interrupt must come through the entry's own notifications.
      {DeferredEmptyBlocks("long.bin", 400000)},
  };
  // Every archive is run through both commands. Archive writes "a.zip" each time, replacing the
  // file the previous run used.
  for (std::size_t a = 0; a < std::size(archives); ++a)
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", Archive(archives[a]), "-d", Dir()},
        std::vector<std::string>{"test", Archive(archives[a])}}) {
    SCOPED_TRACE("archive " + std::to_string(a));
    const std::string archive = args[1];
    // A fresh flag and stream for each run, so one run's interrupt cannot carry over into the
    // next.
    volatile std::sig_atomic_t interrupted = 0;
    InterruptOnProgress buffer(interrupted);
    std::ostream err(&buffer);
    std::ostringstream out;
    ziptool::RunOptions options;
    options.progress = true;
    // A threshold of 0 draws the line from the start, so the first '%' written sets the flag
    // during the first entry.
    options.progressThreshold = 0;
    // The tool reads this flag for the engine's abort answer.
    options.interrupted = &interrupted;
    const int code = ziptool::RunZiptool(args, out, err, options);
    EXPECT_EQ(code, ExitEntryFailed) << args[0];
    EXPECT_TRUE(Contains(buffer.str(), "ziptool: " + archive + ": interrupted\n")) << args[0] << buffer.str();
    EXPECT_FALSE(Contains(out.str(), "next.txt")) << args[0] << ": nothing after the interrupted entry";
    // No entry was completed when the interrupt came, so the summary reports 0.
    EXPECT_TRUE(Contains(out.str(), ": interrupted after 0 ")) << args[0] << ": " << out.str();
    EXPECT_FALSE(Contains(out.str(), "all OK")) << args[0] << ": " << out.str();
    // Extraction goes into the temporary folder itself, so a partial long.bin, or a staging file,
    // would appear next to a.zip.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.zip"})) << args[0] << ": the partial file is removed";
  }
}

// --- Archives other extractors read --------------------------------------------------------

// Bytes in front of an archive, its offsets not moved (a program with an archive simply appended,
// or junk): the archive is found by its end record, and list -v says how.
TEST_F(ZiptoolTest, ArchivesWithBytesInFrontAreFound) {
  const BuiltZip zip = BuildZip({StoredEntry("inside/a.txt", ToBytes("alpha")), StoredEntry("b.txt", ToBytes("beta"))});
  // A 3000-byte prefix that begins with "MZ"; the 0x90 bytes only fill it out.
  Bytes program(3000, 0x90);
  program[0] = 'M';
  program[1] = 'Z';
  program[4] = 1;  // a DOS image of one page: Setup's probe looks at byte 512 and finds no archive
  struct Row {
    const char* name;
    Bytes prefix;
    bool adjusted;
    const char* placement;
  } const rows[] = {
      {"plain", {}, false, "the archive starts the file"},
      {"junk, not adjusted", Bytes(89, 'J'), false, "offsets not adjusted: the archive lies 89 bytes later"},
      {"program, not adjusted", program, false, "offsets not adjusted: the archive lies 3000 bytes later"},
      {"program, adjusted", program, true, "after 3000 bytes of other data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = row.prefix;
    const Bytes archive = row.adjusted ? BuildZip({StoredEntry("inside/a.txt", ToBytes("alpha")),
                                                   StoredEntry("b.txt", ToBytes("beta"))},
                                                  row.prefix)
                                             .bytes
                                       : zip.bytes;
    if (row.adjusted) bytes.clear();
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    // No dot in the path: Setup would not even look; ziptool does.
    const std::string path = PathOf("setup-program");
    WriteFileBytes(path, bytes);
    const Outcome list = Ziptool({"list", "-v", path});
    EXPECT_EQ(list.code, ExitOk) << list.err;
    // list -v describes where the archive lies: at the start, after data with its offsets
    // adjusted, or after data with offsets that do not count that data.
    EXPECT_TRUE(Contains(list.out, std::string("Placement:  ") + row.placement)) << list.out;
    const Outcome run = Ziptool({"extract", path, "-d", PathOf("out")});
    EXPECT_EQ(run.code, ExitOk) << run.err;
    EXPECT_EQ(ReadFileBytes(PathOf("out\\inside\\a.txt")), ToBytes("alpha"));
    EXPECT_EQ(ReadFileBytes(PathOf("out\\b.txt")), ToBytes("beta"));
    // The files are deleted so that the next row's checks read what that row extracted and not
    // files kept from an earlier row.
    plat::DeleteFileA(PathOf("out\\inside\\a.txt").c_str());
    plat::DeleteFileA(PathOf("out\\b.txt").c_str());
  }
}

// A name without bit 11 is code page 437 and is created in its UTF-8 form here; one with bit 11
// that is not UTF-8 is refused as unsafe.
TEST_F(ZiptoolTest, NamesInTheirOwnEncoding) {
  ZipEntrySpec cp437 = StoredEntry("\x84/\x81.txt", ToBytes("umlauts"));
  ZipEntrySpec utf8 = StoredEntry("caf\xc3\xa9.txt", ToBytes("coffee"));
  // Bit 11 marks the name as UTF-8.
  utf8.flags = FlagUtf8Name;
  // An overlong encoding, marked as UTF-8.
  ZipEntrySpec invalid = StoredEntry("bad\xc0\xaf.txt", ToBytes("overlong"));
  invalid.flags = FlagUtf8Name;
  const std::string archive = Archive({cp437, utf8, invalid});
  const Outcome run = Ziptool({"extract", archive, "-d", PathOf("out")});
  EXPECT_EQ(run.code, ExitEntryFailed);
  // The names this system gives "ä/ü.txt" and "café.txt" (in its ANSI code page on Windows).
  std::string umlauts, coffee;
  // The platform turns the UTF-8 names into this system's file names; the folder separator here is
  // a backslash.
  ASSERT_TRUE(plat::Utf8ToFileName("\xc3\xa4\\\xc3\xbc.txt", umlauts));
  ASSERT_TRUE(plat::Utf8ToFileName("caf\xc3\xa9.txt", coffee));
  EXPECT_EQ(ReadFileBytes(PathOf("out\\" + umlauts)), ToBytes("umlauts")) << run.out;
  EXPECT_EQ(ReadFileBytes(PathOf("out\\" + coffee)), ToBytes("coffee"));
  // The refused name is shown with its invalid bytes escaped by DisplayName.
  EXPECT_TRUE(Contains(run.out, "  refused               bad\\xC0\\xAF.txt\n")) << run.out;
  EXPECT_TRUE(Contains(run.err, "unsafe name (marked as UTF-8, but it is not), not extracted")) << run.err;
  // Two top-level names: the folder made for the code page name and café.txt. The refused entry
  // left nothing.
  EXPECT_EQ(Listing(PathOf("out")).size(), 2u);
}

TEST_F(ZiptoolTest, PatternsExclusionsAndJunkedPaths) {
  const std::string archive =
      Archive({StoredEntry("src/a.c", ToBytes("a")), StoredEntry("src/b.h", ToBytes("b")), FolderEntry("doc"),
               StoredEntry("doc/read.txt", ToBytes("r"))});
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> files;  // what the target folder holds afterwards
    int code;
  } const rows[] = {
      {"one pattern", {"src/*"}, {"src\\a.c", "src\\b.h"}, ExitOk},
      {"two patterns", {"*.c", "doc/*"}, {"doc\\read.txt", "src\\a.c"}, ExitOk},
      {"exclusion", {"-x", "*.h", "-x", "doc/*"}, {"src\\a.c"}, ExitOk},
      {"junked paths", {"-j", "-x", "*.h"}, {"a.c", "read.txt"}, ExitOk},
      {"a pattern that matches nothing", {"*.c", "*.py"}, {"src\\a.c"}, ExitEntryFailed},
  };
  // Each row extracts into a folder of its own, so one row's files cannot count for the next row.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = PathOf("out" + std::to_string(n++));
    std::vector<std::string> args = {"extract", archive, "-d", out};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const Outcome run = Ziptool(args);
    EXPECT_EQ(run.code, row.code) << run.err;
    std::vector<std::string> files;
    // Collects the files one folder level deep as "top\inner", which is as deep as these entries
    // go.
    for (const std::string& top : Listing(out)) {
      if (FolderExists(out + "\\" + top)) {
        for (const std::string& inner : Listing(out + "\\" + top)) files.push_back(top + "\\" + inner);
      } else {
        files.push_back(top);
      }
    }
    EXPECT_EQ(files, row.files);
  }
  // list reports an unmatched pattern too, with ExitEntryFailed.
  const Outcome unmatched = Ziptool({"list", archive, "*.py"});
  EXPECT_EQ(unmatched.code, ExitEntryFailed);
  EXPECT_TRUE(Contains(unmatched.err, ": *.py: no entry matches")) << unmatched.err;
}

// A stream that keeps what is written to it as bytes.
TEST_F(ZiptoolTest, CatWritesTheContentsInOrder) {
  const Bytes binary = SampleData(5000, 11);
  // The folder entry and the broken entry are present but not selected by the patterns below, so
  // the run must still exit with ExitOk.
  const std::string archive = Archive({StoredEntry("one.bin", binary), FolderEntry("skip"),
                                       StoredEntry("two.txt", ToBytes("two\n")), BrokenEntries()[0].entry});
  // Only one.bin and two.txt are selected. Their contents are written one after the other, in
  // archive order, to standard output.
  const Outcome run = Ziptool({"cat", archive, "*.bin", "two.txt"});
  EXPECT_EQ(run.code, ExitOk) << run.err;
  Bytes expected = binary;
  const Bytes two = ToBytes("two\n");
  expected.insert(expected.end(), two.begin(), two.end());
  // out holds the raw bytes, binary content included, with nothing between the two entries.
  EXPECT_EQ(ToBytes(run.out), expected);

  // extract -c writes to standard output as cat does; a damaged entry puts nothing there at all.
  const Outcome broken = Ziptool({"extract", "-c", archive, "bad-crc.txt"});
  EXPECT_EQ(broken.code, ExitEntryFailed);
  EXPECT_TRUE(broken.out.empty()) << "a damaged entry writes nothing";
  EXPECT_TRUE(Contains(broken.err, "bad-crc.txt: bad CRC")) << broken.err;
}

// Deferred sizes on the legacy methods: the central directory's sizes and CRC-32 are used.
TEST_F(ZiptoolTest, DeferredSizesAreTakenFromTheCentralDirectory) {
  const Bytes content = SampleData(20000, 5);
  ZipEntrySpec stored = StoredEntry("stored.bin", content);
  // The data descriptor comes without its optional signature, so no marker in the data shows where
  // the data ends.
  stored.descriptorSignature = false;  // nothing to find the end of the data by
  ZipEntrySpec shrunk = CompressedEntry("shrunk.bin", 1, ShrinkCompress(content), content);
  const ImplodeVariant variant{true, false};
  ZipEntrySpec imploded = CompressedEntry("imploded.bin", 6, Implode(content, variant), content);
  // The imploded entry's flags carry the bits of the variant it was compressed with.
  imploded.flags = ImplodeFlags(variant);
  std::vector<ZipEntrySpec> entries = {stored, shrunk, imploded};
  // Every entry defers its sizes and CRC to a data descriptor, which leaves the central directory
  // as the only place they are given before the data.
  for (ZipEntrySpec& e : entries) e.dataDescriptor = true;
  const std::string archive = Archive(entries);
  const Outcome run = Ziptool({"extract", archive, "-d", PathOf("out")});
  EXPECT_EQ(run.code, ExitOk) << run.err;
  // Each entry's file must hold the full content, whatever its method.
  for (const ZipEntrySpec& e : entries) EXPECT_EQ(ReadFileBytes(PathOf("out\\" + e.name)), content) << e.name;
}

// What ziptool says about entries it cannot hand to the engine, and about missing local headers.
TEST_F(ZiptoolTest, MessagesSayWhatIsWrong) {
  ZipEntrySpec far = StoredEntry("far.bin", ToBytes("far away"));
  Bytes extra;
  // A ZIP64 extra field: header ID 0x0001, a data size of 8, then one 64-bit local header offset.
  PutU16(extra, 0x0001);
  PutU16(extra, 8);
  PutU32(extra, 0);
  // The low half is 0 and the high half 1, so the offset is 1 << 32 = 4 GiB, beyond the end of
  // this small file.
  PutU32(extra, 1);  // a local header offset of 4 GiB, through the ZIP64 extra field
  far.extra = extra;
  BuiltZip zip = BuildZip({far, StoredEntry("moved.txt", ToBytes("moved"))});
  // The central header's offset field of the first entry says "in the ZIP64 extra field".
  const std::size_t central = zip.bytes.size() - EndOfCentralDirectoryLength - 2 * CentralHeaderLength -
                              far.name.size() - far.extra.size() - std::string("moved.txt").size();
  // All four bytes set to 0xFF make the reader take the header offset from the ZIP64 field.
  for (std::size_t i = 0; i < 4; ++i) zip.bytes[central + CentralHeaderOffset + i] = 0xFF;
  // The second entry's local header signature is damaged.
  zip.bytes[zip.headerOffsets[1]] = 'X';
  const std::string path = PathOf("messages.zip");
  WriteFileBytes(path, zip.bytes);
  const Outcome run = Ziptool({"test", path});
  EXPECT_EQ(run.code, ExitEntryFailed);
  EXPECT_TRUE(Contains(run.err, "far.bin: no local header (its offset lies outside the file)")) << run.err;
  EXPECT_TRUE(Contains(run.err, "moved.txt: no local header where the central directory says")) << run.err;
  // Neither fault may be reported as a decode status: the messages must speak of the missing local
  // headers.
  EXPECT_FALSE(Contains(run.out + run.err, "truncated"));
  EXPECT_FALSE(Contains(run.out + run.err, "damaged data"));
}

}  // namespace
}  // namespace zqtest
