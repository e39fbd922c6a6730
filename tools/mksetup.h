// mksetup: makes an installer from a built Setup program (the stub) and a payload, with no compiler.
//
//   mksetup --stub Setup.exe (--payload app.zip | --folder DIR) [--icon app.ico] [--no-launcher] -o AppSetup.exe
//
// The payload is checked before anything is written, as Setup will read it: every entry must decode
// with the program's own engine (test-only target), with a method it reads, without encryption or
// ZIP64, under a name that the installer's name rule accepts; "zqSetup.exe" must be at the top of
// the archive (Setup starts it), unless --no-launcher says that none is wanted. The stub must be a
// build of Setup, and not signed (a signature would break: sign after packing).
//
// A Windows stub (a PE image) gets the archive as its resource "ZIP"/1 (module pe/); a Linux stub
// (an ELF program) gets it appended, followed by a trailer that the POSIX seam's resource lookup
// finds (AppendedPayloadTrailer below). Packing a packed program again replaces its payload.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace mksetup {

// Exit codes.
inline constexpr int ExitOk = 0;
inline constexpr int ExitWriteFailed = 1;  // the output could not be written, or the run failed
inline constexpr int ExitRefused = 2;      // a wrong command line, or an input that fails a check

struct CommandLine {
  std::string stub;
  std::string payload;  // --payload: an archive, embedded byte for byte
  std::string folder;   // --folder: the files under it, packed into a new archive
  std::string icon;
  std::string output;
  bool noLauncher = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; false with a one-line message when they are wrong.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error);

// Runs one command line; returns the exit code. Messages go to err, the summary to out.
int RunMksetup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Checks an archive as Setup will read it (see above). launcherCaseMatters: the launcher's name
// must match "zqSetup.exe" exactly (a Linux stub) rather than without regard to case (Windows).
// On refusal returns false with a message naming the entry and the reason.
bool CheckPayload(const std::vector<std::uint8_t>& archive, bool launcherRequired, bool launcherCaseMatters,
                  std::string& error);

// Packs the files and folders under folder (a path as the user types it) into a ZIP archive:
// names relative to folder with "/" separators, sorted byte by byte; files deflated with zlib
// (stored when that is not smaller) with their modification time (local time, two-second steps);
// an entry of its own for every empty folder. The same tree always gives the same bytes.
bool PackFolder(const std::string& folder, std::vector<std::uint8_t>& archive, std::string& error);

// The Linux form: the archive, then this trailer: its length (32 bits, little-endian), then the
// 8-byte signature. platform_posix.cpp reads the same layout.
inline constexpr char AppendedPayloadSignature[8] = {'Z', 'Q', 'P', 'A', 'Y', 'L', 'D', '1'};
inline constexpr std::size_t AppendedPayloadTrailerSize = 12;

}  // namespace mksetup
