// mksetup as a command, run in-process: what it refuses (exit code 2, a message that says why, and
// no output file), what it writes for a Windows stub (the payload as resource ZIP/1, byte for byte)
// and for a Linux stub (the payload appended with its trailer), and the archives --folder makes,
// read back with the engine's own listing and decoder (which is what Setup uses).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pe/pe.h"
#include "platform/platform.h"
#include "tests/support/zip_builder.h"
#include "tools/mksetup.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

namespace {

namespace fs = std::filesystem;
using zqtest::Bytes;

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector.
Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const Bytes& bytes) {
  // The parent folders are made first, so tests can write to nested paths such as
  // "nolauncher/readme.txt" in a single call.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The stubs: the Linux Setup of this build, and the PE images of the resource tests (the "zip"
// one holds a ZIP resource, as Setup.exe does; the "bare" one is some other program).
const std::string LinuxSetup = ZQ_SETUP_PROGRAM;
// ZQ_PE_STUB_DIR is a path set at build time; WindowsStub holds a ZIP resource, and OtherProgram,
// a PE image without one, is refused as "not a Setup program".
const std::string WindowsStub = std::string(ZQ_PE_STUB_DIR) + "/x86_64_zip.exe";
const std::string OtherProgram = std::string(ZQ_PE_STUB_DIR) + "/x86_64_bare.exe";

// Each test gets its own new folder from mkdtemp, which TearDown removes with everything in it;
// Path names files inside that folder.
class Mksetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed and
    // afterwards holds the created folder's path.
    std::string pattern = (fs::temp_directory_path() / "zq-mksetup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Errors are ignored, so a failed cleanup does not fail the test.
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs mksetup; keeps what it printed.
  int Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    // RunMksetup writes to the given streams instead of the console; out_ and err_ keep only the
    // last run's text, and each Run overwrites them.
    const int code = mksetup::RunMksetup(args, out, err);
    out_ = out.str();
    err_ = err.str();
    return code;
  }

  std::string dir_;
  std::string out_, err_;
};

// A stored file named exactly zqSetup.exe at the archive's root; the tests shown check only its
// name and its place.
zqtest::ZipEntrySpec Launcher() { return zqtest::StoredEntry("zqSetup.exe", Text("MZ launcher")); }

Bytes Archive(std::vector<zqtest::ZipEntrySpec> entries) { return zqtest::BuildZip(entries).bytes; }

// A signed copy of a stub: a certificate table at the end of the file, named by directory 4.
Bytes Signed(const Bytes& stub) {
  Bytes b = stub;
  // The PE header's offset is the little-endian word at 0x3C, and the COFF header follows its
  // 4-byte signature: for example an offset of 0x80 puts the COFF header at 0x84 and, after its 20
  // bytes, the optional header at 0x98.
  const std::size_t coff = (b[0x3C] | b[0x3D] << 8) + 4;
  const std::size_t opt = coff + 20;
  // Magic 0x20B marks PE32+, whose data directories begin 112 bytes into the optional header
  // instead of 96; directory 4, the certificate table, starts 4 entries of 8 bytes further on.
  const bool plus = (b[opt] | b[opt + 1] << 8) == 0x20B;
  const std::size_t security = opt + (plus ? 112 : 96) + 4 * 8;
  const std::uint32_t at = static_cast<std::uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) {
    b[security + i] = static_cast<std::uint8_t>(at >> (8 * i));
    b[security + 4 + i] = static_cast<std::uint8_t>(16u >> (8 * i));
  }
  b.insert(b.end(), 16, 0);
  return b;
}

// The ZIP/1 resource of a Windows installer.
Bytes PayloadResource(const std::string& path) {
  pe::Image image;
  std::vector<pe::Resource> resources;
  std::string error;
  // If the image or its resources cannot be read, the parser's error text is reported and the
  // search still runs over whatever was read.
  EXPECT_TRUE(pe::ParseImage(Read(path), image, error) && pe::ReadResources(image, resources, error)) << error;
  for (const pe::Resource& r : resources) {
    // The payload is the resource with the string type "ZIP" and the numeric id 1; the first match
    // is returned.
    if (r.type == pe::ResourceKey::Name("ZIP") && r.name == pe::ResourceKey::Id(1)) return r.data;
  }
  // Without a match, a failure is recorded and empty bytes are returned, so the caller's byte
  // comparison fails as well.
  ADD_FAILURE() << "no ZIP/1 in " << path;
  return {};
}

TEST_F(Mksetup, RefusesWithExitCode2AndWritesNothing) {
  // Starts from a valid archive with a launcher, so only the inserted ZIP64 locator can be the
  // reason for refusal.
  Bytes zip64 = Archive({Launcher()});
  {
    // A ZIP64 end-of-central-directory locator right before the end record.
    Bytes locator = {'P', 'K', 6, 7};
    locator.resize(20, 0);
    // With no archive comment, the end-of-central-directory record is the last 22 bytes, so the
    // 20-byte locator goes right before it.
    zip64.insert(zip64.end() - 22, locator.begin(), locator.end());
  }
  zqtest::ZipEntrySpec huge = zqtest::StoredEntry("big.bin", Text("x"));
  // 0xFFFFFFFF in a 32-bit size field signals that the real size is kept in a ZIP64 extra field.
  huge.uncompressedSize = 0xFFFFFFFFu;
  zqtest::ZipEntrySpec encrypted = zqtest::StoredEntry("secret.txt", Text("hidden"));
  // Bit 0 of the general-purpose flags marks an entry as encrypted.
  encrypted.flags = 1;
  zqtest::ZipEntrySpec badCrc = zqtest::StoredEntry("data.txt", Text("content"));
  // Flipping one CRC bit leaves the archive's structure intact; only decoding the entry finds the
  // mismatch, hence the expected "does not decode".
  badCrc.crc ^= 1;
  const Bytes noEntries = [] {
    Bytes b = {'P', 'K', 5, 6};
    // An end-of-central-directory record with every count and offset zero: a well-formed archive
    // with no entries.
    b.resize(22, 0);
    return b;
  }();

  // Each case gives a stub and a payload, any extra arguments, and the text that must appear on
  // the error stream; when stubBytes is set, those bytes are written to stub.exe and used as the
  // stub.
  const struct {
    const char* name;
    std::string stub;     // a path, or "" for the Windows stub
    Bytes stubBytes;      // written as the stub when not empty
    Bytes payload;
    std::vector<std::string> extra;
    const char* message;
  } cases[] = {
      {"a stub that is no program", "", Text("just text, not a program"), Archive({Launcher()}), {},
       "neither a PE image nor an ELF program"},
      {"a PE image that is not Setup", OtherProgram, {}, Archive({Launcher()}), {}, "not a Setup program"},
      {"a signed stub", "", Signed(Read(WindowsStub)), Archive({Launcher()}), {}, "sign after packing"},
      {"a payload that is no archive", "", {}, Text("not an archive at all"), {}, "not a ZIP archive"},
      {"an archive without entries", "", {}, noEntries, {}, "holds no entry"},
      {"a name with a .. component", "", {}, Archive({Launcher(), zqtest::StoredEntry("../evil.txt", Text("x"))}),
       {}, "\"../evil.txt\": unsafe name"},
      {"a name deeper with ..", "", {}, Archive({Launcher(), zqtest::StoredEntry("a/../../b.txt", Text("x"))}), {},
       "unsafe name"},
      {"a name with a leading slash", "", {}, Archive({Launcher(), zqtest::StoredEntry("/etc/x", Text("x"))}), {},
       "unsafe name"},
      {"a name with a drive", "", {}, Archive({Launcher(), zqtest::StoredEntry("C:/x.txt", Text("x"))}), {},
       "unsafe name"},
      {"a name with a stream", "", {}, Archive({Launcher(), zqtest::StoredEntry("a.txt:hidden", Text("x"))}), {},
       "unsafe name"},
      {"a device name", "", {}, Archive({Launcher(), zqtest::StoredEntry("docs/con.txt", Text("x"))}), {},
       "\"docs/con.txt\": a name Windows reserves"},
      {"a name ending in a dot", "", {}, Archive({Launcher(), zqtest::StoredEntry("notes.", Text("x"))}), {},
       "a name Windows reserves"},
      {"no zqSetup.exe", "", {}, Archive({zqtest::StoredEntry("readme.txt", Text("x"))}), {}, "no \"zqSetup.exe\""},
      {"zqSetup.exe only in a folder", "", {}, Archive({zqtest::StoredEntry("bin/zqSetup.exe", Text("x"))}), {},
       "no \"zqSetup.exe\""},
      {"an encrypted entry", "", {}, Archive({Launcher(), encrypted}), {}, "\"secret.txt\": encrypted"},
      {"method 12 (bzip2)", "", {},
       Archive({Launcher(), zqtest::CompressedEntry("b.bz2", 12, Text("BZh9"), Text("anything"))}), {},
       "compression method 12"},
      {"method 9 (deflate64)", "", {},
       Archive({Launcher(), zqtest::CompressedEntry("d.bin", 9, Text("xx"), Text("anything"))}), {},
       "compression method 9"},
      {"a ZIP64 archive", "", {}, zip64, {}, "ZIP64"},
      {"an entry with ZIP64 sizes", "", {}, Archive({Launcher(), huge}), {}, "ZIP64"},
      {"an entry that does not decode", "", {}, Archive({Launcher(), badCrc}), {}, "\"data.txt\": does not decode"},
      {"zqSetup.exe in another case, Linux stub", LinuxSetup, {},
       Archive({zqtest::StoredEntry("ZQSETUP.EXE", Text("x"))}), {}, "no \"zqSetup.exe\""},
      {"an icon for a Linux stub", LinuxSetup, {}, Archive({Launcher()}), {"--icon", "app.ico"},
       "Windows stubs only"},
      {"a damaged icon file", "", {}, Archive({Launcher()}), {"--icon", "bad.ico"}, "not an icon file"},
  };
  Write(Path("bad.ico"), Text("not an icon"));
  Write(Path("app.ico"), Read(std::string(ZQ_PE_STUB_SOURCE) + "/app.ico"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stub = c.stub.empty() ? WindowsStub : c.stub;
    if (!c.stubBytes.empty()) {
      stub = Path("stub.exe");
      Write(stub, c.stubBytes);
    }
    Write(Path("payload.zip"), c.payload);
    std::vector<std::string> args = {"--stub", stub, "--payload", Path("payload.zip"), "-o", Path("out.exe")};
    // Extra arguments that contain a dot (app.ico, bad.ico) name files in the test folder and get
    // a full path; flags such as --icon are passed as they are.
    for (const std::string& e : c.extra) args.push_back(e.find('.') != std::string::npos ? Path(e) : e);
    EXPECT_EQ(Run(args), mksetup::ExitRefused) << out_ << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // Every case is refused, so out.exe never exists; if one case wrote it, the check for each
    // later case would fail too.
    EXPECT_FALSE(fs::exists(Path("out.exe")));
  }
}

// A wrong command line is refused with code 2 just as bad content is; --help, checked last, exits
// 0 and prints usage that names --stub to the out stream.
TEST_F(Mksetup, RefusesAWrongCommandLine) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no --stub"},
      {{"--stub", "s", "-o", "o"}, "either --payload or --folder"},
      {{"--stub", "s", "--payload", "p", "--folder", "f", "-o", "o"}, "either --payload or --folder"},
      {{"--stub", "s", "--payload", "p"}, "no -o"},
      {{"--stub", "s", "--payload", "p", "-o", "o", "--stub", "t"}, "given twice"},
      {{"--stub"}, "needs a value"},
      {{"--bogus"}, "unknown argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), mksetup::ExitRefused);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
  EXPECT_EQ(Run({"--help"}), mksetup::ExitOk);
  EXPECT_NE(out_.find("--stub"), std::string::npos);
}

TEST_F(Mksetup, WindowsStubCarriesThePayloadByteForByte) {
  // An archive with a comment and an entry with a data descriptor: embedded as it is, not rewritten.
  zqtest::ZipEntrySpec described = zqtest::StoredEntry("docs/a.txt", Text("described"));
  // The data descriptor and the archive comment must reach the resource unchanged, since the
  // comparison with archive is byte for byte.
  described.dataDescriptor = true;
  const Bytes archive =
      zqtest::BuildZip({zqtest::FolderEntry("docs/"), described, Launcher()}, {}, "archive comment").bytes;
  Write(Path("app.zip"), archive);
  ASSERT_EQ(Run({"--stub", WindowsStub, "--payload", Path("app.zip"), "-o", Path("AppSetup.exe")}),
            mksetup::ExitOk)
      << err_;
  EXPECT_TRUE(PayloadResource(Path("AppSetup.exe")) == archive);

  // Packed again with another payload: the same as packing the stub once with that one.
  const Bytes other = Archive({zqtest::StoredEntry("ZQSETUP.EXE", Text("other launcher, another case"))});
  // The launcher here is spelled "ZQSETUP.EXE" and is accepted with the Windows stub, whereas the
  // refusal table refuses the same spelling with the Linux stub.
  Write(Path("other.zip"), other);
  // The first run's output serves as the stub, so its ZIP/1 resource has to be replaced rather
  // than added to: only then does the result equal packing the plain stub once.
  ASSERT_EQ(Run({"--stub", Path("AppSetup.exe"), "--payload", Path("other.zip"), "-o", Path("again.exe")}),
            mksetup::ExitOk)
      << err_;
  ASSERT_EQ(Run({"--stub", WindowsStub, "--payload", Path("other.zip"), "-o", Path("once.exe")}), mksetup::ExitOk)
      << err_;
  EXPECT_TRUE(Read(Path("again.exe")) == Read(Path("once.exe")));
  EXPECT_TRUE(PayloadResource(Path("once.exe")) == other);
}

#ifdef ZQ_DEMO_PAYLOAD
// An archive that another tool made (with folder entries, extra fields, Unix attributes) passes the
// checks and is embedded byte for byte.
TEST_F(Mksetup, ArchiveOfAnotherToolIsEmbeddedAsItIs) {
  // ZQ_DEMO_PAYLOAD is a path set at build time, and this test exists only when it is defined.
  const Bytes demo = Read(ZQ_DEMO_PAYLOAD);
  ASSERT_FALSE(demo.empty());
  ASSERT_EQ(Run({"--stub", WindowsStub, "--payload", ZQ_DEMO_PAYLOAD, "-o", Path("DemoSetup.exe")}), mksetup::ExitOk)
      << err_;
  EXPECT_TRUE(PayloadResource(Path("DemoSetup.exe")) == demo);
}
#endif

TEST_F(Mksetup, IconBecomesTheProgramsIcon) {
  const Bytes ico = Read(std::string(ZQ_PE_STUB_SOURCE) + "/app.ico");
  Write(Path("app.ico"), ico);
  Write(Path("app.zip"), Archive({Launcher()}));
  ASSERT_EQ(Run({"--stub", WindowsStub, "--payload", Path("app.zip"), "--icon", Path("app.ico"), "-o",
                 Path("AppSetup.exe")}),
            mksetup::ExitOk)
      << err_;
  pe::Image image;
  std::vector<pe::Resource> resources;
  std::string error;
  ASSERT_TRUE(pe::ParseImage(Read(Path("AppSetup.exe")), image, error) && pe::ReadResources(image, resources, error))
      << error;
  // The .ico file's images, read here, are the icons; the group names as many.
  const std::size_t count = ico[4] | ico[5] << 8;
  std::size_t icons = 0, groups = 0;
  for (const pe::Resource& r : resources) {
    if (r.type == pe::ResourceKey::Id(pe::TypeGroupIcon)) {
      ++groups;
      // A group icon resource has a 6-byte header and 14 bytes per image, so 3 images give 48
      // bytes; each entry is two bytes shorter than in the file because the 4-byte file offset
      // becomes a 2-byte resource id.
      EXPECT_EQ(r.data.size(), 6 + 14 * count);
    }
    if (r.type != pe::ResourceKey::Id(pe::TypeIcon)) continue;
    ++icons;
    bool fromFile = false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = 6 + 16 * i;
      // Bytes 8 to 10 of a directory entry hold the image size and bytes 12 to 14 its file offset;
      // the top byte of each 32-bit field is not read.
      const std::size_t size = ico[entry + 8] | ico[entry + 9] << 8 | ico[entry + 10] << 16;
      const std::size_t offset = ico[entry + 12] | ico[entry + 13] << 8 | ico[entry + 14] << 16;
      // Each icon resource must equal one of the file's images, cut out by that entry's offset and
      // size.
      fromFile = fromFile || Bytes(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                                   ico.begin() + static_cast<std::ptrdiff_t>(offset + size)) == r.data;
    }
    EXPECT_TRUE(fromFile) << "icon " << r.name.id;
  }
  EXPECT_EQ(groups, 1u);
  EXPECT_EQ(icons, count);
  // Adding the icon must leave the payload resource unchanged.
  EXPECT_TRUE(PayloadResource(Path("AppSetup.exe")) == Archive({Launcher()}));
}

TEST_F(Mksetup, NoLauncherAcceptsAPayloadWithoutZqSetup) {
  Write(Path("app.zip"), Archive({zqtest::StoredEntry("readme.txt", Text("x"))}));
  // Without zqSetup.exe this payload is refused; --no-launcher lifts that check, and the same
  // payload then packs.
  EXPECT_EQ(Run({"--stub", WindowsStub, "--payload", Path("app.zip"), "-o", Path("a.exe")}), mksetup::ExitRefused);
  EXPECT_EQ(Run({"--stub", WindowsStub, "--payload", Path("app.zip"), "--no-launcher", "-o", Path("a.exe")}),
            mksetup::ExitOk)
      << err_;
  EXPECT_TRUE(fs::exists(Path("a.exe")));
}

TEST_F(Mksetup, LinuxStubGetsThePayloadAppendedWithItsTrailer) {
  const Bytes stub = Read(LinuxSetup);
  ASSERT_FALSE(stub.empty());
  const Bytes first = Archive({Launcher(), zqtest::StoredEntry("one.txt", Text("first"))});
  const Bytes second = Archive({Launcher(), zqtest::StoredEntry("two.txt", Text("the second payload"))});
  Write(Path("first.zip"), first);
  Write(Path("second.zip"), second);
  ASSERT_EQ(Run({"--stub", LinuxSetup, "--payload", Path("first.zip"), "-o", Path("setup1")}), mksetup::ExitOk)
      << err_;
  ASSERT_EQ(Run({"--stub", Path("setup1"), "--payload", Path("second.zip"), "-o", Path("setup2")}), mksetup::ExitOk)
      << err_;

  // The layout, read here: the stub, the archive, its length, the signature.
  const Bytes packed = Read(Path("setup2"));
  // The 12 trailer bytes are a 4-byte little-endian archive length followed by the 8-byte
  // signature ZQPAYLD1; the total size shows that repacking setup1 replaced the first payload
  // instead of appending a second one.
  ASSERT_EQ(packed.size(), stub.size() + second.size() + 12);
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), packed.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), packed.begin() + static_cast<std::ptrdiff_t>(stub.size())));
  const std::size_t t = stub.size() + second.size();
  // The top byte is widened to 32 bits before the shift by 24, so the value does not go through a
  // signed int.
  EXPECT_EQ(packed[t] | packed[t + 1] << 8 | packed[t + 2] << 16 | static_cast<std::uint32_t>(packed[t + 3]) << 24,
            second.size());
  EXPECT_EQ(std::string(packed.end() - 8, packed.end()), "ZQPAYLD1");
  // Still a program.
  EXPECT_NE(fs::status(Path("setup2")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// ---------------------------------------------------------------------------------------------
// --folder
// ---------------------------------------------------------------------------------------------

struct ListedEntry {
  // The name is as the listing gives it, with '\' separators; the content is what the engine
  // decoded.
  std::string name;
  std::uint32_t dosDateTime;
  std::uint16_t method;
  Bytes content;
};

// The archive as Setup reads it: the engine's listing and its decoder (memory target).
std::vector<ListedEntry> ListWithEngine(const std::string& nativePath) {
  // The engine takes paths in its own form, so the native path is converted first.
  const std::string path = plat::NativeToProgramPath(nativePath);
  std::vector<ListedEntry> entries;
  ZipListing listing{};
  int result = OpenZipListing(path.c_str(), listing);
  std::vector<std::uint32_t> offsets;
  // OpenZipListing and NextZipEntry return ListingEntry while an entry is current; each content
  // buffer is sized from the listed uncompressed size before anything is extracted.
  while (result == ListingEntry) {
    entries.push_back({listing.Name, listing.DosDateTime, listing.Method, Bytes(listing.UncompressedSize)});
    offsets.push_back(listing.HeaderOffset);
    result = NextZipEntry(listing);
  }
  CloseZipListing(listing);
  // Extraction runs after the listing is closed, using the local header offsets collected; folder
  // entries (names ending in '\') have no content to decode.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name.back() == '\\') continue;
    // The engine decodes into the buffer sized from the listing, and MemoryTargetWritten must then
    // equal that full size.
    UseMemoryTarget(entries[i].content.data(), static_cast<std::int32_t>(entries[i].content.size()));
    EXPECT_EQ(ExtractZipEntry(path.c_str(), "", 0, static_cast<std::int32_t>(offsets[i]), nullptr, 0), StatusOk)
        << entries[i].name;
    EXPECT_EQ(static_cast<std::size_t>(MemoryTargetWritten()), entries[i].content.size());
  }
  // Switches the engine back to the file target before returning.
  UseFileTarget();
  return entries;
}

void SetTime(const std::string& path, std::time_t when) {
  // The access and modification times are both set to when; a failing utime fails the test.
  struct utimbuf times {};
  times.actime = when;
  times.modtime = when;
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// The DOS date and time of a Unix time, in local time, computed here from the format's layout.
std::uint32_t ExpectedDos(std::time_t when) {
  // A DOS date and time packs the year since 1980 into bits 25 to 31, the month into 21 to 24, the
  // day into 16 to 20, the hour into 11 to 15, the minute into 5 to 10 and half the seconds into 0
  // to 4; tm_year counts from 1900, hence the 80, and 12:34:56 stores hour 12, minute 34 and 28.
  std::tm local{};
  localtime_r(&when, &local);
  return static_cast<std::uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 | local.tm_mday << 16 |
                                    local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

TEST_F(Mksetup, FolderBecomesASortedReproducibleArchive) {
  const std::string root = Path("app");
  // 400 lines built from only seven variants compress well, so this content is expected to be
  // deflated.
  const Bytes text = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "line " + std::to_string(i % 7) + " of a compressible text\n";
    return Text(s);
  }();
  // Random bytes do not shrink, so level1.dat is expected to be stored.
  const Bytes noise = zqtest::RandomBytes(5000, 3);
  const struct {
    const char* name;
    Bytes content;
    std::time_t time;
  } files[] = {
      {"zqSetup.exe", Text("MZ pretend launcher"), 1560594030},  // 2019-06-15
      {"readme.txt", text, 1044143998},
      {"data/levels/level1.dat", noise, 946627200},
      {"data/B.txt", Text(""), 1709210096},
      {"Docs/manual.txt", text, 1300000000},
  };
  // Write makes the parent folders; empty/inner and data/saves hold no files, and only such empty
  // folders are expected to get an entry.
  for (const auto& f : files) Write(root + "/" + f.name, f.content);
  fs::create_directories(root + "/empty/inner");
  fs::create_directories(root + "/data/saves");
  // Times are set after every file and folder exists, so writing into a folder cannot change a
  // time already set.
  for (const auto& f : files) SetTime(root + "/" + f.name, f.time);
  SetTime(root + "/empty/inner", 1200000000);
  SetTime(root + "/data/saves", 1100000000);

  ASSERT_EQ(Run({"--stub", LinuxSetup, "--folder", root, "-o", Path("setup")}), mksetup::ExitOk) << err_;
  // The archive is what follows the stub, up to the trailer.
  const Bytes stub = Read(LinuxSetup);
  const Bytes packed = Read(Path("setup"));
  ASSERT_GT(packed.size(), stub.size() + 12);
  // With the Linux stub the output is the stub, then the archive, then the 12-byte trailer; the
  // archive is cut out and saved so it can be listed as a file.
  const Bytes archive(packed.begin() + static_cast<std::ptrdiff_t>(stub.size()), packed.end() - 12);
  Write(Path("made.zip"), archive);

  // Byte order puts "Docs" before "data" ('D' is 0x44, 'd' is 0x64) and "data\B.txt" before
  // "data\levels" ('B' before 'l'); data, data\levels, Docs and empty hold something and get no
  // entry of their own.
  const std::vector<ListedEntry> entries = ListWithEngine(Path("made.zip"));
  // Sorted byte by byte; "\" as the listing gives it; only the empty folders get an entry.
  const std::vector<std::string> names = {"Docs\\manual.txt",        "data\\B.txt", "data\\levels\\level1.dat",
                                          "data\\saves\\",           "empty\\inner\\", "readme.txt",
                                          "zqSetup.exe"};
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(entries[i].name, names[i]);
  for (const auto& f : files) {
    std::string name = f.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    const auto e = std::find_if(entries.begin(), entries.end(), [&](const ListedEntry& x) { return x.name == name; });
    ASSERT_NE(e, entries.end()) << name;
    EXPECT_TRUE(e->content == f.content) << name;
    EXPECT_EQ(e->dosDateTime, ExpectedDos(f.time)) << name;
  }
  // entries[3] is data\saves\, so a folder entry keeps its folder's time as well.
  EXPECT_EQ(entries[3].dosDateTime, ExpectedDos(1100000000));
  // Compressible text is deflated; noise stays stored.
  EXPECT_EQ(entries[0].method, MethodDeflated);
  EXPECT_EQ(entries[2].method, MethodStored);

  // The same tree gives the same bytes.
  ASSERT_EQ(Run({"--stub", LinuxSetup, "--folder", root, "-o", Path("setup-again")}), mksetup::ExitOk) << err_;
  // A second run over the unchanged tree must give output identical byte for byte.
  EXPECT_TRUE(Read(Path("setup-again")) == packed);
}

TEST_F(Mksetup, FolderRefusals) {
  // Four refusals in turn: no launcher, a folder that does not exist, a path that is too long, and
  // a link to a folder.
  Write(Path("nolauncher/readme.txt"), Text("x"));
  EXPECT_EQ(Run({"--stub", WindowsStub, "--folder", Path("nolauncher"), "-o", Path("o.exe")}), mksetup::ExitRefused);
  EXPECT_NE(err_.find("zqSetup.exe"), std::string::npos) << err_;
  EXPECT_EQ(Run({"--stub", WindowsStub, "--folder", Path("missing"), "-o", Path("o.exe")}), mksetup::ExitRefused);
  EXPECT_NE(err_.find("not a folder"), std::string::npos) << err_;
  Write(Path("long/zqSetup.exe"), Text("x"));
  // The relative path is 100 + 1 + 100 + 1 + 70 = 272 characters long, which the message calls
  // longer than Setup reads.
  Write(Path("long/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(70, 'c')), Text("x"));
  EXPECT_EQ(Run({"--stub", WindowsStub, "--folder", Path("long"), "-o", Path("o.exe")}), mksetup::ExitRefused);
  EXPECT_NE(err_.find("longer than Setup reads"), std::string::npos) << err_;
  // A link to a folder would silently leave out what is behind it.
  Write(Path("linked/zqSetup.exe"), Text("x"));
  Write(Path("elsewhere/file.txt"), Text("x"));
  // linked/more is made as a link to the folder elsewhere, which holds file.txt.
  fs::create_directory_symlink(Path("elsewhere"), Path("linked/more"));
  EXPECT_EQ(Run({"--stub", WindowsStub, "--folder", Path("linked"), "-o", Path("o.exe")}), mksetup::ExitRefused);
  EXPECT_NE(err_.find("link to a folder"), std::string::npos) << err_;
  // None of the four refused runs left an output file behind.
  EXPECT_FALSE(fs::exists(Path("o.exe")));
}

}  // namespace
