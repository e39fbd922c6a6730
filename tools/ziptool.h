// ziptool: lists, tests and extracts ZIP archives with the program's own engine.
//
// The tool is a thin front end over the engine's public operations: the locating reader of the
// central directory (zipread/archive_directory.h, which also finds archives Setup's recognition
// does not), and ExtractZipEntryWithFacts with its file, memory and test-only targets
// (unzip/unzip.h), whose method table names the methods and whose StatusText says why an entry
// failed. It never reads the archive by itself. Everything it prints goes through
// the two streams it is given, so that the tests can run it in-process.
//
// Paths: the command line carries the user's paths; they are turned into the program's path form
// ("Z:\home\me\a.zip" on Linux) at the edge, and made absolute against the current folder once,
// because the engine's folder walk changes the current folder. Entry names are UTF-8; extracted
// files and folders are named through the seam's UTF-8 calls (the wide calls on Windows), and the
// engine, which keeps Setup's ANSI calls, writes each entry to a staging file of an ASCII name in
// the target folder that ziptool then moves to the entry's name.
#pragma once

#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ziptool {

// Exit codes.
inline constexpr int ExitOk = 0;           // everything succeeded
inline constexpr int ExitEntryFailed = 1;  // some entry failed or was refused, or the run was interrupted
inline constexpr int ExitFatal = 2;        // the archive could not be read, or the command line was wrong

enum class Command { Help, Version, List, Test, Extract };  // "cat" is extract -c

struct CommandLine {
  Command command = Command::Help;
  std::string archive;  // as the user wrote it
  std::string folder;   // extract: -d FOLDER as the user wrote it; empty = the current folder
  bool quiet = false;
  bool overwrite = false;
  bool verbose = false;      // list -v: where the archive lies, and every field of each entry
  bool junkPaths = false;    // extract -j: every file straight into FOLDER, without the entry's folders
  bool toOutput = false;     // extract -c (or the command cat): the contents to the output stream
  std::vector<std::string> patterns;    // entries to take (all when none); "*", "?", "[...]"
  std::vector<std::string> exclusions;  // -x PATTERN: entries to leave out
};

// Parses the arguments that follow the program name. On a wrong command line returns false and
// sets error to a one-line message.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error);

struct RunOptions {
  // Draw a progress line on the error stream (it is a terminal).
  bool progress = false;
  // Only work of at least this many compressed bytes gets a progress line.
  std::uint64_t progressThreshold = 4u << 20;
  // Set (by a signal handler) when the user asks to stop; may be none.
  volatile std::sig_atomic_t* interrupted = nullptr;
};

// Runs one command line; returns the exit code.
int RunZiptool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const RunOptions& options);

// --- Text formatting, public for the tests ---------------------------------------------------

// The method's name in the engine's method table (unzip/methods.h), or its number for a method the
// engine does not decode.
std::string MethodName(std::uint16_t method);
// "YYYY-MM-DD HH:MM:SS" from an MS-DOS date (high 16 bits) and time (low 16 bits), unvalidated.
std::string DosDateTimeText(std::uint32_t packed);
// An entry name (program form) for display: "/" separators; control bytes, and bytes that are
// not part of a UTF-8 sequence, as \xNN.
std::string DisplayName(std::string_view name);
// A program-form path made absolute against currentFolder (which ends in a backslash).
std::string AbsoluteProgramPath(const std::string& path, const std::string& currentFolder);

}  // namespace ziptool
