#include "tests/support/temp_folder.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "platform/platform.h"

namespace zqtest {

namespace {

std::string MakeUniqueFolder() {
  static std::atomic<unsigned> counter{0};
  char temp[1024];
  std::uint32_t n = plat::GetTempPathA(sizeof temp, temp);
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

TempFolderTest::TempFolderTest() : savedCurrent_(CurrentFolder()) {}

TempFolderTest::~TempFolderTest() { plat::SetCurrentDirectoryA(savedCurrent_.c_str()); }

void WriteFileBytes(const std::string& path, const Bytes& data) {
  plat::FileHandle file = plat::NoFile;
  if (plat::FileCreate(path.c_str(), file) != 0) throw std::runtime_error("cannot create " + path);
  std::uint32_t moved = 0;
  std::uint32_t error = plat::FileWrite(file, data.data(), static_cast<std::uint32_t>(data.size()), moved);
  plat::FileClose(file);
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
    for (const std::string& name : plat::ListFolder(p.c_str())) RemoveTree(p + "\\" + name);
    plat::RemoveDirectoryA(p.c_str());
  } else {
    plat::SetFileAttributesA(p.c_str(), 0);
    plat::DeleteFileA(p.c_str());
  }
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {
std::uint32_t NextRandom(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}
}  // namespace

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1;
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(NextRandom(state) >> 24);
  return out;
}

Bytes SampleData(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"the ", "glaze ", "fennick ", "setup ", "window ", "entry ",
                                      "archive ", "\r\n", "of ", "and ", "0123456789 ", "{\n\t"};
  std::uint32_t state = seed * 2654435761u + 7;
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    std::uint32_t r = NextRandom(state);
    if (r % 11 == 0) {
      std::size_t n = 1 + (r >> 8) % 40;
      for (std::size_t i = 0; i < n && out.size() < size; ++i)
        out.push_back(static_cast<std::uint8_t>(NextRandom(state)));
    } else if (r % 7 == 0 && out.size() > 10) {
      std::size_t distance = 1 + (r >> 8) % std::min<std::size_t>(out.size(), 40000);
      std::size_t n = 3 + (r >> 4) % 300;
      std::size_t from = out.size() - distance;
      for (std::size_t i = 0; i < n && out.size() < size; ++i) out.push_back(out[from + i]);
    } else {
      const char* w = words[(r >> 8) % (sizeof words / sizeof words[0])];
      for (; *w && out.size() < size; ++w) out.push_back(static_cast<std::uint8_t>(*w));
    }
  }
  return out;
}

}  // namespace zqtest
