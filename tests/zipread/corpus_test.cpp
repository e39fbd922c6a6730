// The listing against archives made by other tools: every central-directory entry of every
// archive in the conformance corpus, in order and field by field, as EXPECTED.tsv records them.
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/temp_folder.h"
#include "tests/zipread/listing_support.h"
#include "zipread/archive_directory.h"
#include "zipread/zipread.h"

namespace zqtest {
namespace {

// The corpus folder in the program's path form ("/a/b" is "Z:\a\b"; Windows paths keep their drive).
std::string CorpusFolder() {
  std::string path = ZQ_CORPUS_DIR;
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.back() != '\\') path += '\\';
  return path;
}

// Names are stored as latin-1 bytes escaped the way Python's unicode_escape writes them:
// "\\" for a backslash, "\t", "\n", "\r" and "\xNN" for the others outside printable ASCII.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char kind = text[++i];
    switch (kind) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '\'': out += '\''; break;
      case 'x':
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: ADD_FAILURE() << "unknown escape \\" << kind << " in " << text;
    }
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

struct ExpectedArchive {
  std::vector<ListedEntry> entries;  // attributes and header offsets are not in the table
  std::vector<std::string> statuses;
};

std::map<std::string, ExpectedArchive> ReadExpected(const std::string& folder) {
  const Bytes bytes = ReadFileBytes(folder + "EXPECTED.tsv");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::map<std::string, ExpectedArchive> archives;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitTabs(line);
    if (f.size() < 9) {
      ADD_FAILURE() << "short line: " << line;
      continue;
    }
    ExpectedArchive& archive = archives[f[0]];
    EXPECT_EQ(std::stoul(f[1]), archive.entries.size()) << "entries of " << f[0] << " out of order";
    ListedEntry e;
    e.name = Unescape(f[2]);
    for (char& c : e.name)
      if (c == '/') c = '\\';
    e.method = static_cast<std::uint16_t>(std::stoul(f[3]));
    e.flags = static_cast<std::uint16_t>(std::stoul(f[4], nullptr, 16));
    e.compressedSize = static_cast<std::uint32_t>(std::stoul(f[5]));
    e.uncompressedSize = static_cast<std::uint32_t>(std::stoul(f[6]));
    e.crc = static_cast<std::uint32_t>(std::stoul(f[7], nullptr, 16));
    archive.entries.push_back(e);
    archive.statuses.push_back(f[8]);
  }
  return archives;
}

bool AnyStatus(const ExpectedArchive& archive, const std::string& status) {
  for (const std::string& s : archive.statuses)
    if (s == status) return true;
  return false;
}

bool AnyStatusContaining(const ExpectedArchive& archive, const std::string& part) {
  for (const std::string& s : archive.statuses)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// A 32-bit size field of this value means "see the ZIP64 extra field".
constexpr std::uint32_t Zip64SizeMarker = 0xFFFFFFFFu;

TEST(CorpusListing, EveryArchiveListsItsCentralDirectory) {
  const std::string folder = CorpusFolder();
  ASSERT_TRUE(FileExists(folder + "EXPECTED.tsv")) << "no corpus at " << folder;
  const std::map<std::string, ExpectedArchive> expected = ReadExpected(folder);
  ASSERT_FALSE(expected.empty());

  const std::vector<std::string> files = plat::ListFolder((folder + "archives").c_str());
  ASSERT_FALSE(files.empty());
  std::set<std::string> listed;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    listed.insert(file);
    const std::string path = folder + "archives\\" + file;
    const ListingRun run = ListArchive(path);
    EXPECT_TRUE(run.closedAtEnd);
    EXPECT_EQ(run.resultAfterEnd, ListingNoRoom);
    EXPECT_TRUE(run.namesTerminated);

    const auto found = expected.find(file);
    if (found == expected.end()) {
      // An archive the table gives no entries for: it must still end cleanly.
      EXPECT_TRUE(run.endResult == ListingEnd || run.endResult == ListingFailed || run.endResult == ListingNoRoom);
      continue;
    }
    if (AnyStatus(found->second, "ok+unadjusted-offsets")) {
      // The end record's offset does not allow for the bytes in front of the archive: read
      // literally, there is no directory there.
      EXPECT_TRUE(run.entries.empty()) << "first: " << run.entries.front();
      EXPECT_EQ(run.endResult, ListingEnd);
      continue;
    }
    std::vector<ListedEntry> got = run.entries;
    for (ListedEntry& e : got) {
      e.attributes = 0;
      e.dosDateTime = 0;
      e.headerOffset = 0;
    }
    if (AnyStatusContaining(found->second, "zip64")) {
      // ZIP64 is not read. Two of these archives also have bytes in front with unadjusted
      // offsets (nothing to list, read literally); the others list every entry, with a size of
      // 0xFFFFFFFF where the real one lives in the ZIP64 extra field.
      EXPECT_EQ(run.endResult, ListingEnd);
      if (got.empty()) continue;
      ASSERT_EQ(got.size(), found->second.entries.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        const ListedEntry& want = found->second.entries[i];
        if (got[i].compressedSize == Zip64SizeMarker) got[i].compressedSize = want.compressedSize;
        if (got[i].uncompressedSize == Zip64SizeMarker) got[i].uncompressedSize = want.uncompressedSize;
      }
      EXPECT_EQ(got, found->second.entries);
      continue;
    }
    EXPECT_EQ(run.openResult, ListingEntry);
    EXPECT_EQ(run.endResult, ListingEnd);
    EXPECT_EQ(got, found->second.entries);
  }
  for (const auto& [name, archive] : expected) EXPECT_TRUE(listed.count(name)) << name << " is missing";
}

// The locating reader (ziptool's) lists every archive exactly, field by field: the ZIP64 sizes
// from their extra fields, and the archives with unadjusted offsets through the shift, each of
// whose offsets lands on a local header.
TEST(CorpusListing, TheLocatingReaderListsEveryArchiveExactly) {
  const std::string folder = CorpusFolder();
  const std::map<std::string, ExpectedArchive> expected = ReadExpected(folder);
  ASSERT_FALSE(expected.empty()) << "no corpus at " << folder;
  for (const auto& [file, archive] : expected) {
    SCOPED_TRACE(file);
    const std::string path = folder + "archives\\" + file;
    ArchiveLocation location;
    ASSERT_EQ(LocateArchive(path.c_str(), location), LocateOk);
    std::vector<DirectoryEntry> listed;
    ASSERT_EQ(ReadCentralDirectory(path.c_str(), location, listed), LocateOk);
    EXPECT_EQ(listed.size(), location.RecordedEntries);
    std::vector<ListedEntry> got;
    for (const DirectoryEntry& d : listed) {
      ListedEntry e;
      e.name = d.Name;
      for (char& c : e.name) {
        if (c == '/') c = '\\';
      }
      e.method = d.Method;
      e.flags = d.Flags;
      e.compressedSize = static_cast<std::uint32_t>(d.CompressedSize);
      e.uncompressedSize = static_cast<std::uint32_t>(d.UncompressedSize);
      EXPECT_LE(d.CompressedSize, 0xFFFFFFFFu);
      EXPECT_LE(d.UncompressedSize, 0xFFFFFFFFu);
      e.crc = d.Crc;
      got.push_back(e);
      EXPECT_TRUE(d.OffsetInFile && HasLocalHeaderAt(path.c_str(), d.HeaderOffset)) << d.Name;
      EXPECT_FALSE(d.Zip64Missing) << d.Name;
    }
    EXPECT_EQ(got, archive.entries);
    if (AnyStatus(archive, "ok+unadjusted-offsets")) {
      EXPECT_NE(location.Shift, 0);
    }
  }
}

}  // namespace
}  // namespace zqtest
