// The test payload's "zqSetup.exe": a tiny console program that Setup starts at its end. It leaves
// the file "zqsetup-marker.txt" in its working folder, holding that folder and its own path, so that
// the end-to-end test can tell that it was started, from where, and in which folder.
//
// Marker text: "folder=<working folder>\r\nprogram=<own path>\r\n". Exit code 0 when the marker was
// written in full, 1 otherwise.
#include <cstdint>
#include <string>

#include "platform/platform.h"

int main() {
  const std::string text =
      "folder=" + plat::CurrentDirectory() + "\r\n" + "program=" + plat::ModuleFileName() + "\r\n";
  plat::FileHandle file = plat::NoFile;
  if (plat::FileCreate("zqsetup-marker.txt", file) != plat::ErrorSuccess) return 1;
  std::uint32_t moved = 0;
  const std::uint32_t error = plat::FileWrite(file, text.data(), static_cast<std::uint32_t>(text.size()), moved);
  const std::uint32_t closeError = plat::FileClose(file);
  return error == plat::ErrorSuccess && closeError == plat::ErrorSuccess && moved == text.size() ? 0 : 1;
}
