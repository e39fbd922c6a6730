/*
 * Creates uniquely named folders under the platform's temporary folder and gives tests small file
 * helpers, all through the plat seam. TempFolder takes its path from MakeUniqueFolder when built
 * and passes it to RemoveTree when destroyed, so the folder and everything written into it go away
 * with the object. The read and write helpers throw std::runtime_error on failure instead of
 * returning codes.
 */
#include "tests/support/temp_folder.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "platform/platform.h"

namespace zqtest {

namespace {

// Each name combines the tick count, a process-wide counter and the attempt number. A false return
// from CreateDirectoryA moves on to the next name, and after 1000 failures the function throws.
std::string MakeUniqueFolder() {
  static std::atomic<unsigned> counter{0};
  char temp[1024];
  std::uint32_t n = plat::GetTempPathA(sizeof temp, temp);
  // Zero means failure, and a length at or above the buffer size means the path did not fit.
  if (n == 0 || n >= sizeof temp) throw std::runtime_error("no temporary folder");
  std::string base(temp, n);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = base + "zqtest-" + std::to_string(plat::GetTickCount()) + "-" +
                       std::to_string(counter++) + "-" + std::to_string(attempt);
    if (plat::CreateDirectoryA(path.c_str())) return path + "\\";
  }
  throw std::runtime_error("cannot create a temporary folder under " + base);
}

}  // namespace

TempFolder::TempFolder() : path_(MakeUniqueFolder()) {}

TempFolder::~TempFolder() { RemoveTree(path_); }

void WriteFileBytes(const std::string& path, const Bytes& data) {
  plat::FileHandle file = plat::NoFile;
  if (plat::FileCreate(path.c_str(), file) != 0) throw std::runtime_error("cannot create " + path);
  std::uint32_t moved = 0;
  std::uint32_t error = plat::FileWrite(file, data.data(), static_cast<std::uint32_t>(data.size()), moved);
  plat::FileClose(file);
  // A short write counts as failure, and the handle is already closed either way.
  if (error != 0 || moved != data.size()) throw std::runtime_error("cannot write " + path);
}

void WriteFileText(const std::string& path, const std::string& text) { WriteFileBytes(path, ToBytes(text)); }

Bytes ReadFileBytes(const std::string& path) {
  plat::FileHandle file = plat::NoFile;
  if (plat::FileOpenRead(path.c_str(), file) != 0) throw std::runtime_error("cannot open " + path);
  Bytes data;
  std::uint8_t chunk[65536];
  for (;;) {
    std::uint32_t moved = 0;
    if (plat::FileRead(file, chunk, sizeof chunk, moved) != 0) {
      plat::FileClose(file);
      throw std::runtime_error("cannot read " + path);
    }
    // A read that moves zero bytes marks the end of the file.
    if (moved == 0) break;
    data.insert(data.end(), chunk, chunk + moved);
  }
  plat::FileClose(file);
  return data;
}

bool FileExists(const std::string& path) {
  std::uint32_t a = plat::GetFileAttributesA(path.c_str());
  return a != plat::InvalidFileAttributes && (a & plat::FileAttributeDirectory) == 0;
}

bool FolderExists(const std::string& path) {
  std::uint32_t a = plat::GetFileAttributesA(path.c_str());
  return a != plat::InvalidFileAttributes && (a & plat::FileAttributeDirectory) != 0;
}

std::string CurrentFolder() { return plat::CurrentDirectory(); }

void RemoveTree(const std::string& path) {
  std::string p = path;
  while (p.size() > 3 && p.back() == '\\') p.pop_back();
  std::uint32_t a = plat::GetFileAttributesA(p.c_str());
  if (a == plat::InvalidFileAttributes) return;
  if (a & plat::FileAttributeDirectory) {
    // Content is removed depth first, so the folder is empty when RemoveDirectoryA runs.
    for (const std::string& name : plat::ListFolder(p.c_str())) RemoveTree(p + "\\" + name);
    plat::RemoveDirectoryA(p.c_str());
  } else {
    plat::SetFileAttributesA(p.c_str(), 0);
    plat::DeleteFileA(p.c_str());
  }
}

}  // namespace zqtest
