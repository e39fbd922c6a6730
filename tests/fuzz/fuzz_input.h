// The input file of a fuzz target whose input goes through a file (the listing and the driver read
// archives by path): one file per fuzzing process in the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace fuzzinput {

// The path, named after the target, the process's start time and a variable's address so that
// parallel jobs do not share it. One target per program: the first call fixes it.
inline const std::string& InputPath(const char* target) {
  static const std::string path = [target] {
    char folder[1024];
    const std::uint32_t length = plat::GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) std::abort();
    static int anchor;
    return std::string(folder, length) + target + "-" + std::to_string(plat::GetTickCount()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(&anchor) & 0xFFFFFF) + ".zip";
  }();
  return path;
}

// Writes the input to path; false when it cannot be written whole.
inline bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  plat::FileHandle file = plat::NoFile;
  if (plat::FileCreate(path.c_str(), file) != plat::ErrorSuccess) return false;
  std::uint32_t moved = 0;
  const std::uint32_t error = plat::FileWrite(file, data, static_cast<std::uint32_t>(size), moved);
  plat::FileClose(file);
  return error == plat::ErrorSuccess && moved == size;
}

}  // namespace fuzzinput
