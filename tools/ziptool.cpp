#include "tools/ziptool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>
#include <ostream>

#include "platform/platform.h"
#include "tools/entry_names.h"
#include "tools/entry_selection.h"
#include "unzip/engine_state.h"
#include "unzip/methods.h"
#include "unzip/unzip.h"
#include "zipformat/zip_format.h"
#include "zipread/archive_directory.h"
#include "zipread/entry_name_rule.h"
#include "zipread/zipread.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "0"
#endif

namespace ziptool {

namespace {

// The engine's paths hold at most 259 bytes (260 with the terminating zero).
constexpr std::size_t MaxProgramPath = 259;

constexpr const char* HelpText =
    "Usage: ziptool COMMAND [OPTIONS] ARCHIVE [PATTERN...]\n"
    "Lists, tests and extracts ZIP archives.\n"
    "\n"
    "Commands:\n"
    "  list ARCHIVE                 one line per entry: method, sizes, CRC-32, date and time, name\n"
    "  test ARCHIVE                 decode every entry and check its CRC-32, writing nothing\n"
    "  extract ARCHIVE [-d FOLDER]  extract every entry into FOLDER (default: the current folder)\n"
    "  cat ARCHIVE                  write the entries' contents to the output (extract -c)\n"
    "\n"
    "PATTERNs choose entries by name (\"*\" any characters, \"?\" one, \"[a-z]\" one of a set).\n"
    "\n"
    "Options:\n"
    "  -d FOLDER     extract into FOLDER, which is created when missing\n"
    "  --overwrite   replace existing files (only by entries that pass their CRC check)\n"
    "  -j            extract every file into FOLDER itself, without the entry's folders\n"
    "  -c            extract to the output stream\n"
    "  -x PATTERN    leave out the entries that PATTERN matches (may be repeated)\n"
    "  -v            list: where the archive lies in the file, and every field of each entry\n"
    "  -q            quiet: print only errors\n"
    "  --help        show this help\n"
    "  --version     show the version and the compression methods the engine decodes\n"
    "\n"
    "Exit codes: 0 success (files kept because they exist included); 1 some entry failed or was\n"
    "refused, or a PATTERN matched nothing; 2 the archive could not be read or the command line\n"
    "was wrong.\n";

// ---------------------------------------------------------------------------------------------
// Archive entries, collected through the listing before anything is decoded
// ---------------------------------------------------------------------------------------------

struct Entry {
  std::string name;  // UTF-8, "\" separators
  std::uint64_t headerOffset = 0;  // of the local header in the file
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t dosDateTime = 0;
  std::uint16_t method = 0;
  // The name of another entry whose data this one's overlaps, or none; such an entry is neither
  // tested nor extracted (see MarkOverlaps). A name, not a pointer: the commands may choose some
  // entries and drop the others.
  std::optional<std::string> overlaps;
  std::string fault;      // why the entry's data is not handed to the engine; empty when it is
  std::string nameFault;  // why its name is refused (not extracted, though it can be tested)
  DirectoryEntry stored;  // the central-directory entry as stored, for list -v

  bool IsFolder() const { return !name.empty() && name.back() == '\\'; }
};

// Marks the entries whose data overlap. An entry takes at least its local header's fixed part and
// its compressed data, from its header offset on (its name, extra field and data descriptor only
// add to that), and in a sound archive no two entries share a byte. An archive whose entries point
// into each other's data (or at one local header together) decodes the same bytes again and
// again: the overlapping-entry zip bomb, where a small archive expands to gigabytes.
void MarkOverlaps(std::vector<Entry>& entries) {
  std::vector<Entry*> byOffset;
  byOffset.reserve(entries.size());
  for (Entry& e : entries) byOffset.push_back(&e);
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [](const Entry* a, const Entry* b) { return a->headerOffset < b->headerOffset; });
  Entry* reaching = nullptr;  // of the entries before, the one whose least extent ends last
  std::uint64_t reach = 0;
  for (Entry* e : byOffset) {
    if (reaching != nullptr && e->headerOffset < reach) {
      e->overlaps = reaching->name;
      if (!reaching->overlaps) reaching->overlaps = e->name;
    }
    const std::uint64_t end = e->headerOffset + LocalHeaderLength + e->compressedSize;
    if (reaching == nullptr || end > reach) {
      reaching = e;
      reach = end;
    }
  }
}

// The entries of the central directory, and how many the end record declares.
struct Directory {
  std::vector<Entry> entries;
  std::uint64_t readable = 0;  // entries read before the directory ended (the commands may choose fewer)
  std::uint64_t declared = 0;  // the end record's count (the ZIP64 end record's where there is one)

  // The directory is read up to its end or to the first damaged central header; fewer entries than
  // the end record declares means the latter.
  bool Damaged() const { return readable < declared; }
  std::string DamageText() const {
    return "damaged central directory: " + std::to_string(readable) + " of " + std::to_string(declared) +
           " entries readable";
  }
};

// Whether an entry's compressed size is unknown: the directory says 0 for an entry whose method
// always writes data (a stored file can be empty; a compressed one never is).
bool SizeUnknown(const Entry& e) { return e.compressedSize == 0 && e.method != MethodStored && !e.IsFolder(); }

// An entry as ziptool hands it on: its name in this system's form, and whether the engine can
// take it (its ZIP64 fields complete, its offset and sizes within what a file can hold).
Entry MakeEntry(DirectoryEntry stored) {
  Entry e;
  if (!Utf8EntryName(stored.Name, stored.Flags, e.name)) {
    e.name = stored.Name;
    e.nameFault = "unsafe name (marked as UTF-8, but it is not), not extracted";
  }
  for (char& ch : e.name) {
    if (ch == '/') ch = '\\';
  }
  e.headerOffset = stored.HeaderOffset;
  e.compressedSize = stored.CompressedSize;
  e.uncompressedSize = stored.UncompressedSize;
  e.crc = stored.Crc;
  e.dosDateTime = stored.DosDateTime;
  e.method = stored.Method;
  // The engine takes the central directory's 64-bit facts (ExtractZipEntryWithFacts). An entry
  // without a compressed size goes by its local header instead, through Setup's 32-bit call.
  if (stored.Zip64Missing) {
    e.fault = "damaged ZIP64 extra field";
  } else if (!stored.OffsetInFile) {
    e.fault = "no local header (its offset lies outside the file)";
  } else if (stored.CompressedSize > FactsLimit || stored.UncompressedSize > FactsLimit) {
    e.fault = "damaged size field (beyond any file)";
  } else if (SizeUnknown(e) && stored.HeaderOffset > static_cast<std::uint64_t>(INT32_MAX)) {
    e.fault = "no compressed size in the central directory, and its local header lies beyond 2 GiB";
  }
  e.stored = std::move(stored);
  return e;
}

// Runs the engine on an entry with the central directory's sizes and CRC-32; or, where the
// directory gives no compressed size, with what the local header (or its data descriptor) says.
std::int32_t RunEngine(const std::string& archive, const char* output, const Entry& e, plat::WindowHandle window,
                       std::int16_t notifyId) {
  if (SizeUnknown(e))
    return ExtractZipEntry(archive.c_str(), output, 0, static_cast<std::int32_t>(e.headerOffset), window, notifyId);
  const CentralEntryFacts facts{e.headerOffset, e.compressedSize, e.uncompressedSize, e.crc};
  return ExtractZipEntryWithFacts(archive.c_str(), output, 0, facts, window, notifyId);
}

// Reads the archive's entries; on failure returns false with a message for the user. The archive is
// found wherever its end record is (Setup's recognition is not needed), and location tells where.
bool ReadEntries(const std::string& archive, Directory& directory, ArchiveLocation& location, std::string& error) {
  std::vector<Entry>& entries = directory.entries;
  if (archive.size() > MaxProgramPath) {
    error = "the path is too long";
    return false;
  }
  const std::uint32_t attributes = plat::GetFileAttributesA(archive.c_str());
  if (attributes == plat::InvalidFileAttributes) {
    error = "no such file";
    return false;
  }
  if ((attributes & plat::FileAttributeDirectory) != 0) {
    error = "is a folder";
    return false;
  }
  std::vector<DirectoryEntry> stored;
  int result = LocateArchive(archive.c_str(), location);
  if (result == LocateOk) result = ReadCentralDirectory(archive.c_str(), location, stored);
  switch (result) {
    case LocateOk:
      break;
    case LocateNoEndRecord:
      error = "not a ZIP archive";
      return false;
    case LocateNoDirectory:
      error = "not a ZIP archive, or a damaged one: no central directory where its end record says";
      return false;
    case LocateTooLarge:
      error = "the central directory is too large";
      return false;
    default:
      error = "cannot read the central directory";
      return false;
  }
  for (DirectoryEntry& d : stored) entries.push_back(MakeEntry(std::move(d)));
  directory.readable = entries.size();
  directory.declared = location.RecordedEntries;
  MarkOverlaps(entries);
  return true;
}

std::uint64_t TotalCompressed(const std::vector<Entry>& entries) {
  std::uint64_t total = 0;
  for (const Entry& e : entries) total += e.compressedSize;
  return total;
}

bool AnySizeUnknown(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (SizeUnknown(e)) return true;
  }
  return false;
}

// "512 KB" or "3.4 MB" (10^3 and 10^6 bytes).
std::string ByteCount(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1000000) {
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Progress line and the engine's notifications
// ---------------------------------------------------------------------------------------------

// The notification id passed with the host window; any value other than 0 will do.
constexpr std::int16_t NotifyId = 1;

// Draws "VERB  37%  NAME" on the error stream, redrawn in place, while the engine reports progress;
// answers the engine's notifications with the abort request once the user has asked to stop. The
// percentage counts the compressed bytes the engine has read; for an entry whose size the directory
// does not give, the line shows the bytes read instead ("VERB  512 KB read  NAME").
class Progress {
 public:
  Progress(std::ostream& err, const RunOptions& options, bool quiet, const char* verb,
           const std::vector<Entry>& entries)
      : Progress(err, options, quiet, verb, TotalCompressed(entries), AnySizeUnknown(entries)) {}
  Progress(std::ostream& err, const RunOptions& options, bool quiet, const char* verb, std::uint64_t total,
           bool sizeUnknown)
      : err_(err),
        interrupted_(options.interrupted),
        shown_(options.progress && !quiet && (sizeUnknown || (total > 0 && total >= options.progressThreshold))),
        verb_(verb),
        total_(total) {
    window_ = plat::CreateHostWindow(&Progress::Procedure, this);
  }
  ~Progress() {
    Clear();
    if (window_ != nullptr) plat::DestroyHostWindow(window_);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  plat::WindowHandle Window() const { return window_; }
  bool Interrupted() const { return interrupted_ != nullptr && *interrupted_ != 0; }

  void StartEntry(const std::string& name, std::uint64_t compressedSize) {
    name_ = name;
    entrySize_ = compressedSize;
    Draw(0, 0);
  }
  void FinishEntry() { done_ += entrySize_; entrySize_ = 0; }

  // Removes the progress line, so that an ordinary line can be written.
  void Clear() {
    if (drawnLength_ == 0) return;
    err_ << '\r' << std::string(drawnLength_, ' ') << '\r' << std::flush;
    drawnLength_ = 0;
    drawnAmount_.clear();
  }

  // Writes a line to one of the streams without tearing the progress line.
  void Print(std::ostream& stream, const std::string& line) {
    Clear();
    stream << line << '\n';
    stream.flush();
  }

 private:
  static std::intptr_t Procedure(plat::WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam, void* context) {
    // Only the engine's own notifications: any other message, or one whose pointer is not the
    // engine's, is neither read nor answered.
    if (message != plat::WmCommand || wParam != static_cast<std::uintptr_t>(NotifyId) || !IsEngineNotification(lParam))
      return 0;
    auto* self = static_cast<Progress*>(context);
    // The engine's 16-bit percentage; the host answers 0xFFFF in it to stop the entry.
    // Notifications come also while the percentage stands still (sizes deferred to a data
    // descriptor, or input that produces little), so the answer below is heard within a second.
    auto* word = reinterpret_cast<std::uint16_t*>(lParam);
    const std::int64_t read = EntryBytesRead();
    if (*word <= 100) self->Draw(*word, read < 0 ? 0 : static_cast<std::uint64_t>(read));
    if (*word < 100 && self->Interrupted()) *word = 0xFFFF;
    return 0;
  }

  void Draw(unsigned entryPercent, std::uint64_t entryRead) {
    if (!shown_) return;
    std::string amount;
    if (entrySize_ == 0 && entryPercent < 100) {
      amount = ByteCount(entryRead) + " read";
    } else {
      // The engine reads ahead of the entry's data by up to a few buffers: capped at its size.
      const std::uint64_t entryDone = entryPercent >= 100 ? entrySize_ : std::min(entryRead, entrySize_);
      const std::uint64_t current = done_ + entryDone;
      const int percent = total_ == 0 ? 100 : static_cast<int>(current * 100 / total_);
      amount = std::string(percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) + "%";
    }
    if (amount == drawnAmount_ && name_ == drawnName_) return;
    std::string text = verb_ + " " + amount + "  " + DisplayName(name_);
    if (text.size() > 78) text = text.substr(0, 75) + "...";
    std::string line = "\r" + text;
    if (text.size() < drawnLength_) line += std::string(drawnLength_ - text.size(), ' ');
    err_ << line << std::flush;
    drawnLength_ = text.size();
    drawnAmount_ = amount;
    drawnName_ = name_;
  }

  std::ostream& err_;
  volatile std::sig_atomic_t* interrupted_;
  bool shown_;
  std::string verb_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t entrySize_ = 0;
  std::string name_;
  plat::WindowHandle window_ = nullptr;
  std::size_t drawnLength_ = 0;
  std::string drawnAmount_;
  std::string drawnName_;
};

// ---------------------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------------------

std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// One result line of test and extract: the outcome in a column, then the entry name. An outcome
// never holds two spaces in a row, and at least two follow it.
std::string ResultLine(const std::string& outcome, const std::string& name) {
  return "  " + Padded(outcome, 20) + "  " + DisplayName(name);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Context {
  const CommandLine& line;
  std::ostream& out;
  std::ostream& err;
  const RunOptions& options;
  std::string archive;  // program form, absolute
  std::string currentFolder;
  ArchiveLocation location{};  // where the archive lies in its file

  // "ziptool: ARCHIVE: message", or "ziptool: ARCHIVE: ENTRY: message".
  std::string Message(const std::string& text, const std::string* entry = nullptr) const {
    std::string m = "ziptool: " + line.archive + ": ";
    if (entry != nullptr) m += DisplayName(*entry) + ": ";
    return m + text;
  }
};

// The damage of the directory on the error stream; false when the directory is whole.
bool ReportDamage(const Context& c, const Directory& directory) {
  if (!directory.Damaged()) return false;
  c.err << c.Message(directory.DamageText()) << '\n';
  return true;
}

// Why the engine did not extract an entry. The engine says "damaged data" also when there is no
// local header where the central directory points; that is told apart here.
std::string EntryReason(const Context& c, const Entry& e, std::int32_t status) {
  if (status == StatusBadData && !HasLocalHeaderAt(c.archive.c_str(), e.headerOffset)) {
    return "no local header where the central directory says";
  }
  return StatusText(status, e.method);
}

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// list -v: where the archive was found in its file, and how.
std::string ArchiveDetails(const Context& c, const std::vector<Entry>& entries) {
  const ArchiveLocation& where = c.location;
  std::uint64_t first = where.DirectoryStart;  // the first local header, or the directory when there is none
  for (const Entry& e : entries) {
    if (e.stored.OffsetInFile && e.headerOffset < first) first = e.headerOffset;
  }
  std::string text = "Archive:    " + c.line.archive + " (" + std::to_string(where.FileSize) + " bytes)\n";
  text += "Placement:  ";
  if (where.Shift != 0) {
    text += "offsets not adjusted: the archive lies " + std::to_string(where.Shift < 0 ? 0 - static_cast<std::uint64_t>(where.Shift) : static_cast<std::uint64_t>(where.Shift)) +
            " bytes " + (where.Shift > 0 ? "later" : "earlier") + " in the file than its offsets say; every offset is moved by that";
  } else if (first == 0) {
    text += "the archive starts the file";
  } else {
    text += "after " + std::to_string(first) + " bytes of other data (a self-extractor's program, say); its offsets count them";
  }
  text += "\nRecognised: ";
  text += LooksLikeZip(c.archive.c_str()) ? "yes, as Setup recognises its payload" : "no, not the way Setup recognises its payload (found by its end record)";
  text += "\nDirectory:  " + std::to_string(entries.size()) + " of " + std::to_string(where.RecordedEntries) +
          " entries, at " + std::to_string(where.DirectoryStart) + ", " + std::to_string(where.DirectoryLength) +
          " bytes; end record at " + std::to_string(where.EndRecord) + "\n";
  text += "ZIP64:      " + (where.HasZip64 ? "end record at " + std::to_string(where.Zip64EndRecord) : std::string("no")) + "\n";
  text += "Comment:    " + DisplayName(where.Comment) + "\n\n";
  return text;
}

// list -v: an entry's other fields, on an indented line.
std::string EntryDetails(const Entry& e) {
  const DirectoryEntry& d = e.stored;
  std::string text = "          flags " + Hex(d.Flags, 4) + ", made by " + std::to_string(d.MadeByVersion / 10) + "." +
                     std::to_string(d.MadeByVersion % 10) + " on host " + std::to_string(d.MadeByHost) +
                     ", needs " + std::to_string(d.VersionNeeded / 10) + "." + std::to_string(d.VersionNeeded % 10) +
                     ", attributes " + Hex(d.InternalAttributes, 4) + " internal " + Hex(d.ExternalAttributes, 8) +
                     " external, local header at " + std::to_string(e.headerOffset);
  if (d.HeaderOffset != d.RecordedOffset || !d.OffsetInFile) text += " (recorded " + std::to_string(d.RecordedOffset) + ")";
  if (d.UsesZip64) text += ", ZIP64";
  if (!e.fault.empty()) text += ", " + e.fault;
  if (!e.nameFault.empty()) text += ", " + e.nameFault;
  text += "\n";
  if (!d.Comment.empty()) text += "          comment: " + DisplayName(d.Comment) + "\n";
  return text;
}

int ListCommand(Context& c, const Directory& directory) {
  const std::vector<Entry>& entries = directory.entries;
  char row[96];
  if (c.line.verbose) c.out << ArchiveDetails(c, entries);
  if (!c.line.quiet) {
    c.out << "Method          Size      Packed  CRC-32    Modified             Name\n"
          << "--------  ----------  ----------  --------  -------------------  ----\n";
  }
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
  for (const Entry& e : entries) {
    std::snprintf(row, sizeof row, "%-8s  %10llu  %10llu  %08lx  %s  ", MethodName(e.method).c_str(),
                  static_cast<unsigned long long>(e.uncompressedSize), static_cast<unsigned long long>(e.compressedSize),
                  static_cast<unsigned long>(e.crc), DosDateTimeText(e.dosDateTime).c_str());
    c.out << row << DisplayName(e.name) << '\n';
    if (c.line.verbose) c.out << EntryDetails(e);
    size += e.uncompressedSize;
    packed += e.compressedSize;
  }
  if (!c.line.quiet) {
    std::snprintf(row, sizeof row, "%-8s  %10llu  %10llu  %8s  %19s  ", "", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(packed), "", "");
    c.out << "--------  ----------  ----------  --------  -------------------  ----\n"
          << row << Plural(entries.size(), "entry", "entries") << '\n';
  }
  c.out.flush();
  return ReportDamage(c, directory) ? ExitEntryFailed : ExitOk;
}

// The result-line reason and the message for an entry whose data overlaps another's.
constexpr const char* OverlapReason = "overlapping data";
std::string OverlapDetail(const Entry& e) {
  return "its data overlaps that of " + DisplayName(*e.overlaps) + " (an overlapping-entry zip bomb?)";
}

int TestCommand(Context& c, const Directory& directory) {
  const std::vector<Entry>& entries = directory.entries;
  Progress progress(c.err, c.options, c.line.quiet, "testing", entries);
  std::size_t tested = 0;
  std::size_t failed = 0;
  bool interrupted = false;
  UseTestOnlyTargetWithoutFile();
  for (const Entry& e : entries) {
    if (progress.Interrupted()) {
      interrupted = true;
      break;
    }
    if (e.overlaps) {
      ++tested;
      ++failed;
      if (!c.line.quiet) progress.Print(c.out, ResultLine(OverlapReason, e.name));
      progress.Print(c.err, c.Message(OverlapDetail(e) + ", not tested", &e.name));
      continue;
    }
    if (!e.fault.empty()) {
      // Not for the engine: damaged or beyond its range.
      ++tested;
      ++failed;
      if (!c.line.quiet) progress.Print(c.out, ResultLine(e.fault, e.name));
      progress.Print(c.err, c.Message(e.fault, &e.name));
      continue;
    }
    progress.StartEntry(e.name, e.compressedSize);
    std::int32_t status = StatusOk;
    try {
      status = RunEngine(c.archive, "", e, progress.Window(), NotifyId);
    } catch (const std::exception& error) {
      UseFileTarget();
      progress.Print(c.err, c.Message(error.what(), &e.name));
      return ExitFatal;
    }
    progress.FinishEntry();
    if (status == StatusAborted) {
      interrupted = true;
      break;
    }
    ++tested;
    const std::string outcome = status == StatusOk ? "OK" : EntryReason(c, e, status);
    if (!c.line.quiet) progress.Print(c.out, ResultLine(outcome, e.name));
    if (status != StatusOk) {
      ++failed;
      progress.Print(c.err, c.Message(outcome, &e.name));
    }
  }
  UseFileTarget();
  progress.Clear();
  if (interrupted) c.err << c.Message("interrupted") << '\n';
  const bool damaged = ReportDamage(c, directory);
  const bool allOk = failed == 0 && !interrupted && !damaged;
  if (!c.line.quiet) {
    c.out << c.line.archive << ": ";
    if (interrupted) c.out << "interrupted after ";
    // "all OK" only when every entry the directory declares was tested and passed.
    c.out << Plural(tested, "entry", "entries") << " tested, "
          << (allOk ? std::string("all OK") : std::to_string(failed) + " failed");
    if (damaged) c.out << "; " << directory.DamageText();
    c.out << '\n';
  }
  return allOk ? ExitOk : ExitEntryFailed;
}

// ---------------------------------------------------------------------------------------------
// Output names
// ---------------------------------------------------------------------------------------------
//
// Entry names are UTF-8, and every file and folder of an extraction is named through the seam's
// UTF-8 calls, which on Windows make any name (the wide calls), not only those of the ANSI code
// page. The engine itself names its output through the ANSI calls, as Setup does: it decodes each
// entry into a staging file of an ASCII name in the target folder, and ziptool then moves that file
// to the entry's name (the move keeps the time stamp and attributes the engine gave it). A
// replaced file is thus replaced only by an entry that decoded and passed its CRC check.

// The staging file of an extraction: its path for the engine (this system's file-name form) and in
// UTF-8. Its name is ASCII, so the two hold the same name in the same folder. madeFolder is the
// folder (UTF-8, ending in a backslash) that the last file was moved into: the next file of that
// folder needs no look for it.
struct Staging {
  std::string path;
  std::string pathUtf8;
  std::string madeFolder;
};

// Whether two paths are equal but for the case of ASCII letters (as Windows compares names).
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A staging file name that nothing in the folder has yet; false when none is found.
bool ChooseStaging(const std::string& folder, const std::string& folderUtf8, Staging& staging) {
  for (int n = 0; n < 100; ++n) {
    const std::string name = "ziptool-partial" + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".tmp";
    if (plat::GetFileAttributesUtf8(folderUtf8 + name) == plat::InvalidFileAttributes) {
      staging = {folder + name, folderUtf8 + name, std::string()};
      return true;
    }
  }
  return false;
}

enum class Outcome { Extracted, Folder, Kept, Refused, Failed, Interrupted };

struct EntryResult {
  Outcome outcome;
  std::string reason;  // what the result line shows when the entry was not extracted
  std::string detail;  // the message on the error stream
};

// Where an entry goes below folder; -j: the last component of the name only (folder entries were
// left out).
std::string OutputPath(const Context& c, const std::string& folder, const Entry& e) {
  return folder + (c.line.junkPaths ? e.name.substr(e.name.rfind('\\') + 1) : e.name);
}

// Extracts one entry below folder (program form in UTF-8, ending in a backslash), decoding it into
// the staging file first.
EntryResult ExtractOne(const Context& c, const std::string& folder, Staging& staging, const Entry& e,
                       Progress& progress) {
  if (!e.nameFault.empty()) return {Outcome::Refused, "refused", e.nameFault};
  if (!e.fault.empty()) return {Outcome::Failed, e.fault, e.fault + ", not extracted"};
  const EntryNameFault fault = CheckEntryName(e.name);
  if (e.name.empty() || fault == EntryNameFault::LeavesFolder) {
    return {Outcome::Refused, "refused", "unsafe name (it would leave the target folder), not extracted"};
  }
  if (fault != EntryNameFault::None) {
    return {Outcome::Refused, "refused",
            "name reserved on Windows (a device name, or a trailing dot or blank), not extracted"};
  }
  if (e.overlaps) return {Outcome::Refused, OverlapReason, OverlapDetail(e) + ", not extracted"};
  const std::string output = OutputPath(c, folder, e);
  if (output.size() > MaxProgramPath) {
    return {Outcome::Failed, "path too long", "the output path is too long, not extracted"};
  }
  if (e.IsFolder()) {
    plat::ForceFolderUtf8(output);
    if (!plat::FolderExistsUtf8(output.substr(0, output.size() - 1))) {
      return {Outcome::Failed, "cannot create", "the folder cannot be created"};
    }
    return {Outcome::Folder, "", ""};
  }
  const std::uint32_t attributes = plat::GetFileAttributesUtf8(output);
  if (attributes != plat::InvalidFileAttributes && (attributes & plat::FileAttributeDirectory) != 0) {
    return {Outcome::Failed, "folder in the way", "a folder of that name exists, not extracted"};
  }
  if (attributes != plat::InvalidFileAttributes && !c.line.overwrite) {
    // Not a failure: extracting again over an earlier extraction keeps what is there.
    return {Outcome::Kept, "exists, kept", ""};
  }
  const std::string outputFolder = output.substr(0, output.rfind('\\') + 1);
  if (outputFolder != staging.madeFolder) plat::ForceFolderUtf8(outputFolder);
  progress.StartEntry(e.name, e.compressedSize);
  // The engine removes the staging file again when the entry fails or is aborted.
  const std::int32_t status = RunEngine(c.archive, staging.path.c_str(), e, progress.Window(), NotifyId);
  progress.FinishEntry();
  if (status == StatusOk) {
    // An entry of the staging file's own name is in place already.
    if (SameIgnoringAsciiCase(staging.pathUtf8, output) ||
        plat::MoveFileReplacingUtf8(staging.pathUtf8, output) == plat::ErrorSuccess) {
      staging.madeFolder = outputFolder;
      return {Outcome::Extracted, "", ""};
    }
    plat::FileErase(staging.path.c_str());
    const std::string reason = StatusText(StatusWriteFailed, e.method);
    return {Outcome::Failed, reason, reason + ", not extracted"};
  }
  if (status == StatusAborted) {
    return {Outcome::Interrupted, "interrupted", "interrupted, the partial file was removed"};
  }
  const std::string reason = EntryReason(c, e, status);
  return {Outcome::Failed, reason, reason + ", not extracted"};
}

int ExtractCommand(Context& c, const Directory& directory) {
  const std::vector<Entry>& entries = directory.entries;
  std::string folder = AbsoluteProgramPath(plat::NativeToProgramPath(c.line.folder), c.currentFolder);
  if (folder.back() != '\\') folder += '\\';
  const std::string folderShown = c.line.folder.empty() ? "." : c.line.folder;
  std::string folderUtf8;
  Staging staging;
  if (plat::FileNameToUtf8(folder, folderUtf8)) plat::ForceFolderUtf8(folderUtf8);
  if (folder.size() > MaxProgramPath || !plat::FolderExistsUtf8(folderUtf8.substr(0, folderUtf8.size() - 1)) ||
      !ChooseStaging(folder, folderUtf8, staging) || staging.path.size() > MaxProgramPath) {
    c.err << "ziptool: " << folderShown << ": cannot create the folder\n";
    return ExitFatal;
  }

  Progress progress(c.err, c.options, c.line.quiet, "extracting", entries);
  std::size_t counts[6] = {};  // by Outcome
  UseFileTarget();
  for (const Entry& e : entries) {
    if (progress.Interrupted()) {
      ++counts[static_cast<int>(Outcome::Interrupted)];
      break;
    }
    EntryResult result;
    try {
      result = ExtractOne(c, folderUtf8, staging, e, progress);
      // An entry of the staging file's own name now holds that name: the next entry needs another.
      if (result.outcome == Outcome::Extracted && SameIgnoringAsciiCase(OutputPath(c, folderUtf8, e), staging.pathUtf8) &&
          !ChooseStaging(folder, folderUtf8, staging)) {
        c.err << "ziptool: " << folderShown << ": cannot create the folder\n";
        return ExitFatal;
      }
    } catch (const plat::IoError& error) {
      // The output of a failed entry could not be removed: stop here rather than leave more.
      progress.Print(c.err, c.Message(std::string("cannot remove the damaged output: ") + error.what(), &e.name));
      return ExitFatal;
    } catch (const std::exception& error) {
      // Out of memory, say; the engine has removed the entry's partial output.
      progress.Print(c.err, c.Message(error.what(), &e.name));
      return ExitFatal;
    }
    ++counts[static_cast<int>(result.outcome)];
    if (result.outcome == Outcome::Extracted || result.outcome == Outcome::Folder) {
      if (!c.line.quiet) {
        progress.Print(c.out, ResultLine(result.outcome == Outcome::Folder ? "folder" : "extracted", e.name));
      }
      continue;
    }
    if (!c.line.quiet) progress.Print(c.out, ResultLine(result.reason, e.name));
    if (!result.detail.empty()) progress.Print(c.err, c.Message(result.detail, &e.name));
    if (result.outcome == Outcome::Interrupted) break;
  }
  progress.Clear();
  const auto count = [&](Outcome o) { return counts[static_cast<int>(o)]; };
  if (count(Outcome::Interrupted) != 0) c.err << c.Message("interrupted") << '\n';
  const bool damaged = ReportDamage(c, directory);
  if (!c.line.quiet) {
    c.out << c.line.archive << ": ";
    if (count(Outcome::Interrupted) != 0) c.out << "interrupted after ";
    c.out << Plural(count(Outcome::Extracted), "file", "files") << " and "
          << Plural(count(Outcome::Folder), "folder", "folders") << " extracted to " << folderShown;
    if (count(Outcome::Kept) != 0) {
      c.out << "; " << Plural(count(Outcome::Kept), "existing file", "existing files")
            << " kept (--overwrite replaces them)";
    }
    if (count(Outcome::Refused) != 0) c.out << "; " << count(Outcome::Refused) << " refused";
    if (count(Outcome::Failed) != 0) c.out << "; " << count(Outcome::Failed) << " failed";
    if (damaged) c.out << "; " << directory.DamageText();
    c.out << '\n';
  }
  const bool allDone = count(Outcome::Refused) + count(Outcome::Failed) + count(Outcome::Interrupted) == 0 && !damaged;
  return allDone ? ExitOk : ExitEntryFailed;
}

// The entry name as patterns see it: "/" separators.
std::string PatternName(const Entry& e) {
  std::string name = e.name;
  for (char& ch : name) {
    if (ch == '\\') ch = '/';
  }
  return name;
}

// Keeps the entries that the patterns choose and the exclusions leave. Returns how many patterns
// chose no entry at all; each is told on the error stream.
std::size_t ChooseEntries(const Context& c, std::vector<Entry>& entries) {
  std::size_t unmatched = 0;
  for (const std::string& pattern : c.line.patterns) {
    bool any = false;
    for (const Entry& e : entries) any = any || MatchesPattern(pattern, PatternName(e));
    if (!any) {
      c.err << c.Message(pattern + ": no entry matches") << '\n';
      ++unmatched;
    }
  }
  std::vector<Entry> chosen;
  for (Entry& e : entries) {
    // -j makes no folders.
    if (c.line.junkPaths && e.IsFolder()) continue;
    if (IsSelected(PatternName(e), c.line.patterns, c.line.exclusions)) chosen.push_back(std::move(e));
  }
  entries = std::move(chosen);
  return unmatched;
}

// extract -c: the contents of the entries, one after the other, on the output stream. The engine
// decodes each into memory first; the entry is written only when its CRC-32 matched.
int CatCommand(Context& c, const std::vector<Entry>& entries) {
  std::size_t failed = 0;
  for (const Entry& e : entries) {
    if (e.IsFolder()) continue;
    std::string reason = e.fault;
    if (reason.empty() && e.uncompressedSize > static_cast<std::uint64_t>(DeferredSizeMarker)) {
      reason = "too large to write to the output stream";
    }
    std::vector<std::uint8_t> content;
    if (reason.empty()) {
      try {
        content.resize(static_cast<std::size_t>(e.uncompressedSize));
      } catch (const std::bad_alloc&) {
        reason = "not enough memory for its content";
      }
    }
    if (reason.empty()) {
      UseMemoryTarget(content.data(), static_cast<std::int32_t>(content.size()));
      std::int32_t status = StatusOk;
      try {
        status = RunEngine(c.archive, "", e, nullptr, 0);
      } catch (const std::exception& error) {
        UseFileTarget();
        c.err << c.Message(error.what(), &e.name) << '\n';
        return ExitFatal;
      }
      const auto written = static_cast<std::size_t>(MemoryTargetWritten());
      UseFileTarget();
      if (status == StatusOk && written == content.size()) {
        c.out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(written));
        continue;
      }
      // A target too small for what the entry decodes to: the recorded size is wrong.
      reason = status == StatusOk || status == StatusWriteFailed ? "size differs from the recorded one"
                                                                 : EntryReason(c, e, status);
    }
    ++failed;
    c.err << c.Message(reason, &e.name) << '\n';
  }
  c.out.flush();
  return failed == 0 ? ExitOk : ExitEntryFailed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------------

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  line = CommandLine{};
  bool haveCommand = false;
  bool haveArchive = false;
  bool haveFolder = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsEnded = true;
      } else if (a == "--help" || a == "-h") {
        line.command = Command::Help;
        return true;
      } else if (a == "--version") {
        line.command = Command::Version;
        return true;
      } else if (a == "-q" || a == "--quiet") {
        line.quiet = true;
      } else if (a == "--overwrite") {
        line.overwrite = true;
      } else if (a == "-v" || a == "--verbose") {
        line.verbose = true;
      } else if (a == "-j") {
        line.junkPaths = true;
      } else if (a == "-c") {
        line.toOutput = true;
      } else if (a == "-x") {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          error = "-x needs a pattern";
          return false;
        }
        line.exclusions.push_back(args[++i]);
      } else if (a == "-d") {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          error = "-d needs a folder";
          return false;
        }
        line.folder = args[++i];
        haveFolder = true;
      } else {
        error = "unknown option '" + a + "'";
        return false;
      }
      continue;
    }
    if (!haveCommand) {
      if (a == "list") {
        line.command = Command::List;
      } else if (a == "test") {
        line.command = Command::Test;
      } else if (a == "extract") {
        line.command = Command::Extract;
      } else if (a == "cat") {
        line.command = Command::Extract;
        line.toOutput = true;
      } else {
        error = "unknown command '" + a + "'";
        return false;
      }
      haveCommand = true;
    } else if (!haveArchive) {
      if (a.empty()) {
        error = "the archive path is empty";
        return false;
      }
      line.archive = a;
      haveArchive = true;
    } else {
      // Every further argument chooses entries.
      line.patterns.push_back(a);
    }
  }
  if (!haveCommand) {
    error = "no command given";
    return false;
  }
  if (!haveArchive) {
    error = "no archive given";
    return false;
  }
  if (line.command != Command::Extract && (haveFolder || line.overwrite)) {
    error = haveFolder ? "-d is an option of extract" : "--overwrite is an option of extract";
    return false;
  }
  if (line.command != Command::Extract && (line.junkPaths || line.toOutput)) {
    error = line.junkPaths ? "-j is an option of extract" : "-c is an option of extract";
    return false;
  }
  if (line.command != Command::List && line.verbose) {
    error = "-v is an option of list";
    return false;
  }
  if (line.toOutput && (haveFolder || line.junkPaths || line.overwrite)) {
    error = "-c writes to the output stream: -d, -j and --overwrite do not go with it";
    return false;
  }
  return true;
}

int RunZiptool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunOptions& options) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(args, line, error)) {
    err << "ziptool: " << error << "\nTry 'ziptool --help'.\n";
    return ExitFatal;
  }
  if (line.command == Command::Help) {
    out << HelpText;
    return ExitOk;
  }
  if (line.command == Command::Version) {
    out << "ziptool " ZQ_VERSION "\nmethods:";
    for (const DecodedMethod& method : DecodedMethods()) out << ' ' << method.Name;
    out << '\n';
    return ExitOk;
  }

  const std::string currentFolder = plat::CurrentDirectory();
  Context c{line, out, err, options, AbsoluteProgramPath(plat::NativeToProgramPath(line.archive), currentFolder),
            currentFolder};
  Directory directory;
  try {
    if (!ReadEntries(c.archive, directory, c.location, error)) {
      err << c.Message(error) << '\n';
      return ExitFatal;
    }
  } catch (const std::exception& failure) {
    err << c.Message(std::string("cannot read the archive: ") + failure.what()) << '\n';
    return ExitFatal;
  }
  const std::size_t unmatched = ChooseEntries(c, directory.entries);
  int code = ExitOk;
  switch (line.command) {
    case Command::List:
      code = ListCommand(c, directory);
      break;
    case Command::Test:
      code = TestCommand(c, directory);
      break;
    default:
      code = line.toOutput ? CatCommand(c, directory.entries) : ExtractCommand(c, directory);
      break;
  }
  return unmatched != 0 && code == ExitOk ? ExitEntryFailed : code;
}

// ---------------------------------------------------------------------------------------------
// Text formatting
// ---------------------------------------------------------------------------------------------

std::string MethodName(std::uint16_t method) {
  const DecodedMethod* decoded = FindDecodedMethod(method);
  return decoded != nullptr ? decoded->Name : std::to_string(method);
}

std::string DosDateTimeText(std::uint32_t packed) {
  const DosDateTimeParts p = SplitDosDateTime(packed);
  char text[40];  // room for six fields of up to five digits each
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{p.Year}, unsigned{p.Month},
                unsigned{p.Day}, unsigned{p.Hour}, unsigned{p.Minute}, unsigned{p.Second});
  return text;
}

namespace {

// Length of the UTF-8 sequence at the start of text, or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (lead >= 0xF5 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string DisplayName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0x80) {
      // A byte that does not start a UTF-8 sequence (a name in an old code page) is shown escaped.
      const std::size_t length = Utf8SequenceLength(name.substr(i));
      if (length != 0) {
        shown.append(name.substr(i, length));
        i += length;
        continue;
      }
    }
    if (name[i] == '\\') {
      shown += '/';
    } else if (b < 0x20 || b >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      shown += escaped;
    } else {
      shown += name[i];
    }
    ++i;
  }
  return shown;
}

std::string AbsoluteProgramPath(const std::string& path, const std::string& currentFolder) {
  if (path.empty() || path == ".") return currentFolder;
  if (path.size() >= 2 && path[1] == ':') {
    // "C:name" is relative to the drive's current folder, which is known for the current drive only.
    const bool driveRelative = path.size() == 2 || path[2] != '\\';
    const bool currentDrive = std::toupper(static_cast<unsigned char>(path[0])) ==
                              std::toupper(static_cast<unsigned char>(currentFolder[0]));
    return driveRelative && currentDrive ? AbsoluteProgramPath(path.substr(2), currentFolder) : path;
  }
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return path;  // network path
  if (path[0] == '\\') return currentFolder.substr(0, 2) + path;  // root of the current drive
  std::string relative = path;
  while (relative.size() >= 2 && relative[0] == '.' && relative[1] == '\\') relative.erase(0, 2);
  return currentFolder + relative;
}

}  // namespace ziptool
