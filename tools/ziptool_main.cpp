// ziptool's entry: the command line, the terminal check and the Ctrl-C hookup; the work is
// RunZiptool's.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/ziptool.h"

namespace {

// Set by the interrupt handler; read by the engine's progress notifications and between entries.
volatile std::sig_atomic_t interruptRequested = 0;

}  // namespace

int main(int argc, char** argv) {
  // The tool runs in whatever folder the user is in: libraries come from the system folder only.
  plat::RestrictLibrarySearch();
  std::vector<std::string> args(argv + 1, argv + argc);
  ziptool::CommandLine line;
  std::string error;
  // extract -c writes contents: bytes as they are.
  if (ziptool::ParseCommandLine(args, line, error) && line.toOutput) plat::UseBinaryStandardOutput();
  ziptool::RunOptions options;
  options.progress = plat::IsTerminal(2);
  options.interrupted = &interruptRequested;
  plat::InstallInterruptHandler(&interruptRequested);
  return ziptool::RunZiptool(args, std::cout, std::cerr, options);
}
