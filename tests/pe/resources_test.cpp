// The resource writer against images that MinGW's resource compiler and linker made (PE32 and
// PE32+, with and without resources, with a manifest, an icon, version information, a named
// resource, debugging sections after .rsrc or only .reloc). Every written image is checked by
// readers that are not the writer's: objdump of the same toolchain (the resource tree, the section
// table, the data directories, the header fields) and a few header fields read here directly. The
// payload, every other resource and every other section must come out byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pe/pe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder of the test's own, by its Linux path (objdump takes it), removed at the end.
class NativeTemp {
 public:
  NativeTemp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zq-pe-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~NativeTemp() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  NativeTemp(const NativeTemp&) = delete;
  NativeTemp& operator=(const NativeTemp&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

Bytes ReadFile(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  Bytes bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a command and returns what it printed on both streams.
std::string Run(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  status = pclose(pipe);
  return output;
}

std::uint32_t Le16(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// ---------------------------------------------------------------------------------------------
// What objdump reports about an image
// ---------------------------------------------------------------------------------------------

struct DumpedSection {
  std::string name;
  std::uint64_t size = 0;  // as objdump shows it
  std::uint64_t rva = 0;
  std::uint64_t fileOffset = 0;
};

// A resource as objdump prints it: "ZIP" or "#24" for the type and the name, the language.
using ResourceId = std::tuple<std::string, std::string, unsigned>;

struct Dump {
  std::string text;
  std::uint64_t imageBase = 0;
  std::uint64_t sizeOfImage = 0;
  std::uint64_t checkSum = 0;
  std::uint64_t fileAlignment = 0;
  std::uint64_t sectionAlignment = 0;
  std::uint64_t resourceRva = 0, resourceSize = 0;
  std::uint64_t relocationRva = 0;
  std::vector<DumpedSection> sections;
  std::map<ResourceId, Bytes> resources;
  bool tablesOrdered = true;  // named entries first, names and ids ascending, in every table
};

std::uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

std::uint64_t HeaderField(const std::string& text, const std::string& field) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\n" + field + "\\s+([0-9a-fA-F]+)"))) {
    ADD_FAILURE() << "objdump shows no " << field;
    return 0;
  }
  return Hex(m[1]);
}

// Runs objdump -p and -h on path and reads the image's resources through what it printed.
Dump DumpImage(const std::string& objdump, const std::string& path) {
  Dump d;
  int status = 0;
  d.text = Run("'" + objdump + "' -p '" + path + "'", status);
  EXPECT_EQ(status, 0) << d.text;
  const std::string sectionsText = Run("'" + objdump + "' -h '" + path + "'", status);
  EXPECT_EQ(status, 0) << sectionsText;
  // objdump complains on its error stream (merged here) about what does not add up.
  EXPECT_EQ(d.text.find("warning"), std::string::npos) << d.text.substr(0, 4000);
  EXPECT_EQ(sectionsText.find("warning"), std::string::npos) << sectionsText;

  d.imageBase = HeaderField(d.text, "ImageBase");
  d.sizeOfImage = HeaderField(d.text, "SizeOfImage");
  d.checkSum = HeaderField(d.text, "CheckSum");
  d.fileAlignment = HeaderField(d.text, "FileAlignment");
  d.sectionAlignment = HeaderField(d.text, "SectionAlignment");
  std::smatch m;
  if (std::regex_search(d.text, m, std::regex("Entry 2 ([0-9a-f]+) ([0-9a-f]+) Resource Directory"))) {
    d.resourceRva = Hex(m[1]);
    d.resourceSize = Hex(m[2]);
  }
  if (std::regex_search(d.text, m, std::regex("Entry 5 ([0-9a-f]+) ([0-9a-f]+) Base Relocation"))) {
    d.relocationRva = Hex(m[1]);
  }

  const std::regex sectionLine(R"(^\s*\d+ (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+2\*\*)");
  std::istringstream lines(sectionsText);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, sectionLine)) {
      d.sections.push_back({m[1], Hex(m[2]), Hex(m[3]) - d.imageBase, Hex(m[4])});
    }
  }

  // The resource tree: one line per table and per entry, indented by level.
  const Bytes file = ReadFile(path);
  const std::size_t start = d.text.find("Resource Directory section:");
  if (start == std::string::npos) return d;
  std::istringstream tree(d.text.substr(start));
  const std::regex entryLine(R"(^[0-9a-f]+( +)Entry: (?:name: \[[^\]]*\]: (.*)|ID: 0x([0-9a-f]+)), Value)");
  const std::regex leafLine(R"(Leaf: Addr: 0x([0-9a-f]+), Size: 0x([0-9a-f]+))");
  std::string type, name;
  unsigned language = 0;
  // The last key seen on each level, to check the order of the entries of a table.
  std::array<std::string, 4> previous{};
  std::string line;
  std::getline(tree, line);
  while (std::getline(tree, line)) {
    if (line.find("Table:") != std::string::npos) {
      const std::size_t indent = line.find_first_not_of(' ', line.find(' '));
      const std::size_t level = (indent - line.find(' ') - 1) / 2 + 1;
      if (level < previous.size()) previous[level].clear();
      continue;
    }
    if (std::regex_search(line, m, entryLine)) {
      const std::size_t level = (m[1].length() - 1) / 2;  // 1 types, 2 names, 3 languages
      // Sort key: named entries ("0" + name) before ids ("1" + fixed-width hex).
      std::string key = m[2].matched ? "0" + m[2].str() : "1" + std::string(8 - m[3].length(), '0') + m[3].str();
      if (level < previous.size()) {
        if (!previous[level].empty() && !(previous[level] < key)) d.tablesOrdered = false;
        previous[level] = key;
      }
      const std::string shown = m[2].matched ? m[2].str() : "#" + std::to_string(Hex(m[3]));
      if (level == 1) type = shown;
      if (level == 2) name = shown;
      if (level == 3) language = static_cast<unsigned>(Hex(m[3]));
      continue;
    }
    if (std::regex_search(line, m, leafLine)) {
      const std::uint64_t rva = Hex(m[1]);
      const std::uint64_t size = Hex(m[2]);
      Bytes data;
      bool found = false;
      for (const DumpedSection& s : d.sections) {
        if (rva >= s.rva && rva + size <= s.rva + s.size) {
          const std::uint64_t at = s.fileOffset + (rva - s.rva);
          if (at + size <= file.size()) {
            data.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(at + size));
            found = true;
          }
        }
      }
      EXPECT_TRUE(found) << "resource " << type << "/" << name << " at RVA " << rva << " lies in no section";
      d.resources[{type, name, language}] = std::move(data);
      continue;
    }
    if (line.find("String table starts") != std::string::npos || line.empty()) break;
  }
  return d;
}

// The checksum computed here, as the loader's documentation describes it: 16-bit words summed with
// the carry folded back, the checksum field left out, plus the file length.
std::uint32_t IndependentChecksum(const Bytes& file) {
  const std::size_t field = Le32(file, 0x3C) + 4 + 20 + 64;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < file.size() + 1; i += 2) {
    if (i == field || i == field + 2) continue;
    const std::uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(file.size());
}

// Section table read directly: raw pointer and raw size, which objdump does not show.
struct RawSection {
  std::uint32_t virtualSize, rva, rawSize, rawPointer;
};
std::vector<RawSection> RawSections(const Bytes& file) {
  const std::size_t coff = Le32(file, 0x3C) + 4;
  const std::size_t count = Le16(file, coff + 2);
  const std::size_t table = coff + 20 + Le16(file, coff + 16);
  std::vector<RawSection> sections;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + 40 * i;
    sections.push_back({Le32(file, at + 8), Le32(file, at + 12), Le32(file, at + 16), Le32(file, at + 20)});
  }
  return sections;
}

// ---------------------------------------------------------------------------------------------
// The table: stubs x payloads
// ---------------------------------------------------------------------------------------------

struct Stub {
  std::string arch;  // i686 (PE32) or x86_64 (PE32+)
  std::string variant;
  std::string path;
  std::string objdump;
};

std::vector<Stub> Stubs() {
  std::vector<Stub> stubs;
  const std::string dir = ZQ_PE_STUB_DIR;
  auto add = [&](const std::string& arch, const std::string& objdump) {
    for (const char* variant : {"bare", "manifest", "zip", "full"}) {
      stubs.push_back({arch, variant, dir + "/" + arch + "_" + variant + ".exe", objdump});
    }
  };
#ifdef ZQ_PE_OBJDUMP_i686
  add("i686", ZQ_PE_OBJDUMP_i686);
#endif
#ifdef ZQ_PE_OBJDUMP_x86_64
  add("x86_64", ZQ_PE_OBJDUMP_x86_64);
#endif
  return stubs;
}

struct Payload {
  std::string name;
  Bytes bytes;
};

// The bytes of an empty ZIP archive: its end record only.
Bytes EmptyArchive() {
  Bytes b(22, 0);
  b[0] = 'P';
  b[1] = 'K';
  b[2] = 5;
  b[3] = 6;
  return b;
}

// Bytes that no compressor shortens and no two payloads share: a simple congruential sequence.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  std::uint32_t x = seed;
  for (auto& byte : b) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

std::vector<Payload> Payloads() {
  return {{"empty archive", EmptyArchive()}, {"small", Noise(3001, 7)}, {"64 MiB", Noise(64u << 20, 11)}};
}

// Packs payload as ZIP/1 into the image with the module under test.
bool Pack(const Bytes& stub, const Bytes& payload, Bytes& out, std::string& error) {
  pe::Image image;
  std::vector<pe::Resource> resources;
  if (!pe::ParseImage(stub, image, error) || !pe::ReadResources(image, resources, error)) return false;
  pe::Resource zip;
  zip.type = pe::ResourceKey::Name("ZIP");
  zip.name = pe::ResourceKey::Id(1);
  zip.data = payload;
  pe::SetResource(resources, std::move(zip));
  return pe::WriteResources(image, resources, out, error);
}

class ResourceWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    stubs_ = Stubs();
    if (stubs_.empty()) GTEST_SKIP() << "no MinGW toolchain to build the stubs";
  }
  NativeTemp temp_;
  std::vector<Stub> stubs_;
};

// Checks a packed image against its stub: every section but the resources unchanged, the headers
// consistent, the resources those of the stub with ZIP/1 replaced by the payload.
void CheckPacked(const Stub& stub, const Dump& before, const std::string& packedPath, const Bytes& payload) {
  const Bytes original = ReadFile(stub.path);
  const Bytes packed = ReadFile(packedPath);
  const Dump after = DumpImage(stub.objdump, packedPath);

  // The resources: the stub's, with every language of ZIP/1 replaced by one carrying the payload
  // in the first of their languages (windres gives 0x409 unless the script says otherwise).
  std::map<ResourceId, Bytes> want = before.resources;
  unsigned language = 0;
  bool hadZip = false;
  for (auto it = want.begin(); it != want.end();) {
    if (std::get<0>(it->first) == "ZIP" && std::get<1>(it->first) == "#1") {
      if (!hadZip) language = std::get<2>(it->first);
      hadZip = true;
      it = want.erase(it);
    } else {
      ++it;
    }
  }
  want[{"ZIP", "#1", language}] = payload;
  ASSERT_EQ(after.resources.size(), want.size());
  for (const auto& [id, bytes] : want) {
    const auto found = after.resources.find(id);
    ASSERT_NE(found, after.resources.end())
        << "missing resource " << std::get<0>(id) << "/" << std::get<1>(id) << " language " << std::get<2>(id);
    EXPECT_TRUE(found->second == bytes) << "resource " << std::get<0>(id) << "/" << std::get<1>(id)
                                        << " differs (" << found->second.size() << " bytes, want " << bytes.size()
                                        << ")";
  }
  EXPECT_TRUE(after.tablesOrdered) << "a resource table is out of order";

  // Sections: the same names in the same order; every one but .rsrc with the same bytes.
  ASSERT_FALSE(after.sections.empty());
  const bool hadResources = std::any_of(before.sections.begin(), before.sections.end(),
                                        [](const DumpedSection& s) { return s.name == ".rsrc"; });
  ASSERT_EQ(after.sections.size(), before.sections.size() + (hadResources ? 0 : 1));
  for (std::size_t i = 0, j = 0; i < after.sections.size(); ++i) {
    const DumpedSection& s = after.sections[i];
    if (s.name == ".rsrc") {
      EXPECT_EQ(s.rva, after.resourceRva);
      EXPECT_EQ(s.size, after.resourceSize);
      if (hadResources) ++j;
      continue;
    }
    const DumpedSection& o = before.sections.at(j++);
    EXPECT_EQ(s.name, o.name);
    EXPECT_EQ(s.size, o.size);
    if (s.name == ".reloc") {
      EXPECT_EQ(after.relocationRva, s.rva);
    }
    if (o.fileOffset == 0) continue;  // no bytes in the file (.bss)
    ASSERT_LE(s.fileOffset + s.size, packed.size());
    EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(o.fileOffset),
                           original.begin() + static_cast<std::ptrdiff_t>(o.fileOffset + o.size),
                           packed.begin() + static_cast<std::ptrdiff_t>(s.fileOffset)))
        << "section " << s.name << " changed";
  }

  // Headers: alignment, sections end to end, SizeOfImage, checksum.
  const std::vector<RawSection> raw = RawSections(packed);
  ASSERT_EQ(raw.size(), after.sections.size());
  std::uint64_t expectedRva = raw.front().rva;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const RawSection& s = raw[i];
    SCOPED_TRACE("section " + after.sections[i].name);
    EXPECT_EQ(s.rva, expectedRva);
    EXPECT_EQ(s.rva % after.sectionAlignment, 0u);
    EXPECT_EQ(s.rawPointer % after.fileAlignment, 0u);
    EXPECT_EQ(s.rawSize % after.fileAlignment, 0u);
    EXPECT_LE(static_cast<std::uint64_t>(s.rawPointer) + s.rawSize, packed.size());
    const std::uint64_t extent = std::max(s.virtualSize, s.rawSize);
    expectedRva = (s.rva + extent + after.sectionAlignment - 1) / after.sectionAlignment * after.sectionAlignment;
    for (std::size_t k = i + 1; k < raw.size(); ++k) {
      if (s.rawSize == 0 || raw[k].rawSize == 0) continue;
      const bool apart =
          s.rawPointer + s.rawSize <= raw[k].rawPointer || raw[k].rawPointer + raw[k].rawSize <= s.rawPointer;
      EXPECT_TRUE(apart) << "raw data overlaps that of " << after.sections[k].name;
    }
  }
  EXPECT_EQ(after.sizeOfImage, expectedRva);
  EXPECT_EQ(after.checkSum, IndependentChecksum(packed));

  // The COFF symbol table (of the unstripped stubs) moved with the end of the file: objdump reads
  // the same symbols, at the same addresses.
  int status = 0;
  const auto symbols = [&](const std::string& path) {
    const std::string text = Run("'" + stub.objdump + "' -t '" + path + "'", status);
    return text.substr(std::min(text.size(), text.find("SYMBOL TABLE")));
  };
  EXPECT_EQ(symbols(stub.path), symbols(packedPath));
}

TEST_F(ResourceWriter, EveryStubWithEveryPayloadKeepsEverythingElse) {
  const std::vector<Payload> payloads = Payloads();
  for (const Stub& stub : stubs_) {
    const Bytes original = ReadFile(stub.path);
    ASSERT_FALSE(original.empty()) << stub.path;
    const Dump before = DumpImage(stub.objdump, stub.path);
    for (const Payload& payload : payloads) {
      SCOPED_TRACE(stub.arch + " " + stub.variant + " stub, " + payload.name + " payload");
      Bytes packed;
      std::string error;
      ASSERT_TRUE(Pack(original, payload.bytes, packed, error)) << error;
      const std::string path = temp_.Path() + "/packed.exe";
      WriteFile(path, packed);
      CheckPacked(stub, before, path, payload.bytes);
    }
  }
}

TEST_F(ResourceWriter, PackingTwiceEqualsPackingOnceWithTheLastPayload) {
  const struct {
    const char* name;
    std::size_t first, second;
  } cases[] = {{"larger second", 1000, 70000}, {"smaller second", 70000, 1000}, {"same size", 5000, 5000}};
  for (const Stub& stub : stubs_) {
    const Bytes original = ReadFile(stub.path);
    for (const auto& c : cases) {
      SCOPED_TRACE(stub.arch + " " + stub.variant + " stub, " + c.name);
      Bytes once, twice, direct;
      std::string error;
      ASSERT_TRUE(Pack(original, Noise(c.first, 1), once, error)) << error;
      ASSERT_TRUE(Pack(once, Noise(c.second, 2), twice, error)) << error;
      ASSERT_TRUE(Pack(original, Noise(c.second, 2), direct, error)) << error;
      EXPECT_TRUE(twice == direct);
    }
  }
}

TEST_F(ResourceWriter, IconReplacesTheFirstGroupAndItsImages) {
  const Bytes ico = ReadFile(std::string(ZQ_PE_STUB_SOURCE) + "/app.ico");
  ASSERT_GT(ico.size(), 6u);
  // The .ico file read here: each image's bytes, by its directory entry.
  std::vector<Bytes> images;
  for (std::size_t i = 0; i < Le16(ico, 4); ++i) {
    const std::size_t size = Le32(ico, 6 + 16 * i + 8), offset = Le32(ico, 6 + 16 * i + 12);
    images.emplace_back(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                        ico.begin() + static_cast<std::ptrdiff_t>(offset + size));
  }
  for (const Stub& stub : stubs_) {
    SCOPED_TRACE(stub.arch + " " + stub.variant + " stub");
    const Bytes original = ReadFile(stub.path);
    pe::Image image;
    std::vector<pe::Resource> resources;
    std::string error;
    ASSERT_TRUE(pe::ParseImage(original, image, error) && pe::ReadResources(image, resources, error)) << error;
    ASSERT_TRUE(pe::SetIcon(resources, ico, error)) << error;
    Bytes packed;
    ASSERT_TRUE(pe::WriteResources(image, resources, packed, error)) << error;
    const std::string path = temp_.Path() + "/icon.exe";
    WriteFile(path, packed);
    const Dump before = DumpImage(stub.objdump, stub.path);
    const Dump after = DumpImage(stub.objdump, path);

    // One group, named as the stub's first group (7 in the full stub) or 1; one icon per image,
    // with the bytes of the file, under the ids that the group names.
    std::vector<std::pair<ResourceId, Bytes>> groups, icons;
    for (const auto& entry : after.resources) {
      if (std::get<0>(entry.first) == "#14") groups.push_back(entry);
      if (std::get<0>(entry.first) == "#3") icons.push_back(entry);
    }
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(icons.size(), images.size());
    const bool stubHadIcon = stub.variant == "full";
    EXPECT_EQ(std::get<1>(groups[0].first), stubHadIcon ? "#7" : "#1");
    const Bytes& group = groups[0].second;
    ASSERT_EQ(group.size(), 6 + 14 * images.size());
    EXPECT_EQ(Le16(group, 2), 1u);
    for (std::size_t i = 0; i < images.size(); ++i) {
      // The first 12 bytes of the entry are those of the file; the last two the icon's id.
      EXPECT_TRUE(std::equal(ico.begin() + static_cast<std::ptrdiff_t>(6 + 16 * i),
                             ico.begin() + static_cast<std::ptrdiff_t>(6 + 16 * i + 12),
                             group.begin() + static_cast<std::ptrdiff_t>(6 + 14 * i)));
      const std::string id = "#" + std::to_string(Le16(group, 6 + 14 * i + 12));
      const auto icon = std::find_if(icons.begin(), icons.end(),
                                     [&](const auto& e) { return std::get<1>(e.first) == id; });
      ASSERT_NE(icon, icons.end()) << "no icon " << id;
      EXPECT_TRUE(icon->second == images[i]) << "icon " << id;
    }
    // Everything that is no icon stays.
    for (const auto& [id, bytes] : before.resources) {
      if (std::get<0>(id) == "#3" || std::get<0>(id) == "#14") continue;
      const auto found = after.resources.find(id);
      ASSERT_NE(found, after.resources.end()) << std::get<0>(id) << "/" << std::get<1>(id);
      EXPECT_TRUE(found->second == bytes);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Refusals and damaged images
// ---------------------------------------------------------------------------------------------

TEST_F(ResourceWriter, RefusesWhatItCannotRewriteSafely) {
  const Stub* stub = nullptr;
  for (const Stub& s : stubs_) {
    if (s.variant == "full") stub = &s;
  }
  ASSERT_NE(stub, nullptr);
  const Bytes original = ReadFile(stub->path);
  const std::size_t coff = Le32(original, 0x3C) + 4;
  const std::size_t opt = coff + 20;
  const bool plus = Le16(original, opt) == 0x20B;
  const std::size_t directories = opt + (plus ? 112 : 96);
  const std::size_t table = opt + Le16(original, coff + 16);
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The index of the .reloc section, which follows .rsrc.
  std::size_t reloc = 0;
  for (std::size_t i = 0; i < Le16(original, coff + 2); ++i) {
    if (std::string(reinterpret_cast<const char*>(&original[table + 40 * i])).rfind(".reloc", 0) == 0) reloc = i;
  }
  ASSERT_NE(reloc, 0u);

  const struct {
    const char* name;
    void (*damage)(Bytes&, std::size_t coff, std::size_t directories, std::size_t relocHeader,
                   void (*put)(Bytes&, std::size_t, std::uint32_t));
    const char* message;
  } cases[] = {
      {"a certificate table (signed)",
       [](Bytes& b, std::size_t, std::size_t d, std::size_t, void (*put)(Bytes&, std::size_t, std::uint32_t)) {
         put(b, d + 4 * 8, static_cast<std::uint32_t>(b.size()));
         put(b, d + 4 * 8 + 4, 8);
         b.insert(b.end(), 8, 0);
       },
       "sign after packing"},
      {"a section after .rsrc that is not discardable",
       [](Bytes& b, std::size_t, std::size_t, std::size_t r, void (*put)(Bytes&, std::size_t, std::uint32_t)) {
         put(b, r + 36, 0xC0000040);
       },
       "cannot be moved"},
      {"a debug directory in a section after .rsrc",
       [](Bytes& b, std::size_t, std::size_t d, std::size_t r, void (*put)(Bytes&, std::size_t, std::uint32_t)) {
         // Directory 6 at the start of .reloc, whose RVA the section header gives.
         put(b, d + 6 * 8, b[r + 12] | b[r + 13] << 8 | b[r + 14] << 16 | static_cast<std::uint32_t>(b[r + 15]) << 24);
         put(b, d + 6 * 8 + 4, 28);
       },
       "data directory 6 lies in a section after the resources"},
      {"the entry point in a section after .rsrc",
       [](Bytes& b, std::size_t c, std::size_t, std::size_t r, void (*put)(Bytes&, std::size_t, std::uint32_t)) {
         put(b, c + 20 + 16,
             b[r + 12] | b[r + 13] << 8 | b[r + 14] << 16 | static_cast<std::uint32_t>(b[r + 15]) << 24);
       },
       "the entry point lies in a section after the resources"},
      {"a resource directory that points back at itself",
       [](Bytes& b, std::size_t, std::size_t d, std::size_t, void (*put)(Bytes&, std::size_t, std::uint32_t)) {
         // The first type entry's subdirectory becomes the root table.
         const std::uint32_t rva = b[d + 16] | b[d + 17] << 8 | b[d + 18] << 16 | b[d + 19] << 24;
         const std::size_t coff2 = (b[0x3C] | b[0x3D] << 8) + 4;
         const std::size_t table2 = coff2 + 20 + (b[coff2 + 16] | b[coff2 + 17] << 8);
         for (std::size_t i = 0; i < static_cast<std::size_t>(b[coff2 + 2] | b[coff2 + 3] << 8); ++i) {
           const std::size_t at = table2 + 40 * i;
           const std::uint32_t va = b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | b[at + 15] << 24;
           if (va == rva) {
             const std::size_t raw = b[at + 20] | b[at + 21] << 8 | b[at + 22] << 16 | b[at + 23] << 24;
             put(b, raw + 16 + 4, 0x80000000u);
           }
         }
       },
       "damaged resource directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = original;
    c.damage(damaged, coff, directories, table + 40 * reloc, put32);
    Bytes out;
    std::string error;
    EXPECT_FALSE(Pack(damaged, Noise(100, 3), out, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(PeImage, RefusesWhatIsNoPeImage) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"a ZIP archive", EmptyArchive()},
      {"an ELF file", Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1, 0}},
      {"MZ without PE", [] { Bytes b(128, 0); b[0] = 'M'; b[1] = 'Z'; b[0x3C] = 64; return b; }()},
  };
  for (const auto& c : cases) {
    pe::Image image;
    std::string error;
    EXPECT_FALSE(pe::ParseImage(c.bytes, image, error)) << c.name;
    EXPECT_NE(error.find("not a PE image"), std::string::npos) << c.name << ": " << error;
  }
}

// Every truncation of a real image is refused or read without reaching past its end (the
// sanitizer build watches the reads).
TEST_F(ResourceWriter, EveryTruncationIsRefusedOrReadWithinBounds) {
  const Bytes original = ReadFile(stubs_.front().path);
  std::size_t step = 1;
  for (std::size_t length = 0; length < original.size(); length += step) {
    if (length > 4096) step = 509;  // past the headers, sample the rest
    Bytes cut(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
    pe::Image image;
    std::vector<pe::Resource> resources;
    std::string error;
    if (pe::ParseImage(cut, image, error)) {
      pe::ReadResources(image, resources, error);
      Bytes out;
      pe::WriteResources(image, resources, out, error);
    }
  }
  // The whole image reads.
  pe::Image image;
  std::string error;
  EXPECT_TRUE(pe::ParseImage(original, image, error)) << error;
}

}  // namespace
