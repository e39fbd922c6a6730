// Fuzzes whole archives the way ziptool tests them: recognition, the central-directory listing,
// the damaged-directory and overlap checks, and ExtractZipEntry of every entry through the CRC
// only (no file is created), with a host window taking the progress notifications. Each input is
// written to a file in the temporary folder and run through "ziptool test".
//
// The work of an input must stay bounded by its size: run with a per-input time limit
// (scripts/run-fuzzers gives this target -timeout=10). Under the fuzzing build's instrumentation
// the costliest inputs of the largest length the script allows (256 KiB of the smallest dynamic
// blocks) take about 5 s; a stream of empty fixed-code blocks that rebuilt the fixed tables for
// every block took about 2 s of that length even without instrumentation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/ziptool.h"
#include "unzip/engine_state.h"

namespace {

// Swallows what ziptool prints.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x1000000 || !fuzzinput::WriteInput(fuzzinput::InputPath("fuzz_archive"), data, size)) return 0;
  NullBuffer sink;
  std::ostream out(&sink);
  ziptool::RunOptions options;
  options.progress = true;  // the progress line and its notifications run too
  options.progressThreshold = 0;
  const int code = ziptool::RunZiptool({"test", fuzzinput::InputPath("fuzz_archive")}, out, out, options);
  if (code != ziptool::ExitOk && code != ziptool::ExitEntryFailed && code != ziptool::ExitFatal) std::abort();
  // Every call has left the engine free, whatever the archive held.
  if (Engine.Busy || Engine.Window != nullptr || Engine.ArchiveFile != plat::NoFile) std::abort();
  plat::FileErase(fuzzinput::InputPath("fuzz_archive").c_str());
  return 0;
}
