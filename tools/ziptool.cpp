#include "tools/ziptool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <ostream>

#include "installer/unzip_all.h"
#include "platform/platform.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "0"
#endif

namespace ziptool {

namespace {

// The engine's paths hold at most 259 bytes (260 with the terminating zero).
constexpr std::size_t MaxProgramPath = 259;

constexpr const char* HelpText =
    "Usage: ziptool COMMAND [OPTIONS] ARCHIVE\n"
    "Lists, tests and extracts ZIP archives.\n"
    "\n"
    "Commands:\n"
    "  list ARCHIVE                 one line per entry: method, sizes, CRC-32, date and time, name\n"
    "  test ARCHIVE                 decode every entry and check its CRC-32, writing nothing\n"
    "  extract ARCHIVE [-d FOLDER]  extract every entry into FOLDER (default: the current folder)\n"
    "\n"
    "Options:\n"
    "  -d FOLDER     extract into FOLDER, which is created when missing\n"
    "  --overwrite   replace existing files; a replaced file is lost when its entry fails\n"
    "  -q            quiet: print only errors\n"
    "  --help        show this help\n"
    "  --version     show the version and the compression methods the engine decodes\n"
    "\n"
    "Exit codes: 0 success; 1 some entry failed or was refused; 2 the archive could not be read\n"
    "or the command line was wrong.\n";

// ---------------------------------------------------------------------------------------------
// Archive entries, collected through the listing before anything is decoded
// ---------------------------------------------------------------------------------------------

struct Entry {
  std::string name;  // program form, "\" separators
  std::uint32_t headerOffset = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t dosDateTime = 0;
  std::uint16_t method = 0;
  // Another entry whose data this one's overlaps, or none; such an entry is neither tested nor
  // extracted (see MarkOverlaps).
  const Entry* overlaps = nullptr;

  bool IsFolder() const { return !name.empty() && name.back() == '\\'; }
};

// Length of the local header's fixed part (ZIP format note 4.3.7).
constexpr std::uint64_t LocalHeaderFixedLength = 30;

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
      e->overlaps = reaching;
      if (reaching->overlaps == nullptr) reaching->overlaps = e;
    }
    const std::uint64_t end = e->headerOffset + LocalHeaderFixedLength + e->compressedSize;
    if (reaching == nullptr || end > reach) {
      reaching = e;
      reach = end;
    }
  }
}

// Reads the archive's entries; on failure returns false with a message for the user.
// The entries the listing gave, and how many the end record declares.
struct Directory {
  std::vector<Entry> entries;
  std::uint32_t declared = 0;

  // The listing ends alike at the end record and at the first damaged central header; fewer
  // entries than the end record declares means the latter. 0xFFFF declares nothing: a Zip64
  // archive keeps its count elsewhere.
  bool Damaged() const { return declared != 0xFFFF && entries.size() < declared; }
  std::string DamageText() const {
    return "damaged central directory: " + std::to_string(entries.size()) + " of " + std::to_string(declared) +
           " entries readable";
  }
};

bool ReadEntries(const std::string& archive, Directory& directory, std::string& error) {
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
  if (!LooksLikeZip(archive.c_str())) {
    // Setup's recognition also wants a dot somewhere in the path.
    error = archive.find('.') == std::string::npos ? "not recognised as a ZIP archive: the path has no dot"
                                                   : "not a ZIP archive";
    return false;
  }
  ZipListing listing{};
  int result = OpenZipListing(archive.c_str(), listing);
  if (result == ListingFailed) {
    error = "cannot read the central directory";
    return false;
  }
  // ListingEnd and ListingNoRoom at the start both mean that the directory holds no entry.
  while (result == ListingEntry) {
    Entry e;
    e.name = listing.Name;
    e.headerOffset = listing.HeaderOffset;
    e.compressedSize = listing.CompressedSize;
    e.uncompressedSize = listing.UncompressedSize;
    e.crc = listing.Crc;
    e.dosDateTime = listing.DosDateTime;
    e.method = listing.Method;
    entries.push_back(std::move(e));
    result = NextZipEntry(listing);
  }
  CloseZipListing(listing);
  directory.declared = listing.DeclaredEntries;
  MarkOverlaps(entries);
  return true;
}

std::uint64_t TotalCompressed(const std::vector<Entry>& entries) {
  std::uint64_t total = 0;
  for (const Entry& e : entries) total += e.compressedSize;
  return total;
}

// Whether an entry's compressed size is unknown: the directory says 0 for an entry whose method
// always writes data (a stored file can be empty; a compressed one never is).
bool SizeUnknown(const Entry& e) { return e.compressedSize == 0 && e.method != MethodStored && !e.IsFolder(); }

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

  void StartEntry(const std::string& name, std::uint32_t compressedSize) {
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
    const std::int32_t read = EntryBytesRead();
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

int ListCommand(Context& c, const Directory& directory) {
  const std::vector<Entry>& entries = directory.entries;
  char row[96];
  if (!c.line.quiet) {
    c.out << "Method          Size      Packed  CRC-32    Modified             Name\n"
          << "--------  ----------  ----------  --------  -------------------  ----\n";
  }
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
  for (const Entry& e : entries) {
    std::snprintf(row, sizeof row, "%-8s  %10lu  %10lu  %08lx  %s  ", MethodName(e.method).c_str(),
                  static_cast<unsigned long>(e.uncompressedSize), static_cast<unsigned long>(e.compressedSize),
                  static_cast<unsigned long>(e.crc), DosDateTimeText(e.dosDateTime).c_str());
    c.out << row << DisplayName(e.name) << '\n';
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
  return "its data overlaps that of " + DisplayName(e.overlaps->name) + " (an overlapping-entry zip bomb?)";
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
    if (e.overlaps != nullptr) {
      ++tested;
      ++failed;
      if (!c.line.quiet) progress.Print(c.out, ResultLine(OverlapReason, e.name));
      progress.Print(c.err, c.Message(OverlapDetail(e) + ", not tested", &e.name));
      continue;
    }
    progress.StartEntry(e.name, e.compressedSize);
    std::int32_t status = StatusOk;
    try {
      status = ExtractZipEntry(c.archive.c_str(), "", 0, static_cast<std::int32_t>(e.headerOffset), progress.Window(),
                               NotifyId);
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
    const std::string outcome = status == StatusOk ? "OK" : StatusReason(status, e.method);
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

enum class Outcome { Extracted, Folder, Kept, Refused, Failed, Interrupted };

struct EntryResult {
  Outcome outcome;
  std::string reason;  // what the result line shows when the entry was not extracted
  std::string detail;  // the message on the error stream
};

// Extracts one entry below folder (program form, ending in a backslash).
EntryResult ExtractOne(const Context& c, const std::string& folder, const Entry& e, Progress& progress) {
  const EntryNameFault fault = CheckEntryName(e.name);
  if (e.name.empty() || fault == EntryNameFault::LeavesFolder) {
    return {Outcome::Refused, "refused", "unsafe name (it would leave the target folder), not extracted"};
  }
  if (fault != EntryNameFault::None) {
    return {Outcome::Refused, "refused",
            "name reserved on Windows (a device name, or a trailing dot or blank), not extracted"};
  }
  if (e.overlaps != nullptr) return {Outcome::Refused, OverlapReason, OverlapDetail(e) + ", not extracted"};
  const std::string output = folder + e.name;
  if (output.size() > MaxProgramPath) {
    return {Outcome::Failed, "path too long", "the output path is too long, not extracted"};
  }
  if (e.IsFolder()) {
    ForceFolder(output);
    if (!FolderExists(output.substr(0, output.size() - 1))) {
      return {Outcome::Failed, "cannot create", "the folder cannot be created"};
    }
    return {Outcome::Folder, "", ""};
  }
  const std::uint32_t attributes = plat::GetFileAttributesA(output.c_str());
  if (attributes != plat::InvalidFileAttributes && (attributes & plat::FileAttributeDirectory) != 0) {
    return {Outcome::Failed, "folder in the way", "a folder of that name exists, not extracted"};
  }
  if (attributes != plat::InvalidFileAttributes && !c.line.overwrite) {
    return {Outcome::Kept, "exists, kept", "the file exists and was kept (--overwrite replaces it)"};
  }
  progress.StartEntry(e.name, e.compressedSize);
  // The engine empties an existing file before decoding into it, and removes its output again
  // when the entry fails or is aborted.
  const std::int32_t status = ExtractZipEntry(c.archive.c_str(), output.c_str(), 0,
                                              static_cast<std::int32_t>(e.headerOffset), progress.Window(), NotifyId);
  progress.FinishEntry();
  if (status == StatusOk) return {Outcome::Extracted, "", ""};
  if (status == StatusAborted) {
    return {Outcome::Interrupted, "interrupted", "interrupted, the partial file was removed"};
  }
  const std::string reason = StatusReason(status, e.method);
  return {Outcome::Failed, reason, reason + ", not extracted"};
}

int ExtractCommand(Context& c, const Directory& directory) {
  const std::vector<Entry>& entries = directory.entries;
  std::string folder = AbsoluteProgramPath(plat::NativeToProgramPath(c.line.folder), c.currentFolder);
  if (folder.back() != '\\') folder += '\\';
  const std::string folderShown = c.line.folder.empty() ? "." : c.line.folder;
  ForceFolder(folder);
  if (folder.size() > MaxProgramPath || !FolderExists(folder.substr(0, folder.size() - 1))) {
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
      result = ExtractOne(c, folder, e, progress);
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
    progress.Print(c.err, c.Message(result.detail, &e.name));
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
      c.out << "; " << Plural(count(Outcome::Kept), "existing file", "existing files") << " kept";
    }
    if (count(Outcome::Refused) != 0) c.out << "; " << count(Outcome::Refused) << " refused";
    if (count(Outcome::Failed) != 0) c.out << "; " << count(Outcome::Failed) << " failed";
    if (damaged) c.out << "; " << directory.DamageText();
    c.out << '\n';
  }
  const bool allDone = count(Outcome::Kept) + count(Outcome::Refused) + count(Outcome::Failed) +
                           count(Outcome::Interrupted) == 0 && !damaged;
  return allDone ? ExitOk : ExitEntryFailed;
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
      error = "only one archive can be given ('" + a + "')";
      return false;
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
    const std::uint32_t mask = SupportedMethodsMask();
    for (std::uint16_t m = 0; m < 32; ++m) {
      if ((mask >> m & 1u) != 0) out << ' ' << MethodName(m);
    }
    out << '\n';
    return ExitOk;
  }

  const std::string currentFolder = plat::CurrentDirectory();
  Context c{line, out, err, options, AbsoluteProgramPath(plat::NativeToProgramPath(line.archive), currentFolder),
            currentFolder};
  Directory directory;
  try {
    if (!ReadEntries(c.archive, directory, error)) {
      err << c.Message(error) << '\n';
      return ExitFatal;
    }
  } catch (const std::exception& failure) {
    err << c.Message(std::string("cannot read the archive: ") + failure.what()) << '\n';
    return ExitFatal;
  }
  switch (line.command) {
    case Command::List:
      return ListCommand(c, directory);
    case Command::Test:
      return TestCommand(c, directory);
    default:
      return ExtractCommand(c, directory);
  }
}

// ---------------------------------------------------------------------------------------------
// Text formatting
// ---------------------------------------------------------------------------------------------

std::string MethodName(std::uint16_t method) {
  switch (method) {
    case 0:
      return "stored";
    case 1:
      return "shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
      return "reduced" + std::to_string(method - 1);
    case 6:
      return "imploded";
    case 8:
      return "deflated";
    default:
      return std::to_string(method);
  }
}

std::string DosDateTimeText(std::uint32_t packed) {
  const unsigned date = packed >> 16;
  const unsigned time = packed & 0xFFFFu;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", (date >> 9) + 1980, (date >> 5) & 15u, date & 31u,
                time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
  return text;
}

std::string StatusReason(std::int32_t status, std::uint16_t method) {
  switch (status) {
    case StatusOk:
      return "OK";
    case StatusBadCrc:
      return "bad CRC";
    case StatusWriteFailed:
      return "cannot write";
    case StatusReadFailed:
      return "truncated";
    case StatusBadData:
      return "damaged data";
    case StatusAborted:
      return "interrupted";
    case StatusUnsupported:
      return "unsupported method " + std::to_string(method);
    case StatusEncrypted:
      return "encrypted";
    case StatusBusy:
      return "engine busy";
    default:
      return "status " + std::to_string(status);
  }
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
