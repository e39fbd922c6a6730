/*
 * Builds an installer from a Setup stub and a ZIP payload. The payload is either read from a file
 * or packed from a folder into a new archive. RunMksetup reads the command line, recognises the
 * stub as PE or ELF, gets the payload, and refuses it unless CheckPayload accepts every entry. It
 * then embeds the payload as a ZIP resource in a PE stub, or appends it to an ELF stub behind a
 * length-and-signature trailer. CheckPayload puts the archive in a WorkFolder file for Setup's
 * engine and keeps the engine on its test target only for the check. The output file is written
 * only after every check has passed.
 */
#include "tools/mksetup.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string_view>
#include <system_error>

#include "pe/pe.h"
#include "platform/platform.h"
#include "unzip/unzip.h"
#include "zipformat/zip_format.h"
#include "zipread/entry_name_rule.h"
#include "zipread/zipread.h"

#ifndef ZQ_VERSION
// Used only when the build does not define a version; --version prints it.
#define ZQ_VERSION "0"
#endif

namespace mksetup {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// RunMksetup prints this for --help or -h, and the refusal message points to it; the exit codes
// listed here are ExitOk, ExitWriteFailed and ExitRefused.
constexpr const char* HelpText =
    "Usage: mksetup --stub SETUP (--payload ARCHIVE | --folder DIR) [--icon ICON] [--no-launcher] -o OUTPUT\n"
    "Makes an installer: the Setup program SETUP carrying ARCHIVE, or the files under DIR, as its payload.\n"
    "\n"
    "  --stub SETUP     a built Setup program: Setup.exe (Windows) or Setup (Linux)\n"
    "  --payload FILE   a ZIP archive, embedded byte for byte\n"
    "  --folder DIR     the files and folders under DIR, packed into a new archive\n"
    "  --icon FILE      a .ico file that becomes the program's icon (Windows stubs)\n"
    "  --no-launcher    accept a payload without zqSetup.exe at its top (Setup then starts nothing)\n"
    "  -o OUTPUT        the installer to write\n"
    "  --help, --version\n"
    "\n"
    "Every entry of the payload is checked first: it must decode with Setup's engine, use a method\n"
    "it reads, be neither encrypted nor ZIP64, and have a name Setup extracts. A signed stub is\n"
    "refused: sign after packing.\n"
    "\n"
    "Exit codes: 0 written; 1 the output could not be written; 2 a wrong command line, or an input\n"
    "that fails a check (nothing is written).\n";

// Setup's confirmation caption: every build of Setup holds it, with a payload or without one.
constexpr std::string_view SetupCaption = "Dravell's Fennick Glaze Setup";
// The program Setup starts after extracting; the payload resource it reads.
constexpr std::string_view LauncherName = "zqSetup.exe";
// Together with PayloadId, this is the resource key that RunMksetup looks for in a PE stub and
// then replaces.
constexpr const char* PayloadType = "ZIP";
// A numeric resource id, unlike the type, which is a string name.
constexpr std::uint16_t PayloadId = 1;

// The engine's names hold at most 259 bytes.
constexpr std::size_t MaxEntryName = 259;

// An archive without ZIP64 holds sizes and offsets below this.
constexpr std::uint32_t MaxUint32 = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error) {
  // The error code makes the filesystem queries report failure instead of throwing; it is checked
  // after the file is opened.
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = path + ": is a folder";
    return false;
  }
  // A failed size query sets ec and is reported through the same "cannot be read" message as a
  // failed open.
  const std::uintmax_t size = fs::file_size(path, ec);
  std::ifstream in(fs::path(path), std::ios::binary);
  if (ec || !in) {
    error = path + ": cannot be read";
    return false;
  }
  // One read of the whole file; a file that changes meanwhile ends short and is refused.
  bytes.resize(static_cast<std::size_t>(size));
  // For an empty file the read asks for zero bytes, gcount stays 0 and peek meets EOF, so an empty
  // file is read as an empty vector.
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short gcount means the file shrank after it was measured, and a byte left for peek means it
  // grew; either case is refused.
  if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::char_traits<char>::eof()) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}

// With trunc, an existing output is replaced outright and not partly overwritten.
bool WriteWholeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // close flushes the stream, so a write that fails only during the flush still sets failbit
  // before it is tested.
  out.close();
  return !out.fail();
}

// Little-endian numbers in a byte vector; at + 2 (or 4) bytes must lie within it.
void Put32(Bytes& b, std::uint32_t v) {
  // Put32 appends the four bytes at the end; only the Get helpers need the bounds rule above.
  std::uint8_t bytes[4];
  StoreLe32(bytes, v);
  b.insert(b.end(), std::begin(bytes), std::end(bytes));
}
// The result is widened to 32 bits so it adds straight into sizes and offsets.
std::uint32_t Get16(const Bytes& b, std::size_t at) { return LoadLe16(b.data() + at); }
std::uint32_t Get32(const Bytes& b, std::size_t at) { return LoadLe32(b.data() + at); }

// RunMksetup uses this byte search to recognise a build of Setup by its caption.
bool Contains(const Bytes& haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// An entry name as the user knows it: "/" separators.
std::string Shown(std::string name) {
  // Listing names use "\" separators, so messages turn them back into the "/" form of the archive.
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A folder of this run's own under the system's temporary folder, removed at the end.
class WorkFolder {
 public:
  // Each attempt picks a random name, and create_directory returns false when that name already
  // exists. Up to 100 attempts run. If the temporary folder is unknown, or every attempt fails,
  // path_ stays empty and Ok() reports false.
  WorkFolder() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = base / ("mksetup-" + std::to_string(random()));
      if (fs::create_directory(candidate, ec)) path_ = candidate;
    }
  }
  // Removes the folder with everything in it, including the payload copy that CheckPayload wrote.
  // Errors are ignored because a destructor has no way to report them.
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  // Copying is deleted so that only one object owns the folder and removes it once.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  bool Ok() const { return !path_.empty(); }
  fs::path Path() const { return path_; }

 private:
  fs::path path_;
};

// ---------------------------------------------------------------------------------------------
// The payload as Setup reads it
// ---------------------------------------------------------------------------------------------

// The end record's position, found as the listing finds it: backwards from the end, the first
// signature whose comment ends the file.
bool FindEndRecord(const Bytes& archive, std::size_t& at) {
  // A buffer shorter than a record with no comment cannot hold one.
  if (archive.size() < EndOfCentralDirectoryLength) return false;
  const std::size_t last = archive.size() - EndOfCentralDirectoryLength;
  // A comment can be at most 0xFFFF bytes long, so the search stops that far before the last
  // possible record position.
  const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // Counts down from last to first inclusive; the post-decrement in the test lets the loop reach
  // first even when it is 0.
  for (std::size_t i = last + 1; i-- > first;) {
    if (Get32(archive, i) == EndOfCentralDirectorySignature &&
        i + EndOfCentralDirectoryLength + Get16(archive, i + EndCommentLengthField) == archive.size()) {
      at = i;
      return true;
    }
  }
  return false;
}

// One central directory entry as the engine's listing reports it, copied so the listing can be
// closed before the entries are checked.
struct Listed {
  std::string name;  // program form, "\" separators
  std::uint32_t headerOffset;
  std::uint32_t compressedSize, uncompressedSize;
  std::uint16_t method, flags;
};

// Restores the engine's default target on every way out of the check.
struct FileTargetOnExit {
  // Declared as a local in CheckPayload, so every return after that point switches the engine back
  // to file extraction.
  ~FileTargetOnExit() { UseFileTarget(); }
};

}  // namespace

// The checks run from cheap to costly: size, end record, ZIP64 locator, entry count, the engine's
// own recognition, listing, and then each entry, decoded in test mode. launcherCaseMatters is true
// for ELF stubs; otherwise the launcher name is compared ignoring ASCII case.
bool CheckPayload(const Bytes& archive, bool launcherRequired, bool launcherCaseMatters, std::string& error) {
  // Every size and offset in a non-ZIP64 archive is a 32-bit field.
  if (archive.size() > MaxUint32) {
    error = "the payload is larger than 4 GiB";
    return false;
  }
  std::size_t end = 0;
  if (!FindEndRecord(archive, end)) {
    error = "the payload is not a ZIP archive (no end of central directory record)";
    return false;
  }
  // A ZIP64 end locator sits directly before the end record, so its signature is looked for there.
  if (end >= Zip64LocatorLength && Get32(archive, end - Zip64LocatorLength) == Zip64LocatorSignature) {
    error = "the payload is a ZIP64 archive, which Setup cannot read";
    return false;
  }
  // The total-entries field is 16 bits wide, and it is compared with the count actually listed
  // below.
  const std::uint32_t declared = Get16(archive, end + EndTotalEntriesField);
  if (declared == 0) {
    error = "the payload holds no entry: Setup would install nothing";
    return false;
  }

  // The engine reads the archive from a file, as Setup reads its work file.
  WorkFolder work;
  if (!work.Ok()) {
    error = "cannot create a temporary folder to check the payload";
    return false;
  }
  // The engine takes a path, not a buffer, so the payload is written to a file the way Setup
  // writes its work file.
  const fs::path workFile = work.Path() / "Setup.dat";
  if (!WriteWholeFile(workFile.string(), archive)) {
    error = "cannot write the payload to " + workFile.string() + " to check it";
    return false;
  }
  // The engine's calls take the program's path form, which can differ from the native form.
  const std::string path = plat::NativeToProgramPath(workFile.string());
  if (!LooksLikeZip(path.c_str())) {
    error = "the payload does not start with a local header: Setup would not recognise it";
    return false;
  }
  std::vector<Listed> entries;
  ZipListing listing{};
  int result = OpenZipListing(path.c_str(), listing);
  // Only ListingFailed is treated as unreadable. Any other result ends the loop below, and a short
  // listing is then caught by the count check.
  if (result == ListingFailed) {
    error = "the payload's central directory cannot be read";
    return false;
  }
  while (result == ListingEntry) {
    entries.push_back({listing.Name, listing.HeaderOffset, listing.CompressedSize, listing.UncompressedSize,
                       listing.Method, listing.Flags});
    result = NextZipEntry(listing);
  }
  CloseZipListing(listing);
  // A mismatch means the declared count and the entries the engine reads disagree, so Setup would
  // miss some of them.
  if (entries.size() != declared) {
    error = "the payload's central directory declares " + std::to_string(declared) + " entries, of which " +
            std::to_string(entries.size()) + " can be read";
    return false;
  }

  bool launcher = false;
  FileTargetOnExit restore;
  // Entries are decoded without writing any file. The restore object declared just above switches
  // the engine back whatever path leaves the loop.
  UseTestOnlyTargetWithoutFile();
  for (const Listed& e : entries) {
    const std::string shown = "payload entry \"" + Shown(e.name) + "\": ";
    // An empty name is counted as leaving the folder, so it is refused. This also keeps the later
    // e.name.back() from ever seeing an empty string.
    const EntryNameFault fault = e.name.empty() ? EntryNameFault::LeavesFolder : CheckEntryName(e.name);
    if (fault == EntryNameFault::LeavesFolder) {
      error = shown + "unsafe name: it would leave the folder, so Setup skips it (no \"..\", no leading slash, "
                      "no drive or colon)";
      return false;
    }
    if (fault != EntryNameFault::None) {
      error = shown + "a name Windows reserves (a device name such as CON or NUL, or a name ending in a dot "
                      "or a blank), so Setup skips it";
      return false;
    }
    // The limit is inclusive: a name of 259 bytes is refused, so the longest accepted name is 258
    // bytes.
    if (e.name.size() >= MaxEntryName) {
      error = shown + "the name is longer than Setup reads";
      return false;
    }
    if ((e.flags & FlagEncrypted) != 0) {
      error = shown + "encrypted: Setup cannot extract it";
      return false;
    }
    // Zip64Marker32 in a 32-bit field means the real value is in a ZIP64 extra field, which Setup
    // does not read.
    if (e.compressedSize == Zip64Marker32 || e.uncompressedSize == Zip64Marker32 || e.headerOffset == Zip64Marker32) {
      error = shown + "ZIP64 sizes or offset: Setup cannot read them";
      return false;
    }
    if (FindDecodedMethod(e.method) == nullptr) {
      error = shown + "compression method " + std::to_string(e.method) + ", which Setup does not read";
      return false;
    }
    // Names are in program form, so a folder entry ends in "\".
    const bool folder = e.name.back() == '\\';
    if (!folder) {
      // Decodes the whole entry through the engine in test mode, so data errors and checksum
      // mismatches show up here rather than during the install.
      const std::int32_t status =
          ExtractZipEntry(path.c_str(), "", 0, static_cast<std::int32_t>(e.headerOffset), nullptr, 0);
      if (status != StatusOk) {
        error = shown + "does not decode: " + StatusText(status, e.method);
        return false;
      }
    }
    // Only a name equal in full to LauncherName counts, so a launcher inside a subfolder (for
    // example "bin\" followed by the name) does not count as being at the top.
    if (!folder && e.name.size() == LauncherName.size()) {
      bool same = true;
      for (std::size_t i = 0; i < e.name.size(); ++i) {
        const char a = e.name[i], b = LauncherName[i];
        // Folds ASCII letters only; for example 'Q' becomes 'q', while bytes outside A-Z stay as
        // they are.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        same = same && (launcherCaseMatters ? a == b : lower(a) == lower(b));
      }
      launcher = launcher || same;
    }
  }
  // Without --no-launcher, a payload that lacks the launcher is refused because Setup would start
  // nothing after extracting.
  if (launcherRequired && !launcher) {
    error = "the payload has no \"zqSetup.exe\" at its top, so Setup would start nothing after extracting "
            "(--no-launcher accepts that)";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// A new archive from a folder
// ---------------------------------------------------------------------------------------------

namespace {

// Only files and empty folders become items, since a non-empty folder is implied by the names of
// its files.
struct FolderItem {
  std::string name;  // "/" separators; a folder's ends in "/"
  fs::path path;
};

// MS-DOS date (high 16 bits) and time (low 16 bits) of a file time, in local time, two-second steps,
// within the years the format holds.
std::uint32_t DosDateTime(const fs::file_time_type& when) {
  // file_clock and system_clock may count from different epochs, so the time goes through to_sys
  // before it becomes a time_t.
  const auto system = std::chrono::file_clock::to_sys(when);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  const std::tm* local = std::localtime(&seconds);
  // tm_year counts from 1900, so a value below 80 lies before the first year the format holds; the
  // earliest value the format can hold is returned instead.
  if (local == nullptr || local->tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  // A tm_year above 207 is past the 127 years after the format's base year, so the result
  // saturates at the largest year, month, day and time the fields can hold.
  if (local->tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  // Date bits: year minus 1980 in 9-15, month in 5-8, day in 0-4.
  const std::uint32_t date = static_cast<std::uint32_t>((local->tm_year - 80) << 9 | (local->tm_mon + 1) << 5 |
                                                        local->tm_mday);
  const std::uint32_t time =
      static_cast<std::uint32_t>(local->tm_hour << 11 | local->tm_min << 5 | std::min(local->tm_sec, 59) / 2);
  return date << 16 | time;
}

std::uint32_t Crc32(const Bytes& data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < data.size();) {
    // zlib's crc32 takes a uInt length, so larger data is fed in pieces of at most 1 GiB that
    // chain through crc.
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
    crc = crc32(crc, data.data() + done, chunk);
    done += chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

// Raw deflate (no zlib header), at the best compression.
bool Deflate(const Bytes& data, Bytes& out) {
  z_stream z{};
  // A windowBits of -15 selects raw deflate with a 32 KiB window, the form ZIP stores; memLevel 9
  // gives deflate the most memory.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.clear();
  std::size_t fed = 0;
  std::vector<std::uint8_t> chunk(1u << 20);
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // New input is supplied only once zlib has used up the last piece, again capped at 1 GiB per
    // piece for uInt.
    if (z.avail_in == 0 && fed < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - fed, 1u << 30);
      z.next_in = const_cast<Bytef*>(data.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    // Z_FINISH is requested only once every input byte has been handed over; until then Z_NO_FLUSH
    // lets zlib buffer.
    status = deflate(&z, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible on this pass, and the loop continues; any
    // other error ends compression.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      deflateEnd(&z);
      return false;
    }
    // Appends whatever this pass produced out of the 1 MiB chunk.
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(chunk.size() - z.avail_out));
  }
  deflateEnd(&z);
  return true;
}

}  // namespace

bool PackFolder(const std::string& folder, Bytes& archive, std::string& error) {
  std::error_code ec;
  const fs::path root(folder);
  if (!fs::is_directory(root, ec)) {
    error = folder + ": not a folder";
    return false;
  }
  std::vector<FolderItem> items;
  // An iterator opened with an error code stays at the end on failure, so ec is checked at once.
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) {
    error = folder + ": cannot be read";
    return false;
  }
  // increment(ec) reports a failure instead of throwing; the loop stops at it and the error is
  // reported after the loop.
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    std::string name = path.lexically_relative(root).generic_string();
    // A link to a folder is refused outright. A link to a file passes the is_regular_file test
    // below and is packed with its target's content.
    if (it->is_symlink(ec) && it->is_directory(ec)) {
      error = path.string() + ": a link to a folder, which is not followed (copy the folder instead)";
      return false;
    }
    if (it->is_directory(ec)) {
      // A folder is stored only when it is empty; its name gets a trailing "/" so that it reads as
      // a folder entry.
      if (fs::is_empty(path, ec)) items.push_back({name + "/", path});
    } else if (it->is_regular_file(ec)) {
      items.push_back({name, path});
    } else {
      error = path.string() + ": neither a file nor a folder";
      return false;
    }
  }
  if (ec) {
    error = folder + ": cannot be read (" + ec.message() + ")";
    return false;
  }
  // Sorting by name makes the archive's order the same on every run, whatever order the directory
  // listing returns.
  std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
  // The end record counts entries in 16-bit fields.
  if (items.size() > 0xFFFF) {
    error = folder + ": more than 65535 files and empty folders (ZIP64 would be needed)";
    return false;
  }

  archive.clear();
  Bytes central;
  for (const FolderItem& item : items) {
    // This is the same limit CheckPayload applies, reported here with the file's own name.
    if (item.name.size() >= MaxEntryName) {
      error = item.name + ": the name is longer than Setup reads (" + std::to_string(MaxEntryName - 1) + " bytes)";
      return false;
    }
    const bool isFolder = item.name.back() == '/';
    Bytes content, packed;
    std::uint16_t method = MethodStored;
    if (!isFolder) {
      if (!ReadWholeFile(item.path.string(), content, error)) return false;
      if (content.size() >= MaxUint32) {
        error = item.path.string() + ": larger than a ZIP archive without ZIP64 holds";
        return false;
      }
      if (!Deflate(content, packed)) {
        error = item.path.string() + ": cannot be compressed";
        return false;
      }
      // A file is stored as is when deflate does not make it smaller; for example, a 10-byte file
      // that deflates to 12 bytes is stored.
      if (packed.size() < content.size()) {
        method = MethodDeflated;
      } else {
        packed = content;
      }
    }
    // Folders get a modification time too, so every entry carries a date.
    const fs::file_time_type modified = fs::last_write_time(item.path, ec);
    if (ec) {
      error = item.path.string() + ": no modification time";
      return false;
    }
    const std::uint32_t when = DosDateTime(modified);
    const std::uint32_t crc = isFolder ? 0 : Crc32(content);
    const std::uint64_t offset = archive.size();
    // The 64-bit sum cannot overflow. Keeping it below MaxUint32 leaves every later offset field
    // in 32 bits.
    if (offset + LocalHeaderLength + item.name.size() + packed.size() >= MaxUint32) {
      error = folder + ": the archive would exceed 4 GiB (ZIP64 would be needed)";
      return false;
    }
    // Version 1.0 suffices for a stored file, while deflate and folders need 2.0.
    const std::uint16_t needed = method == MethodStored && !isFolder ? 10 : 20;
    // Local file header (4.3.7): no flags, no extra field.
    std::uint8_t local[LocalHeaderLength] = {};
    StoreLe32(local, LocalHeaderSignature);
    StoreLe16(local + LocalVersionNeeded, needed);
    StoreLe16(local + LocalMethod, method);
    StoreLe32(local + LocalDosDateTime, when);
    StoreLe32(local + LocalCrc, crc);
    StoreLe32(local + LocalCompressedSize, static_cast<std::uint32_t>(packed.size()));
    StoreLe32(local + LocalUncompressedSize, static_cast<std::uint32_t>(content.size()));
    StoreLe16(local + LocalNameLength, static_cast<std::uint16_t>(item.name.size()));
    archive.insert(archive.end(), std::begin(local), std::end(local));
    archive.insert(archive.end(), item.name.begin(), item.name.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
    // Central directory file header (4.3.12): made by version 2.0 on MS-DOS, so that the folder
    // attribute reads as one; no flags, extra field, comment or internal attributes, disk 0.
    std::uint8_t header[CentralHeaderLength] = {};
    StoreLe32(header, CentralHeaderSignature);
    // The low byte of the external attributes is read as MS-DOS attributes only when the made-by
    // host says MS-DOS.
    header[CentralMadeByVersion] = 20;
    header[CentralMadeByHost] = HostMsDos;
    StoreLe16(header + CentralVersionNeeded, needed);
    StoreLe16(header + CentralMethod, method);
    StoreLe32(header + CentralDosDateTime, when);
    StoreLe32(header + CentralCrc, crc);
    StoreLe32(header + CentralCompressedSize, static_cast<std::uint32_t>(packed.size()));
    StoreLe32(header + CentralUncompressedSize, static_cast<std::uint32_t>(content.size()));
    StoreLe16(header + CentralNameLength, static_cast<std::uint16_t>(item.name.size()));
    // A folder entry sets the directory attribute; file entries leave all attributes clear.
    StoreLe32(header + CentralExternalAttributes, isFolder ? plat::FileAttributeDirectory : 0);
    StoreLe32(header + CentralHeaderOffset, static_cast<std::uint32_t>(offset));
    central.insert(central.end(), std::begin(header), std::end(header));
    central.insert(central.end(), item.name.begin(), item.name.end());
  }
  const std::uint64_t directoryOffset = archive.size();
  // The central directory and the end record must also stay below 4 GiB, because the record stores
  // the directory's offset and size in 32 bits.
  if (directoryOffset + central.size() + EndOfCentralDirectoryLength >= MaxUint32) {
    error = folder + ": the archive would exceed 4 GiB (ZIP64 would be needed)";
    return false;
  }
  archive.insert(archive.end(), central.begin(), central.end());
  // End of central directory record (4.3.16): one disk, no comment.
  std::uint8_t record[EndOfCentralDirectoryLength] = {};
  StoreLe32(record, EndOfCentralDirectorySignature);
  StoreLe16(record + EndEntriesOnDiskField, static_cast<std::uint16_t>(items.size()));
  StoreLe16(record + EndTotalEntriesField, static_cast<std::uint16_t>(items.size()));
  StoreLe32(record + EndDirectorySizeField, static_cast<std::uint32_t>(central.size()));
  StoreLe32(record + EndDirectoryOffsetField, static_cast<std::uint32_t>(directoryOffset));
  archive.insert(archive.end(), std::begin(record), std::end(record));
  return true;
}

// ---------------------------------------------------------------------------------------------
// The command
// ---------------------------------------------------------------------------------------------

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  // Resets the output, so no fields are left over from an earlier call.
  line = CommandLine{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help and version are answered as soon as they are seen, so any arguments after them are not
    // checked.
    if (a == "--help" || a == "-h") {
      line.help = true;
      return true;
    }
    if (a == "--version") {
      line.version = true;
      return true;
    }
    if (a == "--no-launcher") {
      line.noLauncher = true;
      continue;
    }
    // Picks the field that the next argument fills; this one table serves all options that take a
    // value.
    std::string* value = a == "--stub"                ? &line.stub
                         : a == "--payload"           ? &line.payload
                         : a == "--folder"            ? &line.folder
                         : a == "--icon"              ? &line.icon
                         : a == "-o" || a == "--output" ? &line.output
                                                        : nullptr;
    if (value == nullptr) {
      error = "unknown argument \"" + a + "\"";
      return false;
    }
    // An empty string as a value is refused too, because an empty field is what marks an option as
    // not given.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = a + " needs a value";
      return false;
    }
    // A field that already holds a value means the option appeared twice, and the second value is
    // refused rather than replacing the first.
    if (!value->empty()) {
      error = a + " is given twice";
      return false;
    }
    *value = args[++i];
  }
  if (line.stub.empty()) {
    error = "no --stub";
  } else if (line.payload.empty() == line.folder.empty()) {
    error = "give either --payload or --folder";
  } else if (line.output.empty()) {
    error = "no -o OUTPUT";
  } else {
    return true;
  }
  return false;
}

// Every refusal returns before the output is opened, so a failing check leaves any existing output
// untouched.
int RunMksetup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine line;
  std::string error;
  const auto refuse = [&](const std::string& message) {
    err << "mksetup: " << message << '\n';
    // The refusal exit code, listed in the help text as the one for a wrong command line or a
    // failed check.
    return ExitRefused;
  };
  if (!ParseCommandLine(args, line, error)) return refuse(error + " (mksetup --help shows the usage)");
  if (line.help) {
    out << HelpText;
    return ExitOk;
  }
  if (line.version) {
    out << "mksetup " << ZQ_VERSION << '\n';
    return ExitOk;
  }

  // The stub.
  Bytes stub;
  if (!ReadWholeFile(line.stub, stub, error)) return refuse(error);
  // A stub is recognised from its own bytes, not from its file name: a PE image, or the four-byte
  // ELF magic.
  const bool windows = pe::LooksLikePe(stub);
  const bool elf = stub.size() >= 4 && stub[0] == 0x7F && stub[1] == 'E' && stub[2] == 'L' && stub[3] == 'F';
  if (!windows && !elf) return refuse(line.stub + ": not a Setup program (neither a PE image nor an ELF program)");
  pe::Image image;
  std::vector<pe::Resource> resources;
  const pe::ResourceKey zipType = pe::ResourceKey::Name(PayloadType);
  const pe::ResourceKey zipId = pe::ResourceKey::Id(PayloadId);
  if (windows) {
    if (!pe::ParseImage(stub, image, error)) return refuse(line.stub + ": " + error);
    // Rewriting the resources would invalidate an Authenticode signature, so a signed stub is
    // refused.
    if (image.IsSigned()) {
      return refuse(line.stub + ": the stub is signed (Authenticode); packing would break the signature: "
                                "sign after packing, and pack an unsigned Setup.exe");
    }
    if (!pe::ReadResources(image, resources, error)) return refuse(line.stub + ": " + error);
    const bool hasPayload = std::any_of(resources.begin(), resources.end(), [&](const pe::Resource& r) {
      return pe::KeyMatches(r.type, zipType) && pe::KeyMatches(r.name, zipId);
    });
    // A stub that already holds a ZIP resource is accepted as a Setup that was packed before;
    // without one, it must contain Setup's caption.
    if (!hasPayload && !Contains(image.bytes, SetupCaption)) {
      return refuse(line.stub + ": not a Setup program (no ZIP resource, and not a build of Setup)");
    }
  } else {
    if (!Contains(stub, SetupCaption)) return refuse(line.stub + ": not a Setup program (not a build of Setup)");
    if (!line.icon.empty()) return refuse("--icon applies to Windows stubs only");
    // A packed program: its earlier payload goes.
    const std::size_t n = stub.size();
    // Each payload appended earlier ends with its 32-bit length and then AppendedPayloadSignature;
    // the last 8 bytes are compared with that signature.
    if (n >= AppendedPayloadTrailerSize &&
        std::equal(stub.end() - 8, stub.end(), reinterpret_cast<const std::uint8_t*>(AppendedPayloadSignature))) {
      const std::uint32_t length = Get32(stub, n - AppendedPayloadTrailerSize);
      // Removes the old archive and its trailer, so repacking replaces the payload instead of
      // stacking a second one. For example, with n = 5000, a trailer size T and a length of 1000,
      // the stub is cut to 4000 - T. A length larger than the data before the trailer leaves the
      // stub unchanged.
      if (length <= n - AppendedPayloadTrailerSize) stub.resize(n - AppendedPayloadTrailerSize - length);
    }
  }

  // The payload.
  Bytes archive;
  if (!line.payload.empty()) {
    if (!ReadWholeFile(line.payload, archive, error)) return refuse(error);
  } else if (!PackFolder(line.folder, archive, error)) {
    return refuse(error);
  }
  const std::string payloadName = line.payload.empty() ? line.folder : line.payload;
  // A Windows launcher matches ignoring case; for an ELF stub, case must match exactly.
  if (!CheckPayload(archive, !line.noLauncher, elf, error)) return refuse(payloadName + ": " + error);

  // The installer.
  Bytes result;
  if (windows) {
    pe::Resource payload;
    payload.type = zipType;
    payload.name = zipId;
    payload.data = archive;
    // The new payload takes the place of any existing ZIP resource with the same key.
    pe::SetResource(resources, std::move(payload));
    if (!line.icon.empty()) {
      Bytes ico;
      if (!ReadWholeFile(line.icon, ico, error)) return refuse(error);
      if (!pe::SetIcon(resources, ico, error)) return refuse(line.icon + ": " + error);
    }
    if (!pe::WriteResources(image, resources, result, error)) return refuse(line.stub + ": " + error);
  } else {
    result = std::move(stub);
    result.insert(result.end(), archive.begin(), archive.end());
    // The trailer is the archive's length and then the signature, which is the layout that the
    // stripping step above recognises.
    Put32(result, static_cast<std::uint32_t>(archive.size()));
    result.insert(result.end(), std::begin(AppendedPayloadSignature), std::end(AppendedPayloadSignature));
  }
  if (!WriteWholeFile(line.output, result)) {
    err << "mksetup: " << line.output << ": cannot be written\n";
    // This is the only failure with its own code: every check has passed, and only the write
    // failed.
    return ExitWriteFailed;
  }
  if (elf) {
    // The program stays a program.
    std::error_code ec;
    // Copies the stub's permissions, so the output keeps the stub's execute bits. Errors are
    // ignored, and the file already written stays as it is.
    fs::permissions(line.output, fs::status(line.stub, ec).permissions(), ec);
  }
  out << "mksetup: wrote " << line.output << " (" << archive.size() << " bytes of payload)\n";
  return ExitOk;
}

}  // namespace mksetup
